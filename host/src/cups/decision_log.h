#pragma once
/// The filter's decision on every page (what xpsfilterpipe --explain prints) as a DEBUG: line,
/// which the scheduler logs when the queue's LogLevel is debug.
#include <cstdio>

namespace cupsfilter {

/// Enables the feed-direction filter's decision events while it lives.
class DecisionLog {
 public:
  explicit DecisionLog(std::FILE* out);
  ~DecisionLog();
  DecisionLog(const DecisionLog&) = delete;
  DecisionLog& operator=(const DecisionLog&) = delete;

 private:
  bool m_enabled = false;
};

}  // namespace cupsfilter
