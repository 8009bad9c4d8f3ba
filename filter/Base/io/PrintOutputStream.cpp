#include "io/PrintOutputStream.h"

PrintOutputStream::PrintOutputStream(IPrintWriteStream* pWriteStream)
    : m_buffer(pWriteStream), m_stream(&m_buffer) {}

PrintOutputStream::~PrintOutputStream() = default;

bool PrintOutputStream::Flush() {
  m_stream.flush();
  return SUCCEEDED(m_buffer.GetLastError()) && !m_stream.bad();
}

HRESULT PrintOutputStream::GetLastError() const noexcept {
  HRESULT hr = m_buffer.GetLastError();
  if (FAILED(hr)) return hr;
  return m_stream.bad() ? E_FAIL : S_OK;
}
