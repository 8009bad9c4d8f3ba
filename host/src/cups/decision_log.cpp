#include "cups/decision_log.h"

#include <atomic>
#include <memory>
#include <string>

#include "cli/tracing.h"
#include "cups/filter_messages.h"

namespace cupsfilter {

DecisionLog::DecisionLog(std::FILE* out) {
  auto pages = std::make_shared<std::atomic<size_t>>(0);
  TraceSink sink = [out, pages](const TraceEvent& event) {
    if (!cli::IsDecisionEvent(event)) return;
    std::string line = WithPrefix("DEBUG", cli::ExplainLine(event, ++*pages)) + "\n";
    std::fputs(line.c_str(), out);
    std::fflush(out);
  };
  m_enabled = TraceControllerEnable(cli::kFilterTraceControlGuid, 5, cli::kDecisionFlag, sink) != 0;
}

DecisionLog::~DecisionLog() {
  if (m_enabled) TraceControllerDisable(cli::kFilterTraceControlGuid);
}

}  // namespace cupsfilter
