#pragma once
/// Event tracing (WPP-style software tracing) of the stand-in platform.
///
/// Providers register a control GUID with a control callback. A trace controller (the host, a
/// test) enables a control GUID with a level, enable flags and a sink; every provider
/// registered under that GUID, now or later, has its callback called with WMI_ENABLE_EVENTS
/// and a buffer from which GetTraceLoggerHandle takes the logger handle. The provider then
/// writes events with TraceMessage on that logger handle, and each event reaches the sink.
/// Disabling calls the callbacks with WMI_DISABLE_EVENTS; once TraceControllerDisable returns,
/// the sink is never called again.
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "com/guid.h"

using USHORT = unsigned short;
using UCHAR = unsigned char;
using LPCGUID = const GUID*;
using LPGUID = GUID*;
using PTRACEHANDLE = TRACEHANDLE*;

inline constexpr TRACEHANDLE INVALID_PROCESSTRACE_HANDLE = ~static_cast<TRACEHANDLE>(0);

// --- Provider side ------------------------------------------------------------------------
enum WMIDPREQUESTCODE : int {
  WMI_GET_ALL_DATA = 0,
  WMI_GET_SINGLE_INSTANCE = 1,
  WMI_SET_SINGLE_INSTANCE = 2,
  WMI_SET_SINGLE_ITEM = 3,
  WMI_ENABLE_EVENTS = 4,
  WMI_DISABLE_EVENTS = 5,
  WMI_ENABLE_COLLECTION = 6,
  WMI_DISABLE_COLLECTION = 7,
  WMI_REGINFO = 8,
  WMI_EXECUTE_METHOD = 9,
};

/// The control callback: returns ERROR_SUCCESS (0) or a Win32 error code.
using WMIDPREQUEST = ULONG (*)(WMIDPREQUESTCODE RequestCode, PVOID RequestContext, ULONG* BufferSize, PVOID Buffer);

struct TRACE_GUID_REGISTRATION {
  LPCGUID Guid;
  HANDLE RegHandle;
};
using PTRACE_GUID_REGISTRATION = TRACE_GUID_REGISTRATION*;

/// The buffer handed to the control callback with WMI_ENABLE_EVENTS.
struct WNODE_HEADER {
  ULONG BufferSize;
  ULONG ProviderId;
  TRACEHANDLE HistoricalContext;  // the logger handle
  LARGE_INTEGER TimeStamp;
  GUID Guid;  // the control GUID
  ULONG ClientContext;
  ULONG Flags;
};
using PWNODE_HEADER = WNODE_HEADER*;

/// Registers a provider under ControlGuid (TraceGuidReg and the MOF names are accepted and
/// ignored). If a controller has already enabled ControlGuid, RequestAddress is called with
/// WMI_ENABLE_EVENTS before this returns. Returns ERROR_SUCCESS or ERROR_INVALID_PARAMETER.
extern "C" ULONG RegisterTraceGuidsW(WMIDPREQUEST RequestAddress, PVOID RequestContext, LPCGUID ControlGuid,
                                     ULONG GuidCount, PTRACE_GUID_REGISTRATION TraceGuidReg, LPCWSTR MofImagePath,
                                     LPCWSTR MofResourceName, PTRACEHANDLE RegistrationHandle);
/// Removes a registration; its callback is not called again. ERROR_INVALID_PARAMETER for an
/// unknown handle.
extern "C" ULONG UnregisterTraceGuids(TRACEHANDLE RegistrationHandle);

#define TRACE_MESSAGE_SEQUENCE 1
#define TRACE_MESSAGE_GUID 2
#define TRACE_MESSAGE_COMPONENTID 4
#define TRACE_MESSAGE_TIMESTAMP 8
#define TRACE_MESSAGE_PERFORMANCE_TIMESTAMP 16
#define TRACE_MESSAGE_SYSTEMINFO 32

/// Writes one event to the session of LoggerHandle. The variable arguments are pairs of a
/// pointer and a length in bytes (the length a size_t, as sizeof gives it), ended by a null
/// pointer. Returns ERROR_SUCCESS, or ERROR_INVALID_HANDLE when the session does not exist
/// (any more).
extern "C" ULONG TraceMessage(TRACEHANDLE LoggerHandle, ULONG MessageFlags, LPCGUID MessageGuid,
                              USHORT MessageNumber, ...);
extern "C" ULONG TraceMessageVa(TRACEHANDLE LoggerHandle, ULONG MessageFlags, LPCGUID MessageGuid,
                                USHORT MessageNumber, va_list MessageArgList);

/// The logger handle in the callback's buffer; INVALID_PROCESSTRACE_HANDLE and
/// ERROR_INVALID_PARAMETER as last error for a null buffer.
extern "C" TRACEHANDLE GetTraceLoggerHandle(PVOID Buffer);
/// The level and enable flags the session was enabled with; 0 for an unknown session.
extern "C" UCHAR GetTraceEnableLevel(TRACEHANDLE TraceHandle);
extern "C" ULONG GetTraceEnableFlags(TRACEHANDLE TraceHandle);

// --- Controller side (the host and the tests) ---------------------------------------------
/// One argument of an event: bytes valid only while the sink runs.
struct TraceEventArg {
  const void* data;
  std::size_t length;
};

/// One event as the sink receives it.
struct TraceEvent {
  GUID controlGuid;       // of the session the event was written to
  GUID messageGuid;       // null GUID when the writer passed none
  USHORT messageNumber;
  ULONG messageFlags;     // TRACE_MESSAGE_* as the writer passed them
  ULONG sequence;         // 1, 2, ... per session
  ULONGLONG timestamp;    // 100-nanosecond ticks since 1601-01-01 UTC
  ULONG processId;
  ULONG threadId;
  std::vector<TraceEventArg> args;
};

/// Receives every event of a session, on the writing thread. A sink must neither write
/// events nor call the controller functions.
using TraceSink = std::function<void(const TraceEvent&)>;

/// Enables (or re-enables with new settings) every provider registered under controlGuid and
/// every provider that registers under it later. Returns the session's logger handle, or 0
/// when sink is empty.
TRACEHANDLE TraceControllerEnable(const GUID& controlGuid, UCHAR level, ULONG flags, TraceSink sink);
/// Disables controlGuid's session; returns false when it was not enabled. Events in flight on
/// other threads finish before this returns.
bool TraceControllerDisable(const GUID& controlGuid);

/// One line for an event, without the line break:
///   <UTC time to microseconds> <message GUID> <message number> <argument> ...
/// An argument prints as "quoted text" when it is zero-terminated ANSI text, as L"quoted
/// text" when it is zero-terminated wide text, as a number when it is 4 or 8 bytes (decimal
/// below 0x10000, else 0x-prefixed hexadecimal), and otherwise as [hex bytes].
std::string TraceFormatEvent(const TraceEvent& event);
/// A sink that writes TraceFormatEvent lines to out and flushes each one. out must outlive
/// the session.
TraceSink TraceTextSink(std::FILE* out);
