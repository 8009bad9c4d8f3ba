/*
 * Initialises, clears and copies variants, and compares the strings they may carry. The type tag
 * decides ownership: a string is freed or duplicated, an interface pointer released or given
 * another reference, and other values are handled as plain bits. Clearing ends in initialisation,
 * so a cleared variant can be cleared again harmlessly.
 */
#include <cwctype>

#include "oleaut/oleauto.h"

extern "C" void VariantInit(VARIANT* pvarg) {
  if (!pvarg) return;
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
  pvarg->llVal = 0;
}

extern "C" HRESULT VariantClear(VARIANT* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  if (!(pvarg->vt & VT_BYREF)) {  // a by-reference value owns nothing
    switch (pvarg->vt) {
      case VT_BSTR:
        SysFreeString(pvarg->bstrVal);
        break;
      case VT_UNKNOWN:
      case VT_DISPATCH:
        if (pvarg->punkVal) pvarg->punkVal->Release();
        break;
      default:
        break;
    }
  }
  VariantInit(pvarg);
  return S_OK;
}

extern "C" HRESULT VariantCopy(VARIANT* pvargDest, const VARIANT* pvargSrc) {
  if (!pvargDest || !pvargSrc) return E_INVALIDARG;
  if (pvargDest == pvargSrc) return S_OK;
  // The bitwise copy is complete for plain and by-reference values; the switch below only replaces
  // or adds a reference to what the copy must own. Running out of memory returns before the
  // destination is touched.
  VARIANT copy = *pvargSrc;
  if (!(pvargSrc->vt & VT_BYREF)) {
    switch (pvargSrc->vt) {
      case VT_BSTR:
        if (pvargSrc->bstrVal) {
          copy.bstrVal = SysAllocStringLen(pvargSrc->bstrVal, SysStringLen(pvargSrc->bstrVal));
          if (!copy.bstrVal) return E_OUTOFMEMORY;
        }
        break;
      case VT_UNKNOWN:
      case VT_DISPATCH:
        if (copy.punkVal) copy.punkVal->AddRef();
        break;
      default:
        break;
    }
  }
  VariantClear(pvargDest);  // the source may live inside the destination's object: copy first
  *pvargDest = copy;
  return S_OK;
}

// Compares character values, not locale order, and treats null as empty. When the common part
// matches, the shorter string is less: "ab" against "abc" compares two characters, then gives
// VARCMP_LT.
extern "C" HRESULT VarBstrCmp(BSTR bstrLeft, BSTR bstrRight, LCID /*lcid*/, ULONG dwFlags) {
  if (dwFlags & ~static_cast<ULONG>(NORM_IGNORECASE)) return E_INVALIDARG;
  const bool ignoreCase = (dwFlags & NORM_IGNORECASE) != 0;
  const UINT leftLength = SysStringLen(bstrLeft);
  const UINT rightLength = SysStringLen(bstrRight);
  const UINT common = leftLength < rightLength ? leftLength : rightLength;
  for (UINT i = 0; i < common; ++i) {
    auto l = static_cast<std::uint32_t>(bstrLeft[i]);
    auto r = static_cast<std::uint32_t>(bstrRight[i]);
    if (ignoreCase) {
      l = static_cast<std::uint32_t>(std::towlower(static_cast<wint_t>(l)));
      r = static_cast<std::uint32_t>(std::towlower(static_cast<wint_t>(r)));
    }
    if (l != r) return l < r ? VARCMP_LT : VARCMP_GT;
  }
  if (leftLength == rightLength) return VARCMP_EQ;
  return leftLength < rightLength ? VARCMP_LT : VARCMP_GT;
}
