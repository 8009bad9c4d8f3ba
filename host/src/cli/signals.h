#pragma once
/// The signals that cancel a job: SIGINT, SIGTERM, SIGHUP (the terminal closed), SIGPIPE (the
/// reader of the output went away) and SIGQUIT. The first of them cancels the job, which then
/// ends by itself; a second SIGINT, SIGTERM, SIGHUP or SIGQUIT ends the process at once, after
/// removing what it wrote, even while a filter hangs in a call.
#include <atomic>

namespace cli {

/// The first cancelling signal received (0 for none); for the job to watch.
const std::atomic<int>& CancelSignal();

/// Installs the handlers.
void InstallCancelHandlers();

}  // namespace cli
