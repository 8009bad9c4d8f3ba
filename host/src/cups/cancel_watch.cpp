#include "cups/cancel_watch.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "package/temp_file.h"
#include "pipeline/cancellation.h"

namespace cupsfilter {
namespace {

/// How long a cancelled job may take to stop by itself before the process ends.
constexpr std::chrono::milliseconds kGrace{200};

void Say(const std::string& line) {
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

}  // namespace

CancelWatch::CancelWatch() {
  sigemptyset(&m_set);
  sigaddset(&m_set, SIGTERM);
  sigaddset(&m_set, SIGINT);  // the same for a filter run by hand
  pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
  m_thread = std::thread([this] { Watch(); });
}

CancelWatch::~CancelWatch() {
  bool wake;
  {
    std::lock_guard guard(m_lock);
    m_ending = true;
    wake = m_watching;
  }
  m_ended.notify_all();
  // The watcher waits in sigwait; a SIGTERM of its own, sent once the job has ended, ends it.
  if (wake) pthread_kill(m_thread.native_handle(), SIGTERM);
  m_thread.join();
}

void CancelWatch::Watch() {
  for (;;) {
    int signal = 0;
    if (sigwait(&m_set, &signal) != 0) continue;
    std::unique_lock guard(m_lock);
    if (m_ending) break;
    m_signal.store(signal);
    Say(std::string("DEBUG: the job was cancelled (") + pipeline::SignalName(signal) + "): stopping, nothing more is written\n");
    if (m_ended.wait_for(guard, kGrace, [&] { return m_ending; })) break;
    // The job is still busy: the process ends without it. What the job's threads hold open has
    // no name and vanishes with the process.
    xps::remove_named_temporaries();
    _exit(1);
  }
  std::lock_guard guard(m_lock);
  m_watching = false;
}

}  // namespace cupsfilter
