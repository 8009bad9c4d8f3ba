#include "xml/XmlUtility.h"

#include "com/combase.h"
#include "logging/CAtlException.h"
#include "logging/ThrowHelpers.h"
#include "oleaut/scoped_bstr.h"

ComPtr<IXMLDOMDocument2> XmlUtility::CreateDocument() {
  ComPtr<IXMLDOMDocument2> pDOMDocument;
  THROW_IF_FAILED(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                                   pDOMDocument.ReceiveVoid()));
  THROW_IF_FAILED(ProhibitDtd(pDOMDocument.Get()));
  THROW_IF_FAILED(pDOMDocument->put_async(VARIANT_FALSE));
  return pDOMDocument;
}

HRESULT XmlUtility::ProhibitDtd(IXMLDOMDocument2* pDocument) noexcept {
  if (!pDocument) return E_POINTER;
  ScopedBstr prohibitDtd(L"ProhibitDTD");
  ScopedBstr resolveExternals(L"ResolveExternals");
  if (!prohibitDtd.Get() || !resolveExternals.Get()) return E_OUTOFMEMORY;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BOOL;
  value.boolVal = VARIANT_TRUE;
  HRESULT hr = pDocument->setProperty(prohibitDtd, value);
  if (FAILED(hr)) return hr;
  value.boolVal = VARIANT_FALSE;
  return pDocument->setProperty(resolveExternals, value);
}

ComPtr<IXMLDOMDocument2> XmlUtility::LoadFromText(const wchar_t* pText) {
  ComPtr<IXMLDOMDocument2> pDOMDocument = CreateDocument();

  ScopedBstr text(pText);
  if (pText && !text.Get()) AtlThrow(E_OUTOFMEMORY);
  VARIANT_BOOL isSuccessful = VARIANT_FALSE;
  THROW_IF_FAILED(pDOMDocument->loadXML(text, &isSuccessful));
  if (isSuccessful != VARIANT_TRUE) THROW_HRESULT(E_FAIL);
  return pDOMDocument;
}
