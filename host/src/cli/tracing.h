#pragma once
/// The host as trace controller: --trace writes the filters' events as text lines, --explain
/// turns the feed-direction filter's decision events into one line per page.
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "cli/console.h"
#include "pipeline/part_channel.h"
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
/// the rule that turned the page. filter: the filter that decided, named when the pipeline has
/// more than one ("filter 2 \"Feed direction filter\""), else empty.
std::string ExplainLine(const TraceEvent& event, size_t pageNumber, const std::string& filter = {});

/// The line --explain prints for the host's event that a new part got another name (the
/// package held a part of the name asked for); empty for any other event.
std::string RenamedPartLine(const TraceEvent& event);

/// Where the user's default ticket got each setting, by feature: "--input-bin Tray5", or
/// "--ticket t.xml".
using SettingSources = std::map<std::string, std::string>;

/// For the end of an explain line: each setting the user gave that a part's own ticket
/// decided instead ("; PageInputBin from the page's own ticket /P1_PT.xml, not from
/// --input-bin Tray5"), since a part's own ticket replaces the user's whole; "" for none.
/// Page settings come from the nearest own ticket of the page, its document or the job, the
/// job's settings from the job's own ticket.
std::string OwnTicketNotes(const pipeline::TicketTrail& trail, const SettingSources& sources);

/// Enables the session while it lives. traceOut null: no trace lines (standard error: they go
/// through the console); explain: decision lines on the console, each naming the filter when
/// the pipeline has more than one, and what the part's own tickets decided of sources.
class TraceSession {
 public:
  TraceSession(ULONG traceFlags, std::FILE* traceOut, bool explain, Console* console, SettingSources sources = {});
  ~TraceSession();
  TraceSession(const TraceSession&) = delete;
  TraceSession& operator=(const TraceSession&) = delete;

 private:
  bool m_enabled = false;
  bool m_hostEnabled = false;
};

}  // namespace cli
