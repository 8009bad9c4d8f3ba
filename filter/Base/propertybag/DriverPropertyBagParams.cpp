#include "propertybag/DriverPropertyBagParams.h"

#include "logging/CAtlException.h"
#include "oleaut/scoped_bstr.h"

DriverPropertyBagParams::DriverPropertyBagParams(IPrintPipelinePropertyBag* pPipelinePropertyBag) {
  VariantInit(&m_driverPropertyBagVariant);
  if (!pPipelinePropertyBag) return;
  if (FAILED(pPipelinePropertyBag->GetProperty(L"DriverPropertyBag", &m_driverPropertyBagVariant))) {
    VariantInit(&m_driverPropertyBagVariant);  // a failed call may have left anything there
    return;
  }
  // Only an object can be the bag; any other value (a text, a number) leaves the holder empty
  // instead of being taken for an interface pointer.
  const VARTYPE type = m_driverPropertyBagVariant.vt;
  if ((type != VT_UNKNOWN && type != VT_DISPATCH) || !m_driverPropertyBagVariant.punkVal) return;
  IPrinterPropertyBag* pBag = nullptr;
  if (SUCCEEDED(m_driverPropertyBagVariant.punkVal->QueryInterface(IID_PPV_ARGS(&pBag))) && pBag) {
    m_pDriverPropertyBag.Attach(pBag);
  }
}

DriverPropertyBagParams::~DriverPropertyBagParams() {
  m_pDriverPropertyBag.Reset();
  VariantClear(&m_driverPropertyBagVariant);
}

HRESULT DriverPropertyBagParams::GetString(LPCWSTR key, BSTR* pValue) const {
  if (!m_pDriverPropertyBag) return E_FAIL;
  // The bag takes its key as a system string and may read its length prefix.
  ScopedBstr name(key);
  if (!name.Get()) return E_OUTOFMEMORY;
  return m_pDriverPropertyBag->GetString(name.Get(), pValue);
}

BSTR DriverPropertyBagParams::GetPlatform() const {
  ScopedBstr platform;
  if (FAILED(GetString(L"VP_Platform", platform.Receive()))) platform.Reset();
  if (!platform.Get()) {
    platform.Reset(SysAllocString(L""));
    if (!platform.Get()) AtlThrow(E_OUTOFMEMORY);
  }
  return platform.Release();
}
