/*
 * Pulls a job's parts and routes them to a derived class's handlers. RunOperation gets the reader
 * first, then opens the scope tickets from three pipeline properties, then fetches one part per
 * turn. DispatchPart learns a part's kind by asking for interfaces in a fixed order, and for
 * sequences, documents and pages it updates the tickets before the handler runs. Failures leave as
 * exceptions, which StartOperation in the base class turns into the job's HRESULT.
 */
#include "xps/filterpipeline/XpsDocumentProviderFilterBase.h"

#include <stdexcept>

#include "logging/ThrowHelpers.h"
#include "logging/TraceProvider.h"
#include "oleaut/scoped_variant.h"
#include "xps/printschema/ScopeTicketProvider.h"

namespace {

// The header lists these numbers beside FlowMessageGuid, so a change here has to be made there
// too.
enum FlowEvent : unsigned short {
  kLoopStart = 10,
  kXpsDocument = 11,
  kFixedDocumentSequence = 12,
  kFixedDocument = 13,
  kFixedPage = 14,
  kOtherPart = 15,
  kFinish = 16,
  kCancel = 17,
};

void Flow(FlowEvent number) { TraceProvider::WriteFlowEvent(XpsDocumentProviderFilterBase::FlowMessageGuid, number); }

// The object of a property that must hold one.
IUnknown* ObjectOf(const ScopedVariant& value) {
  // The type is tested before the union is read, since punkVal means an object only for these two
  // types. The pointer returned is borrowed from the variant and carries no reference of its own.
  if ((value.Type() != VT_UNKNOWN && value.Type() != VT_DISPATCH) || !value.Get().punkVal) {
    THROW_HRESULT(DISP_E_TYPEMISMATCH);
  }
  return value.Get().punkVal;
}

BSTR TextOf(const ScopedVariant& value) {
  if (value.Type() != VT_BSTR) THROW_HRESULT(DISP_E_TYPEMISMATCH);
  return value.Get().bstrVal;
}

// The pipeline hands the user's token over as an untyped pointer (VT_BYREF alone); integer
// forms are taken as the same value.
HANDLE HandleOf(const ScopedVariant& value) {
  const VARIANT& v = value.Get();
  switch (v.vt) {
    case VT_BYREF:
      return v.byref;
    case VT_I8:
    case VT_UI8:
      return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(v.ullVal));
    // Signed forms are sign-extended and unsigned ones zero-extended: on a 64-bit system a VT_I4
    // of -1 becomes a handle with every bit set, while a VT_UI4 of 0xFFFFFFFF becomes
    // 0x00000000FFFFFFFF.
    case VT_I4:
    case VT_INT:
      return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(v.lVal));
    case VT_UI4:
    case VT_UINT:
      return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(v.ulVal));
    default:
      THROW_HRESULT(DISP_E_TYPEMISMATCH);
  }
}

}  // namespace

XpsDocumentProviderFilterBase::XpsDocumentProviderFilterBase()
    : XpsDocumentProviderFilterBase(std::make_shared<ScopeTicketProvider>()) {}

XpsDocumentProviderFilterBase::XpsDocumentProviderFilterBase(std::shared_ptr<ScopeTicketProvider> pScopeTicketProvider)
    : m_pScopeTicketProvider(std::move(pScopeTicketProvider)) {
  // Tests the member, because the parameter is already empty after the move.
  THROW_IF_NULL(m_pScopeTicketProvider.get(), "pScopeTicketProvider is null.");
}

XpsDocumentProviderFilterBase::~XpsDocumentProviderFilterBase() = default;

void XpsDocumentProviderFilterBase::RunOperation() {
  Flow(kLoopStart);
  GetDocumentProvider(&m_pReader);
  OpenScopeTicketProvider();
  if (!m_pReader) throw std::logic_error("m_pReader could not get.");

  // A shutdown takes effect between parts: the part in hand is handled to the end.
  while (IsRunning()) {
    ComPtr<IUnknown> pPart;
    THROW_IF_FAILED(m_pReader->GetXpsPart(pPart.Receive()));
    if (!pPart) break;  // the job is complete
    DispatchPart(pPart);
  }
}

void XpsDocumentProviderFilterBase::FinishOperation() {
  Flow(kFinish);
  // Can run without a successful Open, because StartOperation calls FinishOperation after a failed
  // RunOperation too.
  m_pScopeTicketProvider->Close();
}

// Records the event and no more: ShutdownOperation has cleared the running flag before this call,
// and that is what ends the loop.
void XpsDocumentProviderFilterBase::CancelOperation() { Flow(kCancel); }

void XpsDocumentProviderFilterBase::OpenScopeTicketProvider() {
  IPrintPipelinePropertyBag* pPropertyBag = GetPropertyBag();
  if (!pPropertyBag) throw std::logic_error("This function must be called after SetUp() call.");

  ScopedVariant userTicket;
  ScopedVariant printerName;
  ScopedVariant userToken;
  THROW_IF_FAILED(pPropertyBag->GetProperty(L"PerUserPrintTicket", userTicket.Receive()));
  THROW_IF_FAILED(pPropertyBag->GetProperty(L"PrinterName", printerName.Receive()));
  THROW_IF_FAILED(pPropertyBag->GetProperty(L"UserSecurityToken", userToken.Receive()));

  ComPtr<IPrintReadStreamFactory> pFactory;
  THROW_IF_FAILED(ObjectOf(userTicket)->QueryInterface(IID_PPV_ARGS(pFactory.Receive())));
  if (!pFactory) THROW_HRESULT(E_NOINTERFACE);
  ComPtr<IPrintReadStream> pStream;
  THROW_IF_FAILED(pFactory->GetStream(pStream.Receive()));
  // The name and the token are borrowed from the variants above, which live until Open returns. A
  // property of the wrong type raises DISP_E_TYPEMISMATCH before Open is entered.
  THROW_IF_FAILED(m_pScopeTicketProvider->Open(pStream.Get(), TextOf(printerName), HandleOf(userToken)));
}

void XpsDocumentProviderFilterBase::DispatchPart(const ComPtr<IUnknown>& pPart) {
  // The first interface the part answers decides; a part that is both a document and a
  // page is a document.
  ComPtr<IXpsDocument> pXpsDocument;
  if (SUCCEEDED(pPart.QueryInterface(&pXpsDocument)) && pXpsDocument) {
    Flow(kXpsDocument);
    HandleXpsDocument(pXpsDocument);
    return;
  }
  ComPtr<IFixedDocumentSequence> pFixedDocSequence;
  if (SUCCEEDED(pPart.QueryInterface(&pFixedDocSequence)) && pFixedDocSequence) {
    // A failed update ends the job here, so a handler does not see a part whose tickets are out of
    // step.
    THROW_IF_FAILED(m_pScopeTicketProvider->UpdateForPart(pPart.Get()));
    Flow(kFixedDocumentSequence);
    HandleFixedDocumentSequence(pFixedDocSequence);
    return;
  }
  ComPtr<IFixedDocument> pFixedDoc;
  if (SUCCEEDED(pPart.QueryInterface(&pFixedDoc)) && pFixedDoc) {
    THROW_IF_FAILED(m_pScopeTicketProvider->UpdateForPart(pPart.Get()));
    Flow(kFixedDocument);
    HandleFixedDocument(pFixedDoc);
    return;
  }
  ComPtr<IFixedPage> pFixedPage;
  if (SUCCEEDED(pPart.QueryInterface(&pFixedPage)) && pFixedPage) {
    THROW_IF_FAILED(m_pScopeTicketProvider->UpdateForPart(pPart.Get()));
    Flow(kFixedPage);
    HandleFixedPage(pFixedPage);
    return;
  }
  Flow(kOtherPart);
  // The handler gets the part's identity; a part that will not give it is passed as it came.
  ComPtr<IUnknown> pUnknown;
  if (FAILED(pPart.QueryInterface(&pUnknown)) || !pUnknown) pUnknown = pPart;
  HandleUnknownPart(pUnknown);
}
