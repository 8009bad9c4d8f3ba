#include "io/PrintStreamToIStreamBase.h"

#include <cwchar>

#include "com/combase.h"

HRESULT STDMETHODCALLTYPE PrintStreamToIStreamBase::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IStream)) {
    *ppvObject = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE PrintStreamToIStreamBase::AddRef() { return m_cRef.fetch_add(1) + 1; }

ULONG STDMETHODCALLTYPE PrintStreamToIStreamBase::Release() {
  ULONG cRef = m_cRef.fetch_sub(1) - 1;
  if (cRef == 0) delete this;
  return cRef;
}

HRESULT PrintStreamToIStreamBase::FillStat(STATSTG* pStatstg, DWORD grfStatFlag, const wchar_t* pName,
                                           ULONGLONG cbSize, const FILETIME& mtime, const FILETIME& ctime,
                                           const FILETIME& atime) {
  HRESULT hr = S_OK;
  pStatstg->pwcsName = nullptr;
  if (grfStatFlag == STATFLAG_DEFAULT) {
    const size_t cbName = (std::wcslen(pName) + 1) * sizeof(wchar_t);
    auto* pCopy = static_cast<wchar_t*>(CoTaskMemAlloc(cbName));
    if (pCopy) {
      std::wmemcpy(pCopy, pName, cbName / sizeof(wchar_t));
      pStatstg->pwcsName = pCopy;
    } else {
      hr = E_OUTOFMEMORY;
    }
  }
  pStatstg->type = STGTY_STREAM;
  pStatstg->cbSize.QuadPart = cbSize;
  pStatstg->mtime = mtime;
  pStatstg->ctime = ctime;
  pStatstg->atime = atime;
  pStatstg->grfMode = 0x20;           // STGM_SHARE_DENY_WRITE
  pStatstg->grfLocksSupported = 1;    // LOCK_WRITE
  pStatstg->clsid = CLSID_NULL;
  pStatstg->grfStateBits = 0;
  pStatstg->reserved = 0;
  return hr;
}
