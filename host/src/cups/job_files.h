#pragma once
/// The filter's own files: a private directory for the job's output and the pipeline's spool,
/// the job read from standard input into an unnamed file, and the finished package copied to
/// standard output. Nothing of them is seen by anyone else, and nothing outlives the filter.
#include <atomic>
#include <filesystem>

namespace cupsfilter {

/// A directory only the filter's user can enter, in TMPDIR (CUPS gives its filters one of
/// their own), else /tmp; removed with everything in it.
class PrivateDirectory {
 public:
  PrivateDirectory();  ///< raises JobError
  ~PrivateDirectory();
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

/// The job read from standard input: the package reader needs a file it can seek. The file
/// has no name (O_TMPFILE, else it is removed as soon as it is made); Path() opens it while
/// this object lives.
class SpooledInput {
 public:
  /// Raises JobError when standard input cannot be read or the file not written; stops early,
  /// with Complete() false, once the job is cancelled.
  SpooledInput(const std::filesystem::path& directory, const std::atomic<int>& cancel);
  ~SpooledInput();
  SpooledInput(const SpooledInput&) = delete;
  SpooledInput& operator=(const SpooledInput&) = delete;
  std::filesystem::path Path() const;
  bool Complete() const { return m_complete; }

 private:
  int m_fd = -1;
  bool m_complete = false;
};

/// Copies the finished package to standard output and removes it; stops, with false, once
/// the job is cancelled. Raises JobError when the output cannot be written.
bool CopyToStandardOutput(const std::filesystem::path& package, const std::atomic<int>& cancel);

}  // namespace cupsfilter
