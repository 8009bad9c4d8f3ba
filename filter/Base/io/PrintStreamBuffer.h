#pragma once
// Standard stream buffer that writes into a pipeline write stream. It has no buffer area: every
// character and every block the caller writes is one WriteBytes, with the caller's own bytes, so
// a writer that hands over a whole tag at a time makes one pipeline call per tag and nothing is
// ever pending. Gathering small writes is the pipeline stream's business. This buffer never
// closes the stream. Write-only: every read operation raises std::logic_error.
#include <streambuf>

#include "com/com_ptr.h"
#include "filterpipeline/filterpipeline.h"

class PrintStreamBuffer : public std::streambuf {
 public:
  /// A null stream makes a buffer whose every write fails.
  explicit PrintStreamBuffer(IPrintWriteStream* pWriteStream);
  ~PrintStreamBuffer() override = default;
  PrintStreamBuffer(const PrintStreamBuffer&) = delete;
  PrintStreamBuffer& operator=(const PrintStreamBuffer&) = delete;

  /// Bytes the pipeline stream has taken so far.
  ULONGLONG GetBytesWritten() const noexcept;
  /// S_OK, or the code of the first WriteBytes that failed (E_FAIL when it failed without one).
  /// After a failure nothing more reaches the pipeline stream, so the part cannot get a gap.
  HRESULT GetLastError() const noexcept { return m_hrLastError; }

 protected:
  /// Failure (no stream, a failed write, or the end-of-file value) shows as end-of-file.
  int_type overflow(int_type ch) override;
  /// Raises std::logic_error without a stream, std::overflow_error when WriteBytes fails.
  std::streamsize xsputn(const char* s, std::streamsize n) override;

  int_type underflow() override;
  int_type uflow() override;
  std::streamsize xsgetn(char* s, std::streamsize n) override;

  /// Only forward from the current position: writing off zero bytes; returns the new position
  /// (with off 0, the count of bytes written). Negative offsets and the other origins fail.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

 private:
  /// Writes all of [p, p + cb) through WriteBytes; records the failure and returns false on one.
  bool WriteToStream(const char* p, std::size_t cb);
  void Fail(HRESULT hr);

  ComPtr<IPrintWriteStream> m_pWriteStream;
  ULONGLONG m_cbWritten = 0;
  HRESULT m_hrLastError = S_OK;
};
