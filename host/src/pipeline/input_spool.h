#pragma once
/// A job's input that can only be read once from start to end (standard input, a FIFO, the
/// pipe of a process substitution): a package needs random access, so it is read once into an
/// unnamed temporary file, which disappears with the process however it ends.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "pipeline/whole_file.h"

namespace pipeline {

/// A new file in dir that has no name: O_TMPFILE, or where the file system cannot make one, a
/// named file removed at once. JobError (in step) when neither can be made.
Descriptor OpenUnnamedTemporaryFile(const std::filesystem::path& dir, const std::string& step);

class SpooledInput {
 public:
  /// Reads fd to its end into an unnamed file in the temporary directory. name says what is
  /// read in messages ("standard input"). Raises JobError when more than limit bytes come
  /// (naming --max-spooled) or the disk fails; CancelledBy when cancel is set meanwhile.
  SpooledInput(int fd, const std::string& name, std::uint64_t limit, const std::atomic<int>* cancel);
  SpooledInput(const SpooledInput&) = delete;
  SpooledInput& operator=(const SpooledInput&) = delete;

  /// A name by which the spooled bytes open as a file while this lives (/proc/self/fd/N).
  std::filesystem::path Path() const;
  std::uint64_t Size() const { return m_size; }

 private:
  Descriptor m_file;
  std::uint64_t m_size = 0;
};

}  // namespace pipeline
