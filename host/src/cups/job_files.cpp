#include "cups/job_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "com/hresult.h"
#include "pipeline/job_error.h"

namespace cupsfilter {
namespace {

constexpr size_t kChunk = 1 << 16;

std::string Why() { return std::strerror(errno); }

/// Writes all of it, again after an interruption; false when the output fails.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

ssize_t ReadSome(int fd, char* buffer, size_t size) {
  for (;;) {
    ssize_t got = read(fd, buffer, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

/// An unnamed file in the directory.
int UnnamedFile(const std::filesystem::path& directory) {
  int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // Some file systems have no O_TMPFILE: a file of its own name, removed at once.
  std::string pattern = (directory / "input-XXXXXX").string();
  fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) unlink(pattern.c_str());
  return fd;
}

}  // namespace

PrivateDirectory::PrivateDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  std::filesystem::path base = tmp && *tmp ? tmp : "/tmp";
  std::string pattern = (base / "xpsfeeddirection-XXXXXX").string();
  if (!mkdtemp(pattern.data()))
    throw pipeline::JobError("creating the job's temporary directory", STG_E_WRITEFAULT,
                             "cannot create a directory in " + base.string() + " (" + Why() + ")");
  m_path = pattern;
}

PrivateDirectory::~PrivateDirectory() {
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

SpooledInput::SpooledInput(const std::filesystem::path& directory, const std::atomic<int>& cancel) {
  constexpr const char* kStep = "reading the job from standard input";
  m_fd = UnnamedFile(directory);
  if (m_fd < 0)
    throw pipeline::JobError(kStep, STG_E_WRITEFAULT, "cannot create a file in " + directory.string() + " (" + Why() + ")");
  std::vector<char> buffer(kChunk);
  while (!cancel.load()) {
    ssize_t got = ReadSome(STDIN_FILENO, buffer.data(), buffer.size());
    if (got < 0) throw pipeline::JobError(kStep, STG_E_READFAULT, "cannot read standard input (" + Why() + ")");
    if (got == 0) {
      m_complete = true;
      return;
    }
    if (!WriteAll(m_fd, buffer.data(), static_cast<size_t>(got)))
      throw pipeline::JobError(kStep, STG_E_WRITEFAULT, "cannot keep the job in " + directory.string() + " (" + Why() + ")");
  }
}

SpooledInput::~SpooledInput() {
  if (m_fd >= 0) close(m_fd);
}

std::filesystem::path SpooledInput::Path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

bool CopyToStandardOutput(const std::filesystem::path& package, const std::atomic<int>& cancel) {
  constexpr const char* kStep = "writing the job to standard output";
  int fd = open(package.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw pipeline::JobError(kStep, STG_E_READFAULT, "cannot open the finished job (" + Why() + ")");
  // From here on the package has no name: whatever ends the filter, it leaves nothing behind.
  unlink(package.c_str());
  struct Close {
    int fd;
    ~Close() { close(fd); }
  } closer{fd};
  std::vector<char> buffer(kChunk);
  while (!cancel.load()) {
    ssize_t got = ReadSome(fd, buffer.data(), buffer.size());
    if (got < 0) throw pipeline::JobError(kStep, STG_E_READFAULT, "cannot read the finished job (" + Why() + ")");
    if (got == 0) return true;
    if (!WriteAll(STDOUT_FILENO, buffer.data(), static_cast<size_t>(got)))
      throw pipeline::JobError(kStep, STG_E_WRITEFAULT, "the output is closed or full (" + Why() + ")");
  }
  return false;
}

}  // namespace cupsfilter
