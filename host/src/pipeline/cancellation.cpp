#include "pipeline/cancellation.h"

#include <signal.h>

namespace pipeline {

JobError CancelledBy(int signal, const std::string& step) {
  return JobError(step, kJobCancelled,
                  std::string("the job was cancelled by ") +
                      (signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal"));
}

void ThrowIfCancelled(const std::atomic<int>* cancel, const std::string& step) {
  if (!cancel) return;
  if (int signal = cancel->load()) throw CancelledBy(signal, step);
}

}  // namespace pipeline
