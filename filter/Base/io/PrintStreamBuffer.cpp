#include "io/PrintStreamBuffer.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

PrintStreamBuffer::PrintStreamBuffer(IPrintWriteStream* pWriteStream) : m_pWriteStream(pWriteStream) {}

ULONGLONG PrintStreamBuffer::GetBytesWritten() const noexcept { return m_cbWritten; }

void PrintStreamBuffer::Fail(HRESULT hr) {
  if (SUCCEEDED(m_hrLastError)) m_hrLastError = FAILED(hr) ? hr : E_FAIL;
}

bool PrintStreamBuffer::WriteToStream(const char* p, std::size_t cb) {
  if (FAILED(m_hrLastError)) return false;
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

PrintStreamBuffer::int_type PrintStreamBuffer::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::eof();
  if (!m_pWriteStream) return traits_type::eof();
  const char c = traits_type::to_char_type(ch);
  return WriteToStream(&c, 1) ? ch : traits_type::eof();
}

std::streamsize PrintStreamBuffer::xsputn(const char* s, std::streamsize n) {
  if (!m_pWriteStream) throw std::logic_error("write data from buffer which to use for read.");
  if (n <= 0) return 0;
  if (!WriteToStream(s, static_cast<std::size_t>(n))) throw std::overflow_error("IPrintWriteStream::WriteBytes failed.");
  return n;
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
