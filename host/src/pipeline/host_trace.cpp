#include "pipeline/host_trace.h"

#include <atomic>

namespace pipeline {
namespace {

std::atomic<TRACEHANDLE> g_logger{0};

ULONG Control(WMIDPREQUESTCODE code, PVOID, ULONG*, PVOID buffer) {
  if (code == WMI_ENABLE_EVENTS) g_logger = GetTraceLoggerHandle(buffer);
  if (code == WMI_DISABLE_EVENTS) g_logger = 0;
  return 0;
}

// Registered once, when the host first has something to say; a controller enabled before or
// after is told of it. It stays registered while the process lives.
void Register() {
  static const bool registered = [] {
    TRACEHANDLE handle = 0;
    return RegisterTraceGuidsW(&Control, nullptr, &kHostTraceControlGuid, 0, nullptr, nullptr, nullptr, &handle) == 0;
  }();
  (void)registered;
}

}  // namespace

void TraceRenamedPart(std::uint32_t page, const std::string& asked, const std::string& written) {
  Register();
  const TRACEHANDLE logger = g_logger.load();
  if (!logger) return;
  TraceMessage(logger, TRACE_MESSAGE_SEQUENCE | TRACE_MESSAGE_GUID | TRACE_MESSAGE_TIMESTAMP | TRACE_MESSAGE_SYSTEMINFO,
               &kHostMessageGuid, kRenamedPartMessage, &page, sizeof page, asked.c_str(), asked.size() + 1,
               written.c_str(), written.size() + 1, nullptr);
}

}  // namespace pipeline
