#include "xps/printschema/ScopeTicketProvider.h"

#include "com/combase.h"
#include "io/PrintReadStreamToIStream.h"
#include "io/PrintReadStreamToSequentialStream.h"
#include "oleaut/scoped_bstr.h"
#include "oleaut/scoped_variant.h"
#include "win32/usertoken.h"
#include "win32/winbase.h"
#include "xml/XmlUtility.h"

namespace {

// Puts the calling thread back under its own token on every way out of the scope.
class ThreadTokenRestorer {
 public:
  ThreadTokenRestorer() = default;
  ThreadTokenRestorer(const ThreadTokenRestorer&) = delete;
  ThreadTokenRestorer& operator=(const ThreadTokenRestorer&) = delete;
  ~ThreadTokenRestorer() { SetThreadToken(nullptr, nullptr); }
};

HRESULT CreateTicketDocument(IXMLDOMDocument2** ppTicket) {
  HRESULT hr = CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument2,
                                reinterpret_cast<void**>(ppTicket));
  if (FAILED(hr)) return hr;
  hr = XmlUtility::ProhibitDtd(*ppTicket);
  if (FAILED(hr)) {
    (*ppTicket)->Release();
    *ppTicket = nullptr;
  }
  return hr;
}

// Loads synchronously from a stream object; a document that does not parse gives E_FAIL.
HRESULT LoadFrom(IXMLDOMDocument2* pTicket, IUnknown* pSource) {
  HRESULT hr = pTicket->put_async(VARIANT_FALSE);
  if (FAILED(hr)) return hr;
  ScopedVariant source(pSource);
  VARIANT_BOOL parsed = VARIANT_FALSE;
  hr = pTicket->load(source.Get(), &parsed);
  if (FAILED(hr)) return hr;
  return parsed == VARIANT_TRUE ? S_OK : E_FAIL;
}

const HANDLE kNoUserToken = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

}  // namespace

ScopeTicketProvider::ScopeTicketProvider() : m_hUserToken(kNoUserToken) {}

ScopeTicketProvider::~ScopeTicketProvider() { Close(); }

HRESULT ScopeTicketProvider::Open(IPrintReadStream* pDefaultTicket, BSTR printerName, HANDLE userToken) {
  // The arguments are checked before anything changes.
  if (!pDefaultTicket) return E_POINTER;
  if (SysStringLen(printerName) == 0) return E_INVALIDARG;
  m_hUserToken = userToken;
  Close();

  if (!SetThreadToken(nullptr, m_hUserToken)) {
    const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    return FAILED(hr) ? hr : E_FAIL;
  }
  ThreadTokenRestorer restorer;
  HPTPROVIDER hProvider = nullptr;
  HRESULT hr = PTOpenProvider(printerName, 1, &hProvider);
  if (FAILED(hr)) return hr;
  m_hProvider = hProvider;

  ComPtr<IStream> pStream;
  pStream.Attach(new PrintReadStreamToIStream(pDefaultTicket));
  return ReplaceBaseTicket(pStream.Get());
}

HRESULT ScopeTicketProvider::Close() {
  if (!m_hProvider) return S_OK;
  const HRESULT hr = PTCloseProvider(m_hProvider);
  m_hProvider = nullptr;
  return hr;
}

HRESULT ScopeTicketProvider::UpdateForPart(IUnknown* pPart) {
  if (!pPart) return E_POINTER;
  TicketScope scope;
  ComPtr<IPartPrintTicket> pPartTicket;
  HRESULT hr;
  ComPtr<IFixedDocumentSequence> pSequence;
  ComPtr<IFixedDocument> pDocument;
  ComPtr<IFixedPage> pPage;
  if (SUCCEEDED(pPart->QueryInterface(IID_PPV_ARGS(pSequence.Receive()))) && pSequence) {
    scope = Job;
    hr = pSequence->GetPrintTicket(pPartTicket.Receive());
  } else if (SUCCEEDED(pPart->QueryInterface(IID_PPV_ARGS(pDocument.Receive()))) && pDocument) {
    scope = Document;
    hr = pDocument->GetPrintTicket(pPartTicket.Receive());
  } else if (SUCCEEDED(pPart->QueryInterface(IID_PPV_ARGS(pPage.Receive()))) && pPage) {
    scope = Page;
    hr = pPage->GetPrintTicket(pPartTicket.Receive());
  } else {
    return E_FAIL;
  }

  // A part without a ticket of its own (also one that answers success with no ticket) takes
  // a copy of its wider scope's.
  if (hr == HRESULT_FROM_WIN32(ERROR_NOT_FOUND) || (SUCCEEDED(hr) && !pPartTicket)) {
    DropScopeTickets(scope);
    return EnsureScopeTickets(scope);
  }
  if (FAILED(hr)) return hr;
  return StorePartTicket(scope, pPartTicket.Get());
}

IXMLDOMDocument2* ScopeTicketProvider::FindScopeTicket(TicketScope scope) {
  IXMLDOMDocument2* pTicket = nullptr;
  return SUCCEEDED(GetScopeTicket(scope, &pTicket)) ? pTicket : nullptr;
}

HRESULT ScopeTicketProvider::GetScopeTicket(TicketScope scope, IXMLDOMDocument2** ppTicket) {
  if (!ppTicket) return E_POINTER;
  *ppTicket = nullptr;
  const HRESULT hr = EnsureScopeTickets(scope);
  if (FAILED(hr)) return hr;
  IXMLDOMDocument2* pTicket;
  switch (scope) {
    case Page:
      pTicket = m_pPageTicket.Get();
      break;
    case Document:
      pTicket = m_pDocumentTicket.Get();
      break;
    case Job:
      pTicket = m_pJobTicket.Get();
      break;
    default:
      return E_FAIL;
  }
  if (!pTicket) return E_FAIL;
  *ppTicket = pTicket;
  return S_OK;
}

HRESULT ScopeTicketProvider::CopyTicket(IXMLDOMDocument2* pSource, IXMLDOMDocument2** ppCopy) {
  if (!ppCopy) return E_POINTER;
  *ppCopy = nullptr;
  if (!pSource) return E_POINTER;
  // The source's XML as text, parsed into a new document: every MSXML offers both. (A
  // document's own IStream is not offered by every implementation of it.)
  ScopedBstr xml;
  HRESULT hr = pSource->get_xml(xml.Receive());
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMDocument2> pCopy;
  hr = CreateTicketDocument(pCopy.Receive());
  if (FAILED(hr)) return hr;
  hr = pCopy->put_async(VARIANT_FALSE);
  if (FAILED(hr)) return hr;
  VARIANT_BOOL parsed = VARIANT_FALSE;
  hr = pCopy->loadXML(xml.Get(), &parsed);
  if (FAILED(hr)) return hr;
  if (parsed != VARIANT_TRUE) return E_FAIL;
  *ppCopy = pCopy.Detach();
  return S_OK;
}

HRESULT ScopeTicketProvider::LoadTicket(IStream* pStream, IXMLDOMDocument2** ppTicket) {
  if (!pStream || !ppTicket) return E_POINTER;
  *ppTicket = nullptr;
  ComPtr<IXMLDOMDocument2> pTicket;
  HRESULT hr = CreateTicketDocument(pTicket.Receive());
  if (FAILED(hr)) return hr;
  LARGE_INTEGER start{};
  hr = pStream->Seek(start, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  hr = LoadFrom(pTicket.Get(), pStream);
  if (FAILED(hr)) return hr;
  *ppTicket = pTicket.Detach();
  return S_OK;
}

HRESULT ScopeTicketProvider::StorePartTicket(TicketScope scope, IPartPrintTicket* pPartTicket) {
  if (!pPartTicket) return E_POINTER;
  ComPtr<IXMLDOMDocument2>* pSlot;
  switch (scope) {
    case Job:
      pSlot = &m_pJobTicket;
      break;
    case Document:
      pSlot = &m_pDocumentTicket;
      break;
    case Page:
      pSlot = &m_pPageTicket;
      break;
    default:
      return E_FAIL;
  }
  ComPtr<IXMLDOMDocument2> pTicket;
  HRESULT hr = CreateTicketDocument(pTicket.Receive());
  if (FAILED(hr)) return hr;
  ComPtr<IPrintReadStream> pReadStream;
  hr = pPartTicket->GetStream(pReadStream.Receive());
  if (FAILED(hr)) return hr;
  if (!pReadStream) return E_POINTER;
  ComPtr<ISequentialStream> pSource;
  pSource.Attach(new PrintReadStreamToSequentialStream(pReadStream.Get()));
  hr = LoadFrom(pTicket.Get(), pSource.Get());
  // A ticket that does not parse leaves the scope's earlier ticket in place.
  if (FAILED(hr)) return hr;
  *pSlot = pTicket;
  return S_OK;
}

void ScopeTicketProvider::DropScopeTickets(TicketScope scope) {
  if (scope >= Page) m_pPageTicket.Reset();
  if (scope >= Document) m_pDocumentTicket.Reset();
  if (scope >= Job) m_pJobTicket.Reset();
}

HRESULT ScopeTicketProvider::EnsureScopeTickets(TicketScope scope) {
  if (!m_pBaseTicket) return E_PENDING;
  HRESULT hr = S_OK;
  if (scope <= Job && !m_pJobTicket) hr = CopyTicket(m_pBaseTicket.Get(), m_pJobTicket.Receive());
  if (SUCCEEDED(hr) && scope <= Document && !m_pDocumentTicket) {
    hr = CopyTicket(m_pJobTicket.Get(), m_pDocumentTicket.Receive());
  }
  if (SUCCEEDED(hr) && scope == Page && !m_pPageTicket) hr = CopyTicket(m_pDocumentTicket.Get(), m_pPageTicket.Receive());
  return FAILED(hr) ? hr : S_OK;
}

HRESULT ScopeTicketProvider::ReplaceBaseTicket(IStream* pStream) {
  m_pBaseTicket.Reset();
  m_pJobTicket.Reset();
  m_pDocumentTicket.Reset();
  m_pPageTicket.Reset();
  if (!pStream) return E_POINTER;
  return LoadTicket(pStream, m_pBaseTicket.Receive());
}
