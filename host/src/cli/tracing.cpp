#include "cli/tracing.h"

#include <atomic>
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
  bool any = false;
  for (const auto& arg : event.args) {
    std::string text;
    if (ArgumentText(arg, &text)) {
      line += " " + text;
      any = true;
    }
  }
  if (!any) line += " " + TraceFormatEvent(event);
  return line;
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
