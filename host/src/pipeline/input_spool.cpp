#include "pipeline/input_spool.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pipeline/job_error.h"

namespace pipeline {
namespace {

constexpr const char* kStep = "reading the input package";

HRESULT HresultOfWriteError(int error) {
  return HresultOfErrno(error, STG_E_WRITEFAULT);
}

}  // namespace

Descriptor OpenUnnamedTemporaryFile(const std::filesystem::path& dir, const std::string& step) {
  int fd = -1;
#ifdef O_TMPFILE
  fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  if (fd < 0) {
    std::string pattern = (dir / "xpsfilterpipe-input-XXXXXX").string();
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) unlink(pattern.c_str());
  }
  if (fd < 0) {
    int error = errno;
    throw JobError(step, HresultOfWriteError(error),
                   "cannot make a temporary file in " + dir.string() + ": " + std::strerror(error));
  }
  return Descriptor(fd);
}

SpooledInput::SpooledInput(int fd, const std::string& name, std::uint64_t limit, const std::atomic<int>* cancel) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  m_file = OpenUnnamedTemporaryFile(dir, kStep);
  ReadToEnd(fd, "", {limit, "the job's temporary files (--max-spooled)", HRESULT_FROM_WIN32(ERROR_DISK_QUOTA_EXCEEDED)}, name, kStep, cancel,
            [this, &dir](const char* data, std::size_t size) {
              while (size > 0) {
                ssize_t n = write(m_file.Get(), data, size);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                  int error = n < 0 ? errno : ENOSPC;
                  throw JobError(kStep, HresultOfWriteError(error),
                                 "cannot spool the input to a temporary file in " + dir.string() + ": " + std::strerror(error));
                }
                data += n;
                size -= static_cast<std::size_t>(n);
                m_size += static_cast<std::uint64_t>(n);
              }
            });
}

std::filesystem::path SpooledInput::Path() const { return "/proc/self/fd/" + std::to_string(m_file.Get()); }

}  // namespace pipeline
