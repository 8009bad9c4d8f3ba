#include "pipeline/read_ahead.h"

#include <cstring>

namespace pipeline {

ReadAhead::ReadAhead(std::unique_ptr<ByteReader> inner, size_t blockSize, size_t blocks)
    : m_inner(std::move(inner)), m_blockSize(blockSize), m_blocks(blocks) {
  m_thread = std::thread([this] { Run(); });
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(m_lock);
    m_stop = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

void ReadAhead::Run() noexcept {
  for (;;) {
    {
      std::unique_lock lock(m_lock);
      m_changed.wait(lock, [&] { return m_stop || m_ready.size() < m_blocks; });
      if (m_stop) return;
    }
    std::string block(m_blockSize, '\0');
    size_t filled = 0;
    try {
      while (filled < block.size()) {
        size_t n = m_inner->Read(block.data() + filled, block.size() - filled);
        if (n == 0) break;
        filled += n;
      }
    } catch (...) {
      std::lock_guard lock(m_lock);
      if (filled) {
        block.resize(filled);
        m_ready.push_back(std::move(block));
      }
      m_failure = std::current_exception();
      m_end = true;
      m_changed.notify_all();
      return;
    }
    std::lock_guard lock(m_lock);
    const bool last = filled < block.size();
    block.resize(filled);
    if (filled) m_ready.push_back(std::move(block));
    m_end = last;
    m_changed.notify_all();
    if (last) return;
  }
}

size_t ReadAhead::Read(void* buffer, size_t size) {
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size) {
    if (m_taken == m_current.size()) {
      std::unique_lock lock(m_lock);
      m_changed.wait(lock, [&] { return !m_ready.empty() || m_end; });
      if (m_ready.empty()) {
        if (m_failure && done == 0) std::rethrow_exception(m_failure);
        return done;
      }
      m_current = std::move(m_ready.front());
      m_ready.pop_front();
      m_taken = 0;
      m_changed.notify_all();
    }
    size_t n = std::min(size - done, m_current.size() - m_taken);
    std::memcpy(out + done, m_current.data() + m_taken, n);
    m_taken += n;
    done += n;
  }
  return done;
}

}  // namespace pipeline
