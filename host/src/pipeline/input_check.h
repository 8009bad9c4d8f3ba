#pragma once
/// The CRC check of the input's parts beside the filters. The part streams check every part a
/// filter reads to its end; this thread checks the rest, through a handle of its own, while
/// the filters work, so that a corrupt part that would be copied raw (never decompressed) is
/// refused before the commit without a wait for it there. It follows the job instead of
/// running ahead: a page is looked at only once the last filter has sent it, when it is known
/// whether its filter read it, so that a page a filter turned is not inflated a second time.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "package/package_reader.h"

namespace pipeline {

class InputCheck {
 public:
  /// pagesSent: how many pages the last filter has sent so far.
  InputCheck(std::shared_ptr<const xps::PackageReader> reader, std::function<size_t()> pagesSent,
             const std::atomic<int>* cancel);
  InputCheck(const InputCheck&) = delete;
  InputCheck& operator=(const InputCheck&) = delete;
  /// Stops the thread (a job that ended otherwise).
  ~InputCheck();

  /// The filters are done: no page waits any more. Then waits for the thread; PackageError
  /// naming the part for a corrupt one. What it did not get to (a cancel) is left for the
  /// reader's own check of what was not read.
  void Finish();

 private:
  void Run() noexcept;
  /// Whether the job's streams read the part to its end (its CRC checked); marks it so when
  /// this thread checked it.
  bool ReadThrough(const xps::PartInfo& part) const;
  void MarkReadThrough(const xps::PartInfo& part) const;

  std::shared_ptr<const xps::PackageReader> m_reader;
  std::function<size_t()> m_pagesSent;
  const std::atomic<int>* m_cancel;
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_filtersDone = false;
  bool m_stop = false;
  std::exception_ptr m_failure;
  std::thread m_thread;
};

}  // namespace pipeline
