#include "cli/tracing.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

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

std::string ExplainLine(const TraceEvent& event, size_t pageNumber) {
  std::string line = "xpsfilterpipe: page " + std::to_string(pageNumber) + ":";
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

TraceSession::TraceSession(ULONG traceFlags, std::FILE* traceOut, bool explain, std::FILE* explainOut) {
  ULONG flags = (traceOut ? traceFlags : 0) | (explain ? kDecisionFlag : 0);
  if (!flags) return;
  TraceSink text = traceOut ? TraceTextSink(traceOut) : TraceSink();
  bool traceDecisions = (traceFlags & kDecisionFlag) != 0;
  auto pages = std::make_shared<std::atomic<size_t>>(0);
  TraceSink sink = [=](const TraceEvent& event) {
    bool decision = IsDecisionEvent(event);
    if (text && (!decision || traceDecisions)) text(event);
    if (explain && decision && explainOut) {
      std::string line = ExplainLine(event, ++*pages) + "\n";
      std::fputs(line.c_str(), explainOut);
      std::fflush(explainOut);
    }
  };
  m_enabled = TraceControllerEnable(kFilterTraceControlGuid, 5, flags, sink) != 0;
}

TraceSession::~TraceSession() {
  if (m_enabled) TraceControllerDisable(kFilterTraceControlGuid);
}

}  // namespace cli
