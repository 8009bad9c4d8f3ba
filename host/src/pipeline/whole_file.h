#pragma once
/// Files a job reads whole before it starts: the user's print ticket, the pipeline
/// configuration. Bounded, since a name such as /dev/zero or a FIFO holds no end, and
/// cancellable while it waits for bytes.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "com/hresult.h"

namespace pipeline {

/// The most a file of a kind may hold: bytes, and the kind as messages name it.
struct WholeFileLimit {
  std::uint64_t bytes;
  const char* of;              ///< "a print ticket"
  HRESULT hr = E_INVALIDARG;  ///< the failure past it
};

/// Thousands of filters.
inline constexpr WholeFileLimit kPipelineConfigLimit{1ull << 20, "a pipeline configuration"};

/// Owner of a file descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : m_fd(fd) {}
  Descriptor(Descriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();
  int Get() const { return m_fd; }

 private:
  int m_fd;
};

/// Opens path to read; a FIFO's open waits for its writer, cancellably. JobError naming what
/// and the path when it cannot be opened.
Descriptor OpenToRead(const std::filesystem::path& path, const std::string& what, const std::string& step,
                      const std::atomic<int>* cancel);

/// Reads fd to its end, handing each chunk to consume, looking at cancel (may be null) at least
/// every tenth of a second. JobError naming what and name when a read fails or more than the
/// limit comes; CancelledBy when cancel is set.
void ReadToEnd(int fd, const std::string& name, const WholeFileLimit& limit, const std::string& what,
               const std::string& step, const std::atomic<int>* cancel,
               const std::function<void(const char*, std::size_t)>& consume);

/// The file's bytes. what names the file's role in messages ("the user's print ticket"), step
/// the job's step. Raises JobError naming the file: when it cannot be opened or read, is a
/// directory, or holds more than the limit (naming it); CancelledBy when cancel (may be null)
/// is set while it is read, within a tenth of a second even while a FIFO delivers nothing.
std::string ReadWholeFile(const std::filesystem::path& path, const WholeFileLimit& limit, const std::string& what,
                          const std::string& step, const std::atomic<int>* cancel);

}  // namespace pipeline
