#include "pipeline/cancellation.h"

#include <signal.h>

namespace pipeline {

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE";
    case SIGQUIT: return "SIGQUIT";
    default: return "a signal";
  }
}

JobError CancelledBy(int signal, const std::string& step) {
  // No user asked: whoever read the output closed it.
  if (signal == SIGPIPE)
    return JobError(step, HRESULT_FROM_WIN32(109),  // ERROR_BROKEN_PIPE
                    "the job was cancelled by SIGPIPE: the reader of the output went away");
  return JobError(step, kJobCancelled, std::string("the job was cancelled by ") + SignalName(signal));
}

void ThrowIfCancelled(const std::atomic<int>* cancel, const std::string& step) {
  if (!cancel) return;
  if (int signal = cancel->load()) throw CancelledBy(signal, step);
}

}  // namespace pipeline
