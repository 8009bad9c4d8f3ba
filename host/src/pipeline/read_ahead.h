#pragma once
/// A large part read ahead on a thread of its own: while a filter parses one block of the
/// part, the next ones are read (for a part of the input package: inflated) beside it, in a
/// few blocks of bounded size, so that memory stays flat whatever the part's size.
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "pipeline/streams.h"

namespace pipeline {

class ReadAhead final : public ByteReader {
 public:
  /// Parts at least this large are worth a thread.
  static constexpr std::uint64_t kWorthFrom = 4u << 20;

  explicit ReadAhead(std::unique_ptr<ByteReader> inner, size_t blockSize = 1u << 20, size_t blocks = 3);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() override;

  /// As the inner reader's; its failure is raised here, in order, after the bytes before it.
  size_t Read(void* buffer, size_t size) override;

 private:
  void Run() noexcept;
  std::unique_ptr<ByteReader> m_inner;
  const size_t m_blockSize;
  const size_t m_blocks;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::deque<std::string> m_ready;  // read, not yet taken
  std::string m_current;            // being taken
  size_t m_taken = 0;
  bool m_end = false;
  bool m_stop = false;
  std::exception_ptr m_failure;
  std::thread m_thread;
};

}  // namespace pipeline
