#pragma once
// What the integration tests share: a scratch directory, the host binary, the renderers.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "raster.h"
#include "run_tool.h"
#include "xps_fixture.h"

namespace harness {

namespace fs = std::filesystem;

inline const fs::path kHost = FDF_BUILD_DIR "/bin/xpsfilterpipe";
inline const fs::path kModules = FDF_BUILD_DIR "/lib";

/// A fresh directory per test, removed afterwards.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  const fs::path& Dir() const { return m_dir; }
  fs::path operator/(const std::string& name) const { return m_dir / name; }
  /// Files in the directory other than those named (to find temporary files left behind).
  std::vector<std::string> FilesExcept(const std::vector<std::string>& known) const;

 private:
  fs::path m_dir;
};

/// xpsfilterpipe with these arguments.
tool::Result Host(const std::vector<std::string>& args, std::chrono::milliseconds timeout = std::chrono::minutes(2));

/// Whether process pid has file open (a job is under way once it has its input open: the
/// output has no name before the commit).
bool HoldsOpen(pid_t pid, const fs::path& file);
/// Waits up to timeout for HoldsOpen; false when it never did.
bool WaitUntilOpen(pid_t pid, const fs::path& file, std::chrono::milliseconds timeout = std::chrono::seconds(5));

/// The full path of a program on PATH, or empty.
std::string Which(const std::string& program);

/// Every page of the job rendered at 24 dpi by mutool, and by xpstopng.
std::vector<raster::Image> RenderWithMutool(const fs::path& job, const fs::path& workDir);
/// xpstopng renders one fixed document at a time: documents 1 to `documents`, in order.
std::vector<raster::Image> RenderWithXpstopng(const fs::path& job, const fs::path& workDir, int documents = 1);

/// stderr is exactly one line, the failure message beginning "xpsfilterpipe: ".
void ExpectOneFailureLine(const tool::Result& result);

}  // namespace harness
