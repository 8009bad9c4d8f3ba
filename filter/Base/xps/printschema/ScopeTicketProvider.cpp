#include "xps/printschema/ScopeTicketProvider.h"

#include "com/combase.h"
#include "io/PrintReadStreamToIStream.h"
#include "io/PrintReadStreamToSequentialStream.h"
#include "oleaut/scoped_bstr.h"
#include "oleaut/scoped_variant.h"
#include "win32/usertoken.h"
#include "win32/winbase.h"
#include "xml/XmlUtility.h"
#include "xps/printschema/TicketSchemaHandler.h"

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
  if (!SlotOf(scope)) return E_FAIL;
  ComPtr<IXMLDOMDocument2> pTicket;
  HRESULT hr = CreateTicketDocument(pTicket.Receive());
  if (FAILED(hr)) return hr;
  ComPtr<IPrintReadStream> pReadStream;
  hr = pPartTicket->GetStream(pReadStream.Receive());
  if (FAILED(hr)) return hr;
  if (!pReadStream) return E_POINTER;
  auto* pAdapter = new PrintReadStreamToSequentialStream(pReadStream.Get());
  ComPtr<ISequentialStream> pSource;
  pSource.Attach(pAdapter);
  std::string bytes;
  pAdapter->KeepBytes(&bytes, MaxKeptTicketBytes);
  hr = LoadFrom(pTicket.Get(), pSource.Get());
  // A ticket that does not parse leaves the scope's earlier ticket in place.
  if (FAILED(hr)) return hr;
  if (!pAdapter->KeptWhole()) bytes.clear();
  SetSlot(scope, std::move(pTicket), true, std::move(bytes));
  return S_OK;
}

void ScopeTicketProvider::DropScopeTickets(TicketScope scope) {
  if (scope >= Page) SetSlot(Page, nullptr, false, {});
  if (scope >= Document) SetSlot(Document, nullptr, false, {});
  if (scope >= Job) SetSlot(Job, nullptr, false, {});
}

HRESULT ScopeTicketProvider::EnsureScopeTickets(TicketScope scope) {
  if (!m_pBaseTicket) return E_PENDING;
  HRESULT hr = S_OK;
  // Each missing scope from the next wider one, widest first.
  IXMLDOMDocument2* pWider = m_pBaseTicket.Get();
  for (TicketScope each : {Job, Document, Page}) {
    if (each < scope || (each == Page && scope != Page)) break;
    ComPtr<IXMLDOMDocument2>* pSlot = SlotOf(each);
    if (!*pSlot) {
      ComPtr<IXMLDOMDocument2> pCopy;
      hr = CopyTicket(pWider, pCopy.Receive());
      if (FAILED(hr)) break;
      SetSlot(each, std::move(pCopy), false, {});
    }
    pWider = pSlot->Get();
  }
  return FAILED(hr) ? hr : S_OK;
}

ComPtr<IXMLDOMDocument2>* ScopeTicketProvider::SlotOf(TicketScope scope) noexcept {
  switch (scope) {
    case Page:
      return &m_pPageTicket;
    case Document:
      return &m_pDocumentTicket;
    case Job:
      return &m_pJobTicket;
  }
  return nullptr;
}

void ScopeTicketProvider::SetSlot(TicketScope scope, ComPtr<IXMLDOMDocument2> pTicket, bool own,
                                  std::string ownBytes) {
  ComPtr<IXMLDOMDocument2>* pSlot = SlotOf(scope);
  if (!pSlot) return;
  if (!*pSlot && !pTicket) return;
  *pSlot = std::move(pTicket);
  m_own[scope] = own;
  m_ownBytes[scope] = std::move(ownBytes);
  m_generations[scope] = ++m_lastGeneration;
}

std::uint64_t ScopeTicketProvider::GetTicketGeneration(TicketScope scope) const noexcept {
  return scope >= Page && scope <= Job ? m_generations[scope] : 0;
}

bool ScopeTicketProvider::HoldsTicket(TicketScope scope, IXMLDOMDocument2* pTicket) const noexcept {
  switch (scope) {
    case Page:
      return pTicket && m_pPageTicket.Get() == pTicket;
    case Document:
      return pTicket && m_pDocumentTicket.Get() == pTicket;
    case Job:
      return pTicket && m_pJobTicket.Get() == pTicket;
  }
  return false;
}

bool ScopeTicketProvider::HoldsOwnTicket(TicketScope scope, IXMLDOMDocument2* pTicket) const noexcept {
  return HoldsTicket(scope, pTicket) && m_own[scope];
}

const std::string* ScopeTicketProvider::GetOwnTicketBytes(TicketScope scope) const noexcept {
  if (scope < Page || scope > Job || !m_own[scope] || m_ownBytes[scope].empty()) return nullptr;
  return &m_ownBytes[scope];
}

std::shared_ptr<TicketSchemaHandler> ScopeTicketProvider::GetScopeHandler(TicketScope scope, IXMLDOMDocument2* pTicket) {
  // Documents of others may change between calls: a handler of its own each time.
  if (scope < Page || scope > Job || !HoldsTicket(scope, pTicket)) return std::make_shared<TicketSchemaHandler>(pTicket);
  if (pTicket && m_handlers[scope] && m_handlerTickets[scope].Get() == pTicket) {
    // What every construction does to the module's prefixes, as if it were made again.
    PrintSchemaHandler::ApplyModulePrefixDefaults();
    return m_handlers[scope];
  }
  auto pHandler = std::make_shared<TicketSchemaHandler>(pTicket);
  m_handlers[scope] = pHandler;
  m_handlerTickets[scope] = pTicket;
  return pHandler;
}

HRESULT ScopeTicketProvider::ReplaceBaseTicket(IStream* pStream) {
  m_pBaseTicket.Reset();
  SetSlot(Job, nullptr, false, {});
  SetSlot(Document, nullptr, false, {});
  SetSlot(Page, nullptr, false, {});
  if (!pStream) return E_POINTER;
  return LoadTicket(pStream, m_pBaseTicket.Receive());
}
