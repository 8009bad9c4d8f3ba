#pragma once
// A standard output stream into a pipeline write stream, through a PrintStreamBuffer: every
// write reaches the pipeline stream at once. Destroying this object releases the write stream;
// it never closes it.
#include <ostream>

#include "io/PrintStreamBuffer.h"

class PrintOutputStream {
 public:
  explicit PrintOutputStream(IPrintWriteStream* pWriteStream);
  ~PrintOutputStream();
  PrintOutputStream(const PrintOutputStream&) = delete;
  PrintOutputStream& operator=(const PrintOutputStream&) = delete;

  std::ostream& GetStream() noexcept { return m_stream; }
  /// False when a write failed (GetLastError says why). Nothing is ever pending, so this only
  /// reports.
  bool Flush();
  /// S_OK while every write succeeded; otherwise the code of the failing WriteBytes, or E_FAIL
  /// when the output stream failed without one.
  HRESULT GetLastError() const noexcept;

 private:
  PrintStreamBuffer m_buffer;  // declared first: outlives the stream that writes into it
  std::ostream m_stream;
};
