#include "dllentry/FilterClassFactory.h"

#include "dllentry/FilterObject.h"
#include "dllentry/ModuleObjectCount.h"
#include "dllentry/TraceGuids.h"
#include "logging/ThrowHelpers.h"
#include "logging/TraceProvider.h"
#include "win32/winbase.h"

FilterClassFactory::FilterClassFactory() noexcept { ModuleObjectCount::Increment(); }

FilterClassFactory::~FilterClassFactory() { ModuleObjectCount::Decrement(); }

HRESULT FilterClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) {
  if (pUnkOuter) {
    // COM's rule: every failure leaves a given output null.
    if (ppvObject) *ppvObject = nullptr;
    TraceProvider::WriteFailureEvent(CLASS_E_NOAGGREGATION, __FILE__, __LINE__, L"");
    return CLASS_E_NOAGGREGATION;
  }
  if (!ppvObject) {
    TraceProvider::WriteFailureEvent(E_POINTER, __FILE__, __LINE__, L"");
    return E_POINTER;
  }
  *ppvObject = nullptr;
  TraceProvider::WriteFlowEvent(DllEntryMessageGuid, FlowCreateInstance);

  IUnknown* pFilter = nullptr;
  HRESULT hr = S_OK;
  try {
    hr = CreateFilterObject(&pFilter);
  } catch (...) {
    // Construction failures only become their HRESULT; the raising check has traced them.
    return HresultFromCurrentException();
  }
  if (FAILED(hr) || !pFilter) {
    if (SUCCEEDED(hr)) hr = E_UNEXPECTED;  // no object is no success
    if (pFilter) pFilter->Release();
    TraceProvider::WriteFailureEvent(hr, __FILE__, __LINE__, L"");
    return hr;
  }

  hr = pFilter->QueryInterface(riid, ppvObject);
  if (FAILED(hr)) TraceProvider::WriteFailureEvent(hr, __FILE__, __LINE__, L"");
  pFilter->Release();
  return hr;
}

HRESULT FilterClassFactory::LockServer(BOOL fLock) {
  if (fLock) {
    if (InterlockedIncrement(&m_cLock) == 1) ModuleObjectCount::Increment();
  } else {
    if (InterlockedDecrement(&m_cLock) == 0) ModuleObjectCount::Decrement();
  }
  return S_OK;
}
