#include "io/PrintStreamBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

PrintStreamBuffer::PrintStreamBuffer(IPrintWriteStream* pWriteStream) : m_pWriteStream(pWriteStream) {
  // Without a stream there is no put area, so every write reaches overflow or xsputn and fails.
  if (m_pWriteStream) {
    m_pBlock = std::make_unique_for_overwrite<char[]>(kBlockSize);  // written before it is read
    setp(m_pBlock.get(), m_pBlock.get() + kBlockSize);
  }
}

PrintStreamBuffer::~PrintStreamBuffer() {
  // What was accepted reaches the stream even when the owner did not flush (after a failed
  // conversion the stream keeps what was written before the failure). Errors cannot be reported.
  FlushBlock();
}

ULONGLONG PrintStreamBuffer::GetBytesWritten() const noexcept {
  return m_cbWritten + static_cast<ULONGLONG>(pptr() - pbase());
}

void PrintStreamBuffer::Fail(HRESULT hr) {
  if (SUCCEEDED(m_hrLastError)) m_hrLastError = FAILED(hr) ? hr : E_FAIL;
  setp(nullptr, nullptr);  // what is pending is lost with the stream's content
}

bool PrintStreamBuffer::WriteToStream(const char* p, std::size_t cb) {
  while (cb > 0) {
    const ULONG cbChunk = static_cast<ULONG>(std::min<std::size_t>(cb, std::numeric_limits<ULONG>::max()));
    ULONG cbWritten = 0;
    HRESULT hr = m_pWriteStream->WriteBytes(p, cbChunk, &cbWritten);
    if (FAILED(hr)) {
      Fail(hr);
      return false;
    }
    // A write that takes nothing (or claims more than it was given) would loop or overrun.
    if (cbWritten == 0 || cbWritten > cbChunk) {
      Fail(E_FAIL);
      return false;
    }
    m_cbWritten += cbWritten;
    p += cbWritten;
    cb -= cbWritten;
  }
  return true;
}

bool PrintStreamBuffer::FlushBlock() {
  if (!m_pWriteStream || FAILED(m_hrLastError)) return false;
  const std::size_t cbPending = static_cast<std::size_t>(pptr() - pbase());
  setp(m_pBlock.get(), m_pBlock.get() + kBlockSize);
  return WriteToStream(m_pBlock.get(), cbPending);
}

PrintStreamBuffer::int_type PrintStreamBuffer::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::eof();
  if (!m_pWriteStream) return traits_type::eof();
  if (!FlushBlock()) return traits_type::eof();
  *pptr() = traits_type::to_char_type(ch);
  pbump(1);
  return ch;
}

std::streamsize PrintStreamBuffer::xsputn(const char* s, std::streamsize n) {
  if (!m_pWriteStream) throw std::logic_error("write data from buffer which to use for read.");
  if (FAILED(m_hrLastError)) throw std::overflow_error("IPrintWriteStream::WriteBytes failed.");
  if (n <= 0) return 0;
  std::size_t cb = static_cast<std::size_t>(n);
  if (cb <= static_cast<std::size_t>(epptr() - pptr())) {
    std::memcpy(pptr(), s, cb);
    pbump(static_cast<int>(cb));
    return n;
  }
  if (!FlushBlock()) throw std::overflow_error("IPrintWriteStream::WriteBytes failed.");
  if (cb >= kBlockSize) {
    if (!WriteToStream(s, cb)) throw std::overflow_error("IPrintWriteStream::WriteBytes failed.");
  } else {
    std::memcpy(pptr(), s, cb);
    pbump(static_cast<int>(cb));
  }
  return n;
}

int PrintStreamBuffer::sync() {
  if (!m_pWriteStream) return 0;  // nothing can be pending
  return FlushBlock() ? 0 : -1;
}

PrintStreamBuffer::int_type PrintStreamBuffer::underflow() {
  throw std::logic_error("read data from buffer which to use for write.");
}

PrintStreamBuffer::int_type PrintStreamBuffer::uflow() {
  throw std::logic_error("read data from buffer which to use for write.");
}

std::streamsize PrintStreamBuffer::xsgetn(char*, std::streamsize) {
  throw std::logic_error("read data from buffer which to use for write.");
}

PrintStreamBuffer::pos_type PrintStreamBuffer::seekoff(off_type off, std::ios_base::seekdir dir,
                                                       std::ios_base::openmode which) {
  const pos_type failure(off_type(-1));
  if (off < 0) return failure;
  if (dir == std::ios_base::beg || dir == std::ios_base::end) return failure;
  if (dir != std::ios_base::cur) throw std::invalid_argument("invalide std::ios_base::seekdir");

  if (which & std::ios_base::in) {
    char skipped[1];
    xsgetn(skipped, 0);  // raises: this buffer has nothing to read
    return failure;
  }
  if (!(which & std::ios_base::out)) return failure;

  static constexpr char kZeros[4096] = {};
  for (off_type left = off; left > 0;) {
    const std::streamsize cb = static_cast<std::streamsize>(std::min<off_type>(left, sizeof(kZeros)));
    xsputn(kZeros, cb);
    left -= cb;
  }
  return pos_type(static_cast<off_type>(GetBytesWritten()));
}

PrintStreamBuffer::pos_type PrintStreamBuffer::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}
