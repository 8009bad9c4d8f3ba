#pragma once
/// How a job that a signal cancelled ends: the same failure wherever the job was.
#include <atomic>
#include <string>

#include "pipeline/job_error.h"

namespace pipeline {

inline constexpr HRESULT kJobCancelled = HRESULT_FROM_WIN32(ERROR_CANCELLED);

/// "SIGINT", "SIGTERM", ... for the signals that cancel a job; "a signal" for any other.
const char* SignalName(int signal);

/// "the job was cancelled by SIGINT", in the step the job was in; for SIGPIPE, with the code of
/// a broken pipe and the words that the output's reader went away.
JobError CancelledBy(int signal, const std::string& step = "running the pipeline");

/// Raises CancelledBy when cancel (a signal's number, 0 while none came) is set.
void ThrowIfCancelled(const std::atomic<int>* cancel, const std::string& step);

}  // namespace pipeline
