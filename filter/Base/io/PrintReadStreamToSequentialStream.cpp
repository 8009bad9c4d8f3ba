#include "io/PrintReadStreamToSequentialStream.h"

PrintReadStreamToSequentialStream::PrintReadStreamToSequentialStream(IPrintReadStream* pReadStream)
    : m_pReadStream(pReadStream) {}

HRESULT STDMETHODCALLTYPE PrintReadStreamToSequentialStream::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  if (IsEqualIID(riid, IID_ISequentialStream) || IsEqualIID(riid, IID_IUnknown)) {
    *ppvObject = static_cast<ISequentialStream*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE PrintReadStreamToSequentialStream::AddRef() { return m_cRef.fetch_add(1) + 1; }

ULONG STDMETHODCALLTYPE PrintReadStreamToSequentialStream::Release() {
  ULONG cRef = m_cRef.fetch_sub(1) - 1;
  if (cRef == 0) delete this;
  return cRef;
}

HRESULT STDMETHODCALLTYPE PrintReadStreamToSequentialStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (!pcbRead) return E_INVALIDARG;
  *pcbRead = 0;
  // Nothing may be written through a null buffer, whatever the count.
  if (!pv) return E_POINTER;
  if (!m_pReadStream) return E_UNEXPECTED;

  HRESULT hr = S_OK;
  auto* pBuffer = static_cast<BYTE*>(pv);
  ULONG emptyDeliveries = 0;
  while (!m_bEndOfStream && *pcbRead < cb) {
    const ULONG cbRequested = cb - *pcbRead;
    ULONG cbDelivered = 0;
    BOOL bEndOfFile = FALSE;
    hr = m_pReadStream->ReadBytes(pBuffer + *pcbRead, cbRequested, &cbDelivered, &bEndOfFile);
    if (FAILED(hr)) return hr;
    // More than was asked for means the stream wrote past the buffer's end: stop here.
    if (cbDelivered > cbRequested) return E_UNEXPECTED;
    if (bEndOfFile) m_bEndOfStream = TRUE;
    *pcbRead += cbDelivered;
    // Nothing, and no end: ask again, but a stream that never says it ended nor delivers would
    // keep this loop going forever.
    emptyDeliveries = (cbDelivered == 0 && !bEndOfFile) ? emptyDeliveries + 1 : 0;
    if (emptyDeliveries == MaxEmptyDeliveries) return STG_E_READFAULT;
  }
  if (m_pKept) {
    if (m_pKept->size() + *pcbRead > m_keepLimit) {
      m_pKept->clear();
      m_pKept = nullptr;
    } else {
      try {
        m_pKept->append(static_cast<const char*>(pv), *pcbRead);
      } catch (...) {
        m_pKept->clear();
        m_pKept = nullptr;
      }
    }
  }
  if (m_bEndOfStream && *pcbRead < cb) return S_FALSE;
  return hr;
}

void PrintReadStreamToSequentialStream::KeepBytes(std::string* pBytes, std::size_t limit) noexcept {
  m_pKept = pBytes;
  m_keepLimit = limit;
}

HRESULT STDMETHODCALLTYPE PrintReadStreamToSequentialStream::Write(const void*, ULONG, ULONG*) {
  return E_NOTIMPL;
}
