#include "io/PrintReadStreamToIStream.h"

#include "com/combase.h"
#include "logging/ThrowHelpers.h"

PrintReadStreamToIStream::PrintReadStreamToIStream(IPrintReadStream* pReadStream) : m_pReadStream(pReadStream) {
  if (!pReadStream) THROW_HRESULT(E_POINTER);
  THROW_IF_FAILED(CoFileTimeNow(&m_mtime));
  THROW_IF_FAILED(CoFileTimeNow(&m_ctime));
  THROW_IF_FAILED(CoFileTimeNow(&m_atime));
}

HRESULT STDMETHODCALLTYPE PrintReadStreamToIStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (!pv || !pcbRead) return E_POINTER;
  HRESULT hr = CoFileTimeNow(&m_atime);
  if (FAILED(hr)) return hr;
  if (cb == 0) return S_OK;
  BOOL bEndOfFile = FALSE;
  return m_pReadStream->ReadBytes(pv, cb, pcbRead, &bEndOfFile);
}

HRESULT STDMETHODCALLTYPE PrintReadStreamToIStream::Write(const void*, ULONG, ULONG*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE PrintReadStreamToIStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                                                         ULARGE_INTEGER* plibNewPosition) {
  ULONGLONG position = 0;
  HRESULT hr = m_pReadStream->Seek(dlibMove.QuadPart, dwOrigin, &position);
  if (SUCCEEDED(hr) && plibNewPosition) plibNewPosition->QuadPart = position;
  return hr;
}

HRESULT STDMETHODCALLTYPE PrintReadStreamToIStream::SetSize(ULARGE_INTEGER) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE PrintReadStreamToIStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                                           ULARGE_INTEGER*) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE PrintReadStreamToIStream::Commit(DWORD) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE PrintReadStreamToIStream::Revert() { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE PrintReadStreamToIStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE PrintReadStreamToIStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE PrintReadStreamToIStream::Stat(STATSTG* pstatstg, DWORD grfStatFlag) {
  if (!pstatstg) return E_POINTER;
  ULONGLONG cbSize = m_cbSize;
  if (cbSize == 0) {
    ULONGLONG position = 0;
    HRESULT hr = m_pReadStream->Seek(0, STREAM_SEEK_CUR, &position);
    if (FAILED(hr)) return hr;
    hr = m_pReadStream->Seek(0, STREAM_SEEK_END, &cbSize);
    if (FAILED(hr)) return hr;
    ULONGLONG restored = 0;
    hr = m_pReadStream->Seek(static_cast<LONGLONG>(position), STREAM_SEEK_SET, &restored);
    if (FAILED(hr)) return hr;
    m_cbSize = cbSize;
  }
  return FillStat(pstatstg, grfStatFlag, L"PrintReadStream", cbSize, m_mtime, m_ctime, m_atime);
}

HRESULT STDMETHODCALLTYPE PrintReadStreamToIStream::Clone(IStream**) { return E_NOTIMPL; }
