#include "pipeline/whole_file.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "package/byte_size.h"
#include "pipeline/cancellation.h"
#include "pipeline/job_error.h"

namespace pipeline {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return m_fd; }

 private:
  int m_fd;
};

HRESULT HresultOfOpenError(int error) {
  switch (error) {
    case ENOENT:
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case ENOTDIR:
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
      return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case EISDIR:
      return HRESULT_FROM_WIN32(ERROR_DIRECTORY_NOT_SUPPORTED);
    default:
      return STG_E_READFAULT;
  }
}

}  // namespace

std::string ReadWholeFile(const std::filesystem::path& path, const WholeFileLimit& limit, const std::string& what,
                          const std::string& step, const std::atomic<int>* cancel) {
  const std::string name = path.string();
  // Opening a FIFO waits for its writer; a signal ends the wait (the host's handlers do not
  // restart calls), and the cancel is looked at then.
  int opened = -1;
  while ((opened = open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) ThrowIfCancelled(cancel, step);
  Descriptor fd(opened);
  if (fd.Get() < 0) {
    int error = errno;
    throw JobError(step, HresultOfOpenError(error), "cannot open " + what + " " + name + ": " + std::strerror(error));
  }
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    ThrowIfCancelled(cancel, step);
    pollfd ready{fd.Get(), POLLIN, 0};
    int polled = poll(&ready, 1, 100);
    if (polled < 0 && errno != EINTR) {
      int error = errno;
      throw JobError(step, STG_E_READFAULT, "cannot read " + what + " " + name + ": " + std::strerror(error));
    }
    if (polled <= 0) continue;  // nothing yet, or a signal: look at the cancel again
    ssize_t n = read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      throw JobError(step, HresultOfOpenError(error),
                     error == EISDIR ? what + " " + name + " is a directory"
                                     : "cannot read " + what + " " + name + ": " + std::strerror(error));
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > limit.bytes)
      throw JobError(step, E_INVALIDARG,
                     what + " " + name + " holds more than " + xps::byte_size_text(limit.bytes) + ", the limit for " +
                         limit.of);
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace pipeline
