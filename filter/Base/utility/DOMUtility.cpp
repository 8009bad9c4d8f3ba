#include "utility/DOMUtility.h"

#include "com/combase.h"
#include "io/PrintReadStreamToIStream.h"
#include "io/PrintWriteStreamToIStream.h"
#include "logging/ThrowHelpers.h"
#include "oleaut/scoped_variant.h"
#include "xml/XmlUtility.h"

ComPtr<IXMLDOMDocument2> DOMUtility::LoadFromStream(IPrintReadStream* pReader) {
  THROW_IF_NULL(pReader, "pReader is null.");

  // The adapter is made first: if it cannot be, no document exists yet.
  ComPtr<IStream> pAdapter;
  pAdapter.Attach(new PrintReadStreamToIStream(pReader));

  ComPtr<IXMLDOMDocument2> pDOMDocument;
  THROW_IF_FAILED(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument2,
                                   pDOMDocument.ReceiveVoid()));
  THROW_IF_FAILED(XmlUtility::ProhibitDtd(pDOMDocument.Get()));
  THROW_IF_FAILED(pDOMDocument->put_async(VARIANT_FALSE));

  ScopedVariant source(static_cast<IUnknown*>(pAdapter.Get()));
  VARIANT_BOOL isSuccessful = VARIANT_FALSE;
  THROW_IF_FAILED(pDOMDocument->load(source.Get(), &isSuccessful));
  if (isSuccessful != VARIANT_TRUE) THROW_HRESULT(E_FAIL);
  return pDOMDocument;
}

void DOMUtility::SaveToStream(IXMLDOMDocument2* pDOMDocument, IPrintWriteStream* pWriter) {
  SaveToStream(pDOMDocument, pWriter, nullptr);
}

void DOMUtility::SaveToStream(IXMLDOMDocument2* pDOMDocument, IPrintWriteStream* pWriter, std::string* pCopy) {
  THROW_IF_NULL(pDOMDocument, "pDOMDocument is null.");
  THROW_IF_NULL(pWriter, "pWriter is null.");

  auto* pWriteAdapter = new PrintWriteStreamToIStream(pWriter);
  ComPtr<IStream> pAdapter;
  pAdapter.Attach(pWriteAdapter);
  pWriteAdapter->KeepCopy(pCopy);

  ScopedVariant destination(static_cast<IUnknown*>(pAdapter.Get()));
  THROW_IF_FAILED(pDOMDocument->save(destination.Get()));
}
