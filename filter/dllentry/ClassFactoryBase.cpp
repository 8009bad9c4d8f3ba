#include "dllentry/ClassFactoryBase.h"

#include "win32/winbase.h"

HRESULT ClassFactoryBase::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
    *ppvObject = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

ULONG ClassFactoryBase::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

ULONG ClassFactoryBase::Release() {
  const LONG cRef = InterlockedDecrement(&m_cRef);
  if (cRef == 0) delete this;
  return static_cast<ULONG>(cRef);
}
