#include "io/PrintWriteStreamToIStream.h"

#include "com/combase.h"
#include "logging/ThrowHelpers.h"

PrintWriteStreamToIStream::PrintWriteStreamToIStream(IPrintWriteStream* pWriteStream)
    : m_pWriteStream(pWriteStream) {
  if (!pWriteStream) THROW_HRESULT(E_POINTER);
  THROW_IF_FAILED(CoFileTimeNow(&m_mtime));
  THROW_IF_FAILED(CoFileTimeNow(&m_ctime));
  THROW_IF_FAILED(CoFileTimeNow(&m_atime));
}

HRESULT STDMETHODCALLTYPE PrintWriteStreamToIStream::Read(void*, ULONG, ULONG*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE PrintWriteStreamToIStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (!pv || !pcbWritten) return E_POINTER;
  HRESULT hr = CoFileTimeNow(&m_atime);
  if (FAILED(hr)) return hr;
  if (cb == 0) return S_OK;
  hr = m_pWriteStream->WriteBytes(pv, cb, pcbWritten);
  if (SUCCEEDED(hr)) m_cbWritten += *pcbWritten;
  if (m_pCopy) {
    try {
      if (SUCCEEDED(hr)) m_pCopy->append(static_cast<const char*>(pv), *pcbWritten < cb ? *pcbWritten : cb);
    } catch (...) {
      m_pCopy->clear();
      m_pCopy = nullptr;
    }
  }
  return hr;
}

HRESULT STDMETHODCALLTYPE PrintWriteStreamToIStream::Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE PrintWriteStreamToIStream::SetSize(ULARGE_INTEGER) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE PrintWriteStreamToIStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                                            ULARGE_INTEGER*) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE PrintWriteStreamToIStream::Commit(DWORD) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE PrintWriteStreamToIStream::Revert() { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE PrintWriteStreamToIStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE PrintWriteStreamToIStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE PrintWriteStreamToIStream::Stat(STATSTG* pstatstg, DWORD grfStatFlag) {
  if (!pstatstg) return E_POINTER;
  return FillStat(pstatstg, grfStatFlag, L"PrintWriteStream", m_cbWritten, m_mtime, m_ctime, m_atime);
}

HRESULT STDMETHODCALLTYPE PrintWriteStreamToIStream::Clone(IStream**) { return E_NOTIMPL; }
