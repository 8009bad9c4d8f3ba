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

HRESULT HresultOfReadError(int error) {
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

Descriptor::~Descriptor() {
  if (m_fd >= 0) close(m_fd);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) close(m_fd);
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

Descriptor OpenToRead(const std::filesystem::path& path, const std::string& what, const std::string& step,
                      const std::atomic<int>* cancel) {
  // Opening a FIFO waits for its writer; a signal ends the wait (the host's handlers do not
  // restart calls), and the cancel is looked at then.
  int fd = -1;
  while ((fd = open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) ThrowIfCancelled(cancel, step);
  if (fd < 0) {
    int error = errno;
    throw JobError(step, HresultOfReadError(error), "cannot open " + what + " " + path.string() + ": " + std::strerror(error));
  }
  return Descriptor(fd);
}

void ReadToEnd(int fd, const std::string& name, const WholeFileLimit& limit, const std::string& what,
               const std::string& step, const std::atomic<int>* cancel,
               const std::function<void(const char*, std::size_t)>& consume) {
  const std::string subject = name.empty() ? what : what + " " + name;
  char buffer[64 * 1024];
  std::uint64_t total = 0;
  for (;;) {
    ThrowIfCancelled(cancel, step);
    pollfd ready{fd, POLLIN, 0};
    int polled = poll(&ready, 1, 100);
    if (polled < 0 && errno != EINTR) {
      int error = errno;
      throw JobError(step, STG_E_READFAULT, "cannot read " + subject + ": " + std::strerror(error));
    }
    if (polled <= 0) continue;  // nothing yet, or a signal: look at the cancel again
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      throw JobError(step, HresultOfReadError(error),
                     error == EISDIR ? subject + " is a directory" : "cannot read " + subject + ": " + std::strerror(error));
    }
    if (n == 0) return;
    total += static_cast<std::uint64_t>(n);
    if (total > limit.bytes)
      throw JobError(step, limit.hr,
                     subject + " holds more than " + xps::byte_size_text(limit.bytes) + ", the limit for " + limit.of);
    consume(buffer, static_cast<std::size_t>(n));
  }
}

std::string ReadWholeFile(const std::filesystem::path& path, const WholeFileLimit& limit, const std::string& what,
                          const std::string& step, const std::atomic<int>* cancel) {
  Descriptor fd = OpenToRead(path, what, step, cancel);
  std::string bytes;
  ReadToEnd(fd.Get(), path.string(), limit, what, step, cancel,
            [&bytes](const char* data, std::size_t size) { bytes.append(data, size); });
  return bytes;
}

}  // namespace pipeline
