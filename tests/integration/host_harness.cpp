/*
 * Gives the integration tests their common steps: a private directory, a run of the host binary, a
 * look at what a process has open, and page images from two outside renderers. A test makes a
 * Scratch first, writes its job there, passes the paths to Host, and then checks the result or
 * renders input and output for comparison. Host and both renderers start their programs through
 * tool::Run. The renderers find theirs with Which and sort the page files with Numbered, so an
 * image's index follows the page order. A missing or failing renderer throws, which fails the
 * test.
 */
#include "host_harness.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

namespace harness {

Scratch::Scratch() {
  // Process id and counter together keep names apart: process 4711 gets fdf-it-4711-0, then
  // fdf-it-4711-1. The counter is atomic, so fixtures made on different threads differ too.
  static std::atomic<int> counter{0};
  m_dir = fs::temp_directory_path() /
          ("fdf-it-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // Process ids are reused, so an earlier process that died may have left a directory of this very
  // name. Without this, its files would show up in FilesExcept.
  fs::remove_all(m_dir);
  fs::create_directories(m_dir);
}

Scratch::~Scratch() {
  // The error code form keeps a failed removal from throwing, since an exception leaving a
  // destructor ends the whole test program.
  std::error_code ec;
  fs::remove_all(m_dir, ec);
}

// Looks at the top level alone and counts subdirectories as entries, so a test that made tmp/ must
// list it as known. The order is whatever the directory gives.
std::vector<std::string> Scratch::FilesExcept(const std::vector<std::string>& known) const {
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(m_dir)) {
    std::string name = entry.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) left.push_back(name);
  }
  return left;
}

tool::Result Host(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  std::vector<std::string> argv{kHost.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return tool::Run(argv, timeout);
}

bool HoldsOpen(pid_t pid, const fs::path& file) {
  std::error_code ec;
  // The links under /proc/<pid>/fd hold resolved paths, so the file's path is resolved as well.
  // Otherwise a temporary directory reached through a symbolic link would not match.
  const fs::path wanted = fs::weakly_canonical(file, ec);
  for (fs::directory_iterator it(fs::path("/proc") / std::to_string(pid) / "fd", ec), end; !ec && it != end; it.increment(ec)) {
    // A descriptor can be closed between listing it and reading its link. Its error is kept apart
    // from ec, which would end the scan before the remaining descriptors were seen.
    std::error_code link;
    if (fs::read_symlink(it->path(), link) == wanted) return true;
  }
  return false;
}

bool WaitUntilOpen(pid_t pid, const fs::path& file, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!HoldsOpen(pid, file)) {
    // The deadline is tested after a failed look, so even a timeout of zero gets one look at the
    // process.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string Which(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The comparison includes the end, so an empty last entry is tried as well. With "/usr/bin:/bin"
  // (13 characters) start goes 0, 9, 14, and 14 ends the loop.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path candidate = fs::path(dirs.substr(start, end - start)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return {};
}

namespace {

/// Files of dir named prefix<number>.ext, in page order.
std::vector<fs::path> Numbered(const fs::path& dir, const std::string& prefix, const std::string& ext) {
  // Pairs sort by number first. Sorting the names as text would put m10 before m2 and match pages
  // with the wrong partners.
  std::vector<std::pair<int, fs::path>> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(ext)) continue;
    // For m12.ppm with prefix "m" and extension ".ppm" this takes 7 - 1 - 4 = 2 characters, "12".
    // A hyphen in front of the number is dropped below, so that stoi does not read it as a minus
    // sign.
    std::string number = name.substr(prefix.size(), name.size() - prefix.size() - ext.size());
    if (number.starts_with('-')) number.erase(0, 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
    found.emplace_back(std::stoi(number), entry.path());
  }
  std::sort(found.begin(), found.end());
  std::vector<fs::path> out;
  for (auto& [n, p] : found) out.push_back(p);
  return out;
}

}  // namespace

std::vector<raster::Image> RenderWithMutool(const fs::path& job, const fs::path& workDir) {
  std::string mutool = Which("mutool");
  if (mutool.empty()) throw std::runtime_error("mutool is not installed");
  // The directory is named after the job's stem, so in.xps and out.xps can be rendered into one
  // workDir without mixing their pages.
  fs::path dir = workDir / ("mutool-" + job.stem().string());
  fs::create_directories(dir);
  auto r = tool::Run({mutool, "draw", "-q", "-r", "24", "-o", (dir / "m%d.ppm").string(), job.string()});
  if (r.exitCode != 0) throw std::runtime_error("mutool failed on " + job.string() + ": " + r.err);
  std::vector<raster::Image> pages;
  for (const auto& file : Numbered(dir, "m", ".ppm")) pages.push_back(raster::ReadPpm(file));
  return pages;
}

std::vector<raster::Image> RenderWithXpstopng(const fs::path& job, const fs::path& workDir, int documents) {
  std::string xpstopng = Which("xpstopng");
  if (xpstopng.empty()) throw std::runtime_error("xpstopng is not installed");
  fs::path dir = workDir / ("gxps-" + job.stem().string());
  fs::create_directories(dir);
  std::vector<raster::Image> pages;
  for (int d = 1; d <= documents; ++d) {  // xpstopng counts documents from 1
    // The closing "x" ends the document number, so the prefix for document 1, "g1x", does not also
    // match the files of document 11, "g11x1.png".
    std::string prefix = "g" + std::to_string(d) + "x";
    auto r = tool::Run({xpstopng, "-r", "24", "-d", std::to_string(d), job.string(), (dir / prefix).string()});
    if (r.exitCode != 0) throw std::runtime_error("xpstopng failed on " + job.string() + ": " + r.err);
    for (const auto& file : Numbered(dir, prefix, ".png")) pages.push_back(raster::ReadPng(file));
  }
  return pages;
}

void ExpectOneFailureLine(const tool::Result& result) {
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. Together with the newline count it rules out extra lines before or after the message.
  EXPECT_EQ(result.err.rfind("xpsfilterpipe: ", 0), 0u) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

}  // namespace harness
