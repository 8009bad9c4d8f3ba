#include "dllentry/FilterObject.h"

#include "RenderFilter.h"

HRESULT CreateFilterObject(IUnknown** ppFilter) {
  if (!ppFilter) return E_POINTER;
  *ppFilter = nullptr;
  // The filter starts with the one reference handed to the caller.
  auto* pFilter = new RenderFilter();
  *ppFilter = static_cast<IPrintPipelineFilter*>(pFilter);
  return S_OK;
}
