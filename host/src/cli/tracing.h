#pragma once
/// The host as trace controller: --trace writes the filters' events as text lines, --explain
/// turns the feed-direction filter's decision events into one line per page.
#include <cstdio>
#include <memory>
#include <string>

#include "trace/evntrace.h"

namespace cli {

/// The control GUID of the feed-direction filter's trace provider.
inline constexpr GUID kFilterTraceControlGuid = {
    0x458CD584, 0x6A30, 0x45CB, {0xA6, 0xAD, 0x6D, 0xEF, 0x18, 0xD9, 0xC4, 0x07}};
inline constexpr ULONG kDecisionFlag = 0x8;
/// The filter's per-page decision event: its message GUID and number. Its arguments: the job
/// feed direction, page input bin, page orientation, platform, page media size name and job
/// output paper size as wide texts, then the decision (a 32-bit 1 for a turned page).
inline constexpr GUID kDecisionMessageGuid = {0x5B1E7C52, 0x3D0A, 0x4F7E, {0x9C, 0x61, 0x2A, 0x8E, 0x4D, 0x7B, 0x90, 0xF3}};
inline constexpr USHORT kDecisionMessageNumber = 10;

bool IsDecisionEvent(const TraceEvent& event);

/// The line --explain prints for one decision event: the settings read and the decision, with
/// the rule that turned the page.
std::string ExplainLine(const TraceEvent& event, size_t pageNumber);

/// Enables the session while it lives. traceOut null: no trace lines; explain: decision lines
/// on explainOut.
class TraceSession {
 public:
  TraceSession(ULONG traceFlags, std::FILE* traceOut, bool explain, std::FILE* explainOut);
  ~TraceSession();
  TraceSession(const TraceSession&) = delete;
  TraceSession& operator=(const TraceSession&) = delete;

 private:
  bool m_enabled = false;
};

}  // namespace cli
