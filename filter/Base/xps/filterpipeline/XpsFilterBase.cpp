#include "xps/filterpipeline/XpsFilterBase.h"

#include <new>
#include <stdexcept>

#include "com/combase.h"
#include "logging/CAtlException.h"
#include "logging/ThrowHelpers.h"
#include "oleaut/scoped_bstr.h"
#include "oleaut/scoped_variant.h"
#include "propertybag/DriverPropertyBagParams.h"
#include "utility/SafeCoInit.h"
#include "xps/printschema/PrintSchemaHandler.h"

namespace {

const char kNotSetUp[] = "This function must be called after SetUp() call.";

// The driver's private Print Schema prefix, or null (the empty text) when the driver
// property bag or its "VP_OEMNsPrefix" cannot be had.
BSTR ReadOemNamespacePrefix(IPrintPipelinePropertyBag* pPropertyBag) {
  ScopedVariant driverBag;
  if (FAILED(pPropertyBag->GetProperty(L"DriverPropertyBag", driverBag.Receive()))) return nullptr;
  // The object is asked for the interface rather than taken on trust.
  if ((driverBag.Type() != VT_UNKNOWN && driverBag.Type() != VT_DISPATCH) || !driverBag.Get().punkVal) return nullptr;
  ComPtr<IPrinterPropertyBag> pDriverBag;
  if (FAILED(driverBag.Get().punkVal->QueryInterface(IID_PPV_ARGS(pDriverBag.Receive()))) || !pDriverBag) {
    return nullptr;
  }
  ScopedBstr key(L"VP_OEMNsPrefix");
  if (!key.Get()) AtlThrow(E_OUTOFMEMORY);
  ScopedBstr prefix;
  if (FAILED(pDriverBag->GetString(key.Get(), prefix.Receive()))) return nullptr;
  return prefix.Release();
}

// Asks for the reader or the writer and keeps it only through the interface it must answer,
// so that an object that does not answer is never used through it.
template <class Interface>
void RequestTypedObject(IInterFilterCommunicator* pCommunicator, ComPtr<Interface>* ppSlot,
                        HRESULT (STDMETHODCALLTYPE IInterFilterCommunicator::*request)(void**)) {
  THROW_IF_NULL(ppSlot, "ppStream is null.");
  ppSlot->Reset();
  if (!pCommunicator) throw std::logic_error(kNotSetUp);
  ComPtr<IUnknown> pObject;
  THROW_IF_FAILED((pCommunicator->*request)(pObject.ReceiveVoid()));
  if (!pObject || FAILED(pObject->QueryInterface(FDF_IID_OF(Interface), ppSlot->ReceiveVoid())) || !*ppSlot) {
    ppSlot->Reset();
    THROW_HRESULT(E_NOINTERFACE);
  }
}

}  // namespace

XpsFilterBase::XpsFilterBase() : m_pCancellation(std::make_shared<CancellationState>()) {}

XpsFilterBase::~XpsFilterBase() = default;

HRESULT STDMETHODCALLTYPE XpsFilterBase::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintPipelineFilter)) {
    *ppvObject = static_cast<IPrintPipelineFilter*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE XpsFilterBase::AddRef() { return m_cRef.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG STDMETHODCALLTYPE XpsFilterBase::Release() {
  const ULONG left = m_cRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE XpsFilterBase::InitializeFilter(IInterFilterCommunicator* pINegotiation,
                                                          IPrintPipelinePropertyBag* pIPropertyBag,
                                                          IPrintPipelineManagerControl* pIPipelineControl) {
  if (!pINegotiation || !pIPropertyBag || !pIPipelineControl) return E_FAIL;
  try {
    // Everything that can fail comes before the first store, so a failure leaves the filter
    // as it was and a later StartOperation refuses to run.
    auto pDriverParams = std::make_unique<DriverPropertyBagParams>(pIPropertyBag);
    ScopedBstr prefix;
    prefix.Reset(ReadOemNamespacePrefix(pIPropertyBag));
    PrintSchemaHandler::SetDriverPrefix(prefix.Get());

    m_pCommunicator = pINegotiation;
    m_pPropertyBag = pIPropertyBag;
    m_pManagerControl = pIPipelineControl;
    m_pDriverParams = std::move(pDriverParams);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const CAtlException& e) {
    // A system string that could not be allocated.
    return FAILED(e.GetHresult()) ? e.GetHresult() : E_FAIL;
  } catch (...) {
    return HresultFromCurrentException();
  }
}

HRESULT STDMETHODCALLTYPE XpsFilterBase::StartOperation() {
  if (!m_pCommunicator || !m_pPropertyBag || !m_pManagerControl) return E_FAIL;
  HRESULT hr = S_OK;
  bool shutdownRequested = false;
  try {
    // A thread already in a single-threaded apartment runs the job where it is.
    const SafeCoInit coInit(COINIT_MULTITHREADED);
    try {
      RunOperation();
    } catch (...) {
      hr = HresultFromCurrentException();
    }
    // The sender is closed and the tickets released after a failure too.
    try {
      FinishOperation();
    } catch (...) {
      hr = HresultFromCurrentException();
    }
    if (FAILED(hr)) {
      shutdownRequested = true;
      RequestPipelineShutdown(hr);
    }
  } catch (...) {
    hr = HresultFromCurrentException();
    // A job that could not even enter COM is still reported to the manager.
    if (!shutdownRequested) {
      try {
        RequestPipelineShutdown(hr);
      } catch (...) {
        hr = HresultFromCurrentException();
      }
    }
  }
  return hr;
}

HRESULT STDMETHODCALLTYPE XpsFilterBase::ShutdownOperation() {
  m_pCancellation->m_running.store(0, std::memory_order_release);
  bool failed = false;
  try {
    CancelOperation();
  } catch (...) {
    failed = true;
  }
  try {
    NotifyFilterFinished();
  } catch (...) {
    failed = true;
  }
  return failed ? E_FAIL : S_OK;
}

void XpsFilterBase::GetDocumentProvider(ComPtr<IXpsDocumentProvider>* ppProvider) {
  RequestTypedObject(m_pCommunicator.Get(), ppProvider, &IInterFilterCommunicator::RequestReader);
}

void XpsFilterBase::GetDocumentConsumer(ComPtr<IXpsDocumentConsumer>* ppConsumer) {
  RequestTypedObject(m_pCommunicator.Get(), ppConsumer, &IInterFilterCommunicator::RequestWriter);
}

void XpsFilterBase::RequestPipelineShutdown(HRESULT hrReason) {
  if (!m_pManagerControl) return;
  THROW_IF_FAILED(m_pManagerControl->RequestShutdown(hrReason, nullptr));
}

void XpsFilterBase::NotifyFilterFinished() {
  if (!m_pManagerControl) return;
  THROW_IF_FAILED(m_pManagerControl->FilterFinished());
}
