#include "logging/TraceProvider.h"

#include <cstring>
#include <cwchar>

#include "win32/winbase.h"

TraceProvider::ControlState TraceProvider::s_state;

void TraceProvider::Write(const GUID& messageGuid, USHORT number, ULONG flag,
                          std::initializer_list<TraceArg> args) noexcept {
  if (!IsEnabled(flag)) return;
  const TRACEHANDLE logger = s_state.m_logger.load(std::memory_order_acquire);
  if (!logger) return;
  // TraceMessage takes its arguments as (pointer, size_t) pairs ended by a null pointer.
  const void* p[MaxArgs] = {};
  std::size_t n[MaxArgs] = {};
  std::size_t count = 0;
  for (const TraceArg& a : args) {
    if (count == MaxArgs) break;
    if (!a.pData) break;  // a null pointer would end the list early anyway
    p[count] = a.pData;
    n[count] = a.length;
    ++count;
  }
  const GUID* g = &messageGuid;
  switch (count) {
    case 0: TraceMessage(logger, MessageFlags, g, number, nullptr); break;
    case 1: TraceMessage(logger, MessageFlags, g, number, p[0], n[0], nullptr); break;
    case 2: TraceMessage(logger, MessageFlags, g, number, p[0], n[0], p[1], n[1], nullptr); break;
    case 3: TraceMessage(logger, MessageFlags, g, number, p[0], n[0], p[1], n[1], p[2], n[2], nullptr); break;
    case 4:
      TraceMessage(logger, MessageFlags, g, number, p[0], n[0], p[1], n[1], p[2], n[2], p[3], n[3], nullptr);
      break;
    case 5:
      TraceMessage(logger, MessageFlags, g, number, p[0], n[0], p[1], n[1], p[2], n[2], p[3], n[3], p[4], n[4],
                   nullptr);
      break;
    case 6:
      TraceMessage(logger, MessageFlags, g, number, p[0], n[0], p[1], n[1], p[2], n[2], p[3], n[3], p[4], n[4], p[5],
                   n[5], nullptr);
      break;
    case 7:
      TraceMessage(logger, MessageFlags, g, number, p[0], n[0], p[1], n[1], p[2], n[2], p[3], n[3], p[4], n[4], p[5],
                   n[5], p[6], n[6], nullptr);
      break;
    default:
      TraceMessage(logger, MessageFlags, g, number, p[0], n[0], p[1], n[1], p[2], n[2], p[3], n[3], p[4], n[4], p[5],
                   n[5], p[6], n[6], p[7], n[7], nullptr);
      break;
  }
}

void TraceProvider::WriteFlowEvent(const GUID& messageGuid, USHORT number) noexcept {
  if (!IsEnabled(FlowFlag)) return;
  Write(messageGuid, number, FlowFlag, {});
}

void TraceProvider::WriteFailureEvent(HRESULT hr, const char* pFile, int line, const wchar_t* pText) noexcept {
  if (!IsEnabled(FailureFlag)) return;
  const char* file = pFile ? pFile : "NULL";
  const wchar_t* text = !pText ? L"NULL" : (*pText == L'\0' ? L"<NULL>" : pText);
  const LONG code = hr;
  const LONG lineNumber = line;
  Write(FailureMessageGuid, FailureMessageNumber, FailureFlag,
        {{&code, sizeof code},
         {file, std::strlen(file) + 1},
         {&lineNumber, sizeof lineNumber},
         {text, (std::wcslen(text) + 1) * sizeof(wchar_t)}});
}

void TraceProvider::Register(const GUID& controlGuid) noexcept {
  s_state.m_flags.store(0, std::memory_order_release);
  s_state.m_logger.store(0, std::memory_order_release);
  s_state.m_level.store(0, std::memory_order_release);
  s_state.m_flagsCount = 1;
  TRACEHANDLE handle = 0;
  TRACE_GUID_REGISTRATION registration = {&controlGuid, nullptr};
  // The callback may run inside this call (a controller is already waiting for us).
  s_state.m_registered.store(true, std::memory_order_release);
  const ULONG result = RegisterTraceGuidsW(&TraceProvider::ControlCallback, &s_state, &controlGuid, 1, &registration,
                                           nullptr, nullptr, &handle);
  if (result != ERROR_SUCCESS) {
    s_state.m_registered.store(false, std::memory_order_release);
    return;
  }
  s_state.m_registrationHandle.store(handle, std::memory_order_release);
}

void TraceProvider::Unregister() noexcept {
  const TRACEHANDLE handle = s_state.m_registrationHandle.exchange(0, std::memory_order_acq_rel);
  if (handle) UnregisterTraceGuids(handle);
  s_state.m_registered.store(false, std::memory_order_release);
  s_state.m_flags.store(0, std::memory_order_release);
  s_state.m_level.store(0, std::memory_order_release);
  s_state.m_logger.store(0, std::memory_order_release);
}

ULONG WINAPI TraceProvider::ControlCallback(WMIDPREQUESTCODE requestCode, PVOID pContext, ULONG* pBufferSize, PVOID pBuffer) {
  auto* pState = static_cast<ControlState*>(pContext);
  if (pBufferSize) *pBufferSize = 0;
  if (!pState) return ERROR_INVALID_PARAMETER;
  switch (requestCode) {
    case WMI_ENABLE_EVENTS: {
      const TRACEHANDLE logger = GetTraceLoggerHandle(pBuffer);
      const UCHAR level = GetTraceEnableLevel(logger);
      const ULONG flags = GetTraceEnableFlags(logger);
      // The logger is in place before the flags let writers through.
      pState->m_logger.store(logger, std::memory_order_release);
      pState->m_level.store(level, std::memory_order_release);
      pState->m_flags.store(flags, std::memory_order_release);
      return ERROR_SUCCESS;
    }
    case WMI_DISABLE_EVENTS:
      pState->m_flags.store(0, std::memory_order_release);
      pState->m_level.store(0, std::memory_order_release);
      pState->m_logger.store(0, std::memory_order_release);
      return ERROR_SUCCESS;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}
