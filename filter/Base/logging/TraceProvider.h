#pragma once
// TraceProvider: the module's trace control state (one provider registration under one
// control GUID) and the emission of its events. An event is written only when the provider is
// registered, a controller has enabled it, and the event's flag bit is in the enable flags;
// the test for that is one load and one branch.
#include <atomic>
#include <cstddef>
#include <initializer_list>

#include "trace/evntrace.h"

/// One event argument: its bytes (a text with its terminating zero).
struct TraceArg {
  const void* pData;
  std::size_t length;
};

class TraceProvider {
 public:
  static constexpr ULONG FailureFlag = 0x1;  // failures and the diagnostic log
  static constexpr ULONG FlowFlag = 0x4;     // call flow
  /// TRACE_MESSAGE_SEQUENCE | TRACE_MESSAGE_GUID | TRACE_MESSAGE_TIMESTAMP | TRACE_MESSAGE_SYSTEMINFO
  static constexpr ULONG MessageFlags = 0x2b;
  /// Events carry at most this many arguments; further ones are dropped.
  static constexpr std::size_t MaxArgs = 8;

  /// The failure event: message number 10 under this GUID, flag 0x1, four arguments.
  static constexpr GUID FailureMessageGuid = {0x3ED1A0F1, 0x80D1, 0x4F28, {0x8B, 0xEF, 0x5F, 0x2A, 0xBB, 0xB0, 0x9D, 0xDD}};
  static constexpr USHORT FailureMessageNumber = 10;

  static bool IsEnabled(ULONG flag) noexcept { return (s_state.m_flags.load(std::memory_order_acquire) & flag) != 0; }

  /// A call-flow event (flag 0x4) without arguments.
  static void WriteFlowEvent(const GUID& messageGuid, USHORT number) noexcept;
  /// The failure event (flag 0x1): the HRESULT, the source file ("NULL" when null), the
  /// line, and the wide text ("<NULL>" when empty, "NULL" when null), texts with their zeros.
  static void WriteFailureEvent(HRESULT hr, const char* pFile, int line, const wchar_t* pText) noexcept;
  /// Any event: written when flag is enabled, with the message flags 0x2b.
  static void Write(const GUID& messageGuid, USHORT number, ULONG flag, std::initializer_list<TraceArg> args) noexcept;

  /// Process attach: resets the control state and registers the provider under controlGuid
  /// (a failed registration is ignored: the provider then stays silent).
  static void Register(const GUID& controlGuid) noexcept;
  /// Process detach: unregisters and marks the provider as not registered.
  static void Unregister() noexcept;
  static bool IsRegistered() noexcept { return s_state.m_registered.load(std::memory_order_acquire); }

  /// The control callback given to RegisterTraceGuidsW; context is the control state.
  static ULONG WINAPI ControlCallback(WMIDPREQUESTCODE requestCode, PVOID pContext, ULONG* pBufferSize, PVOID pBuffer);

  /// The trace control state of one registration.
  struct ControlState {
    std::atomic<TRACEHANDLE> m_registrationHandle{0};
    std::atomic<TRACEHANDLE> m_logger{0};
    std::atomic<UCHAR> m_level{0};  // recorded, never consulted
    std::atomic<ULONG> m_flags{0};  // the one word of enable flags
    ULONG m_flagsCount = 1;
    std::atomic<bool> m_registered{false};
  };
  static const ControlState& State() noexcept { return s_state; }

 private:
  static ControlState s_state;
};
