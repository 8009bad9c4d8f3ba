#pragma once
// What the CUPS filter's tests share: where the filter and its PPD are, a scratch directory,
// and what became of the pages of a job.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace cupstest {

namespace fs = std::filesystem;

inline const fs::path kFilter = FDF_BUILD_DIR "/lib/cups/filter/xpsfeeddirection";
inline const fs::path kPpdSource = FDF_SOURCE_DIR "/host/cups/xpsfeeddirection.ppd";

/// A fresh directory under /tmp that others may enter (CUPS runs filters as its own user),
/// removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& Path() const { return m_path; }
  fs::path operator/(const std::string& name) const { return m_path / name; }
  /// The names of what the directory holds.
  std::vector<std::string> Entries() const;

 private:
  fs::path m_path;
};

/// Width and height of every fixed page of a package, in document order of the zip's entries.
struct PageSize {
  double width = 0;
  double height = 0;
};
std::vector<PageSize> PagesOf(const fs::path& package);

/// The job's pages, all of them portrait on input: "turned" when every page is landscape,
/// "not turned" when every page is portrait, else a description of what is wrong.
std::string TurnedOrNot(const fs::path& package);

std::string ReadFile(const fs::path& path);

/// What the process holds open in dir, as /proc names it: "DIR/#1234 (deleted)" for a file
/// without a name.
std::vector<std::string> FilesHeldIn(pid_t pid, const fs::path& dir);

/// Waits until the process holds a file in dir open (the filter's TMPDIR: its job is under
/// way); false after the timeout.
bool WaitUntilHoldsFileIn(pid_t pid, const fs::path& dir, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace cupstest
