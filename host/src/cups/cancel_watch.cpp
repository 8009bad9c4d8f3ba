#include "cups/cancel_watch.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace cupsfilter {
namespace {

/// How long a cancelled job may take to stop by itself before the process ends.
constexpr std::chrono::milliseconds kGrace{200};

void Say(const char* line) {
  ssize_t ignored = write(STDERR_FILENO, line, std::strlen(line));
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

void CancelWatch::RemoveOnForcedExit(std::filesystem::path directory) {
  std::lock_guard guard(m_lock);
  m_directory = std::move(directory);
}

void CancelWatch::Watch() {
  for (;;) {
    int signal = 0;
    if (sigwait(&m_set, &signal) != 0) continue;
    std::unique_lock guard(m_lock);
    if (m_ending) break;
    m_signal.store(signal);
    Say(signal == SIGINT ? "DEBUG: the job was cancelled (SIGINT): stopping, nothing more is written\n"
                         : "DEBUG: the job was cancelled (SIGTERM): stopping, nothing more is written\n");
    if (m_ended.wait_for(guard, kGrace, [&] { return m_ending; })) break;
    // The job is still busy: its files go, and the process with them. Files the job's threads
    // hold open are unlinked already and vanish with the process.
    std::error_code ec;
    for (int attempt = 0; attempt < 3 && !m_directory.empty() && std::filesystem::exists(m_directory, ec); ++attempt)
      std::filesystem::remove_all(m_directory, ec);
    _exit(1);
  }
  std::lock_guard guard(m_lock);
  m_watching = false;
}

}  // namespace cupsfilter
