#include "cli/tracing.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "pipeline/filter_thread.h"
#include "pipeline/host_trace.h"

namespace cli {
namespace {

/// The text of an argument: narrow or wide zero-terminated text as it stands, else nothing.
bool ArgumentText(const TraceEventArg& arg, std::string* text) {
  if (!arg.data || arg.length == 0) return false;
  const char* bytes = static_cast<const char*>(arg.data);
  if (bytes[arg.length - 1] == '\0' && std::strlen(bytes) + 1 == arg.length) {
    *text = bytes;
    return true;
  }
  if (arg.length % sizeof(wchar_t) == 0) {
    const auto* wide = static_cast<const wchar_t*>(arg.data);
    size_t count = arg.length / sizeof(wchar_t);
    if (wide[count - 1] == L'\0') {
      text->clear();
      for (size_t i = 0; i + 1 < count; ++i) {
        wchar_t c = wide[i];
        text->push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?');
      }
      return true;
    }
  }
  return false;
}

}  // namespace

bool IsDecisionEvent(const TraceEvent& event) {
  return IsEqualGUID(event.messageGuid, kDecisionMessageGuid) && event.messageNumber == kDecisionMessageNumber;
}

std::string ExplainLine(const TraceEvent& event, size_t pageNumber, const std::string& filter) {
  std::string line = "xpsfilterpipe: " + (filter.empty() ? "" : filter + ": ") + "page " + std::to_string(pageNumber) + ":";
  static constexpr const char* kNames[] = {"JobFeedDirection", "PageInputBin", "PageOrientation",
                                           "VP_Platform",      "PageMediaSize", "JobOutputPaperSize"};
  std::string values[6];
  bool shaped = event.args.size() == 7 && event.args[6].length == sizeof(std::uint32_t);
  for (size_t i = 0; shaped && i < 6; ++i) shaped = ArgumentText(event.args[i], &values[i]);
  if (!shaped) return line + " " + TraceFormatEvent(event);
  for (size_t i = 0; i < 6; ++i) line += std::string(" ") + kNames[i] + "=" + (values[i].empty() ? "\"\"" : values[i]);
  std::uint32_t decision = 0;
  std::memcpy(&decision, event.args[6].data, sizeof decision);
  const std::string& feed = values[0];
  const std::string& bin = values[1];
  const std::string& orientation = values[2];
  if (!decision) return line + " -> not turned (no rule holds)";
  if (feed == "LongEdgeFirst" && orientation == "Portrait" && bin == "Tray5")
    return line + " -> turned by rule 1 (LongEdgeFirst, Portrait, Tray5)";
  if (feed == "ShortEdgeFirst" && orientation == "Landscape" && bin == "Tray5")
    return line + " -> turned by rule 2 (ShortEdgeFirst, Landscape, Tray5)";
  return line + " -> turned by rule 3 (platform " + values[3] + " with output paper size " +
         (values[5] == "SameAsPaperSize" ? values[4] + " (same as paper size)" : values[5]) + ")";
}

std::string RenamedPartLine(const TraceEvent& event) {
  if (!IsEqualGUID(event.messageGuid, pipeline::kHostMessageGuid) || event.messageNumber != pipeline::kRenamedPartMessage ||
      event.args.size() != 3 || event.args[0].length != sizeof(std::uint32_t))
    return {};
  std::string asked, written;
  if (!ArgumentText(event.args[1], &asked) || !ArgumentText(event.args[2], &written)) return {};
  std::uint32_t page = 0;
  std::memcpy(&page, event.args[0].data, sizeof page);
  return "xpsfilterpipe: " + (page ? "page " + std::to_string(page) + ": " : std::string()) + "the new part \"" + asked +
         "\" is written as \"" + written + "\", since the package holds a part of that name";
}

std::string OwnTicketNotes(const pipeline::TicketTrail& trail, const SettingSources& sources) {
  static constexpr const char* kPageSettings[] = {"PageInputBin", "PageOrientation", "PageMediaSize"};
  static constexpr const char* kJobSettings[] = {"JobFeedDirection", "JobOutputPaperSize"};
  std::string pageDecider = trail.pageTicket       ? "the page's own ticket " + *trail.pageTicket
                            : trail.documentTicket ? "the document's own ticket " + *trail.documentTicket
                            : trail.sequenceTicket ? "the job's own ticket " + *trail.sequenceTicket
                                                   : "";
  std::string jobDecider = trail.sequenceTicket ? "the job's own ticket " + *trail.sequenceTicket : "";
  // Settings with the same decider and the same source share one note.
  std::vector<std::tuple<std::string, std::string, std::string>> notes;  // features, decider, source
  auto note = [&](const char* feature, const std::string& decider) {
    auto source = sources.find(feature);
    if (decider.empty() || source == sources.end()) return;
    for (auto& [features, d, s] : notes)
      if (d == decider && s == source->second) {
        features += std::string(", ") + feature;
        return;
      }
    notes.emplace_back(feature, decider, source->second);
  };
  for (const char* feature : kJobSettings) note(feature, jobDecider);
  for (const char* feature : kPageSettings) note(feature, pageDecider);
  std::string text;
  for (const auto& [features, decider, source] : notes) text += "; " + features + " from " + decider + ", not from " + source;
  return text;
}

TraceSession::TraceSession(ULONG traceFlags, std::FILE* traceOut, bool explain, Console* console, SettingSources sources) {
  ULONG flags = (traceOut ? traceFlags : 0) | (explain ? kDecisionFlag : 0);
  if (!flags) return;
  // Trace lines on standard error share it with the progress line and the explanations.
  TraceSink text = !traceOut                                ? TraceSink()
                   : traceOut == stderr && console != nullptr ? TraceSink([console](const TraceEvent& event) {
                                                                  console->Line(TraceFormatEvent(event));
                                                                })
                                                              : TraceTextSink(traceOut);
  bool traceDecisions = (traceFlags & kDecisionFlag) != 0;
  struct Pages {
    std::mutex lock;
    std::map<size_t, size_t> byFilter;  // decision events so far, by filter
  };
  auto pages = std::make_shared<Pages>();
  auto settingSources = std::make_shared<const SettingSources>(std::move(sources));
  TraceSink sink = [=](const TraceEvent& event) {
    bool decision = IsDecisionEvent(event);
    if (text && (!decision || traceDecisions)) text(event);
    if (!explain || !decision || !console) return;
    const pipeline::FilterOnThread* filter = pipeline::CurrentFilter();
    size_t page = 0;
    {
      std::lock_guard lock(pages->lock);
      page = ++pages->byFilter[filter ? filter->index : 0];
    }
    std::string name = filter && filter->count > 1
                           ? "filter " + std::to_string(filter->index + 1) + " \"" + filter->label + "\""
                           : std::string();
    std::string line = ExplainLine(event, page, name);
    if (filter && filter->last) line += OwnTicketNotes(filter->last->Trail(), *settingSources);
    console->Line(line);
  };
  m_enabled = TraceControllerEnable(kFilterTraceControlGuid, 5, flags, sink) != 0;
  // The host's own events: trace lines as the filters', and explained.
  TraceSink hostSink = [=](const TraceEvent& event) {
    if (text) text(event);
    if (!explain || !console) return;
    if (std::string line = RenamedPartLine(event); !line.empty()) console->Line(line);
  };
  m_hostEnabled = TraceControllerEnable(pipeline::kHostTraceControlGuid, 5, flags, hostSink) != 0;
}

TraceSession::~TraceSession() {
  if (m_enabled) TraceControllerDisable(kFilterTraceControlGuid);
  if (m_hostEnabled) TraceControllerDisable(pipeline::kHostTraceControlGuid);
}

}  // namespace cli
