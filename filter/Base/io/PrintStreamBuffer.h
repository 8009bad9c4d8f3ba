#pragma once
// Standard stream buffer that writes into a pipeline write stream. Output is gathered in a block
// of its own and handed to WriteBytes a block at a time (blocks at least that large go straight
// through), so that a page written a tag or a character at a time does not cost one pipeline
// call per piece. Pending output is handed on by pubsync (std::ostream::flush) and by the
// destructor; flush before closing the pipeline stream, which this buffer never closes.
// Write-only: every read operation raises std::logic_error.
#include <memory>
#include <streambuf>

#include "com/com_ptr.h"
#include "filterpipeline/filterpipeline.h"

class PrintStreamBuffer : public std::streambuf {
 public:
  /// Output handed on per WriteBytes; a 100 MB page turns a few percent faster in 256 KB blocks
  /// than in 64 KB ones (fewer calls down to the spool file).
  static constexpr std::size_t kBlockSize = 256 * 1024;

  /// A null stream makes a buffer whose every write fails.
  explicit PrintStreamBuffer(IPrintWriteStream* pWriteStream);
  ~PrintStreamBuffer() override;
  PrintStreamBuffer(const PrintStreamBuffer&) = delete;
  PrintStreamBuffer& operator=(const PrintStreamBuffer&) = delete;

  /// Bytes accepted so far: handed to the pipeline stream or still pending.
  ULONGLONG GetBytesWritten() const noexcept;
  /// S_OK, or the code of the first WriteBytes that failed (E_FAIL when it failed without one).
  /// After a failure nothing more reaches the pipeline stream.
  HRESULT GetLastError() const noexcept { return m_hrLastError; }

 protected:
  /// Failure (no stream, a failed write, or the end-of-file value) shows as end-of-file.
  int_type overflow(int_type ch) override;
  /// Raises std::logic_error without a stream, std::overflow_error when WriteBytes fails.
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

  int_type underflow() override;
  int_type uflow() override;
  std::streamsize xsgetn(char* s, std::streamsize n) override;

  /// Only forward from the current position: writing off zero bytes; returns the new position
  /// (with off 0, the count of bytes written). Negative offsets and the other origins fail.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

 private:
  /// Hands the pending block on; false on failure (this one or an earlier one).
  bool FlushBlock();
  /// Writes all of [p, p + cb) through WriteBytes; records the failure and returns false on one.
  bool WriteToStream(const char* p, std::size_t cb);
  void Fail(HRESULT hr);

  ComPtr<IPrintWriteStream> m_pWriteStream;
  ULONGLONG m_cbWritten = 0;  // handed to the pipeline stream
  HRESULT m_hrLastError = S_OK;
  std::unique_ptr<char[]> m_pBlock;
};
