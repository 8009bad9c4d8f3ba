#include "xps/BufferedOutputStream.h"

#include <cstring>

BufferedOutputStream::Buffer::Buffer(std::ostream& target, std::size_t blockSize)
    : m_target(target), m_block(blockSize > 0 ? blockSize : 1) {
  setp(m_block.data(), m_block.data() + m_block.size());
}

bool BufferedOutputStream::Buffer::WriteToTarget(const char* data, std::size_t size) {
  if (m_failed) return false;
  if (size == 0) return true;
  m_target.write(data, static_cast<std::streamsize>(size));
  if (!m_target.good()) m_failed = true;
  return !m_failed;
}

bool BufferedOutputStream::Buffer::Drain() {
  const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
  setp(m_block.data(), m_block.data() + m_block.size());
  return WriteToTarget(m_block.data(), size);
}

BufferedOutputStream::Buffer::int_type BufferedOutputStream::Buffer::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize BufferedOutputStream::Buffer::xsputn(const char* s, std::streamsize n) {
  if (n <= 0) return 0;
  std::size_t size = static_cast<std::size_t>(n);
  const std::size_t room = static_cast<std::size_t>(epptr() - pptr());
  if (size <= room) {
    std::memcpy(pptr(), s, size);
    pbump(static_cast<int>(size));
    return n;
  }
  // Fill the block, pass it on, and pass a remainder larger than a block on directly.
  std::memcpy(pptr(), s, room);
  pbump(static_cast<int>(room));
  s += room;
  size -= room;
  if (!Drain()) return static_cast<std::streamsize>(room);
  if (size >= m_block.size()) {
    if (!WriteToTarget(s, size)) return static_cast<std::streamsize>(room);
    return n;
  }
  std::memcpy(pptr(), s, size);
  pbump(static_cast<int>(size));
  return n;
}

int BufferedOutputStream::Buffer::sync() {
  if (!Drain()) return -1;
  m_target.flush();
  return m_target.good() ? 0 : -1;
}

BufferedOutputStream::BufferedOutputStream(std::ostream& target, std::size_t blockSize)
    : m_buffer(target, blockSize), m_stream(&m_buffer) {}

BufferedOutputStream::~BufferedOutputStream() = default;

bool BufferedOutputStream::Flush() {
  m_stream.flush();
  return !m_buffer.Failed() && m_stream.good();
}
