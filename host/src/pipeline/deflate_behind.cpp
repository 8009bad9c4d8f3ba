#include "pipeline/deflate_behind.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace pipeline {
namespace {

std::mutex g_spoolLock;
std::shared_ptr<xps::PartSpool> g_spool;

}  // namespace

void SetDeflateBehindSpool(std::shared_ptr<xps::PartSpool> spool) noexcept {
  std::lock_guard lock(g_spoolLock);
  g_spool = std::move(spool);
}

std::shared_ptr<xps::PartSpool> DeflateBehindSpool() noexcept {
  std::lock_guard lock(g_spoolLock);
  return g_spool;
}

DeflateBehind::DeflateBehind(int fd, std::shared_ptr<xps::PartSpool> spool) : m_fd(fd), m_spool(std::move(spool)) {
  m_thread = std::thread([this] { Run(); });
}

DeflateBehind::~DeflateBehind() {
  {
    std::lock_guard lock(m_lock);
    m_stop = true;
  }
  m_changed.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void DeflateBehind::Advance(std::uint64_t bytes) noexcept {
  {
    std::lock_guard lock(m_lock);
    if (bytes <= m_written) return;
    m_written = bytes;
  }
  m_changed.notify_all();
}

void DeflateBehind::Finish(std::uint64_t size) noexcept {
  {
    std::lock_guard lock(m_lock);
    m_written = size;
    m_size = size;
  }
  m_changed.notify_all();
}

std::optional<xps::PartSource> DeflateBehind::Result(const xps::PartSpool* spool) {
  if (m_thread.joinable()) m_thread.join();
  if (spool != m_spool.get()) return std::nullopt;
  return std::move(m_result);
}

void DeflateBehind::Run() noexcept {
  try {
    xps::PartOutput output(m_spool);
    std::vector<char> buffer(256 * 1024);
    std::uint64_t position = 0;
    for (;;) {
      std::uint64_t available = 0;
      {
        std::unique_lock lock(m_lock);
        // Whole blocks while the writer goes on; the rest once it is done.
        m_changed.wait(lock, [&] { return m_stop || m_size || m_written >= position + buffer.size(); });
        if (m_stop) return;
        available = m_written - position;
        if (available == 0 && m_size) break;
      }
      size_t want = static_cast<size_t>(std::min<std::uint64_t>(available, buffer.size()));
      size_t done = 0;
      while (done < want) {
        ssize_t n = pread(m_fd, buffer.data() + done, want - done, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the part is deflated the ordinary way
        done += static_cast<size_t>(n);
      }
      output.write(buffer.data(), done);
      position += done;
    }
    xps::PartSource source = output.finish();
    std::lock_guard lock(m_lock);
    m_result = std::move(source);
  } catch (...) {
    // Whatever failed here, the part is still whole in its file and is deflated from there.
  }
}

}  // namespace pipeline
