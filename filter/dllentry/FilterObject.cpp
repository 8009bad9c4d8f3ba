#include "dllentry/FilterObject.h"

HRESULT CreateFilterObject(IUnknown** ppFilter) {
  if (!ppFilter) return E_POINTER;
  *ppFilter = nullptr;
  // Awaiting the filter class: until RenderFilter exists, the factory makes no object.
  return E_NOTIMPL;
}
