#pragma once
/// SIGTERM, by which CUPS cancels a job (and SIGINT, for a filter run by hand). A thread of its
/// own takes the signal: it sets the flag the job watches (the pipeline stops its filters, the
/// output is not written), and when the job has not ended by itself a moment later (a page
/// still being turned, a reader that does not read), it ends the process at once. The job's
/// files have no names, so they go with the process; the named stand-ins made where a file
/// system has no unnamed files are removed first.
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace cupsfilter {

class CancelWatch {
 public:
  /// Blocks SIGTERM and SIGINT in the calling thread; construct it before any other thread exists, so
  /// that every thread started later leaves the signal to the watcher.
  CancelWatch();
  ~CancelWatch();
  CancelWatch(const CancelWatch&) = delete;
  CancelWatch& operator=(const CancelWatch&) = delete;

  /// Non-zero (the signal) once the job is cancelled.
  const std::atomic<int>& Flag() const { return m_signal; }
  bool Cancelled() const { return m_signal.load() != 0; }

 private:
  void Watch();

  sigset_t m_set;
  std::atomic<int> m_signal{0};
  std::mutex m_lock;
  std::condition_variable m_ended;
  bool m_ending = false;
  bool m_watching = true;
  std::thread m_thread;
};

}  // namespace cupsfilter
