#include "xps/filterpipeline/RenderFilterBase.h"

#include "logging/ThrowHelpers.h"
#include "xps/printschema/ScopeTicketProvider.h"

namespace {

// CloseSender's result is not examined; nothing may escape the close.
void CloseSender(const ComPtr<IXpsDocumentConsumer>& pConsumer) noexcept {
  try {
    pConsumer->CloseSender();
  } catch (...) {
  }
}

}  // namespace

RenderFilterBase::RenderFilterBase() = default;

RenderFilterBase::RenderFilterBase(std::shared_ptr<ScopeTicketProvider> pScopeTicketProvider)
    : XpsDocumentProviderFilterBase(std::move(pScopeTicketProvider)) {}

RenderFilterBase::~RenderFilterBase() = default;

void RenderFilterBase::RunOperation() {
  ComPtr<IXpsDocumentConsumer> pConsumer;
  GetDocumentConsumer(&pConsumer);
  SetDocumentConsumer(pConsumer);
  XpsDocumentProviderFilterBase::RunOperation();
}

void RenderFilterBase::FinishOperation() {
  // The sender is closed even if closing the tickets fails.
  struct CloseOnExit {
    RenderFilterBase& filter;
    ~CloseOnExit() { filter.CloseDocumentSender(); }
  } closeOnExit{*this};
  XpsDocumentProviderFilterBase::FinishOperation();
}

void RenderFilterBase::CancelOperation() {
  struct CloseOnExit {
    RenderFilterBase& filter;
    ~CloseOnExit() { filter.CloseDocumentSender(); }
  } closeOnExit{*this};
  XpsDocumentProviderFilterBase::CancelOperation();
}

void RenderFilterBase::CloseDocumentSender() {
  ComPtr<IXpsDocumentConsumer> pConsumer;
  {
    std::lock_guard<std::mutex> lock(m_consumerLock);
    if (!m_pXpsDocuConsumer) return;
    if (m_consumerUses > 0) {
      // A send is in progress on the job's thread; it closes the sender when it returns.
      m_closeRequested = true;
      return;
    }
    pConsumer = std::move(m_pXpsDocuConsumer);
    m_senderClosed = true;
  }
  // No use can begin any more: the field is null.
  CloseSender(pConsumer);
}

bool RenderFilterBase::HasDocumentConsumer() {
  std::lock_guard<std::mutex> lock(m_consumerLock);
  return m_pXpsDocuConsumer && !m_closeRequested;
}

void RenderFilterBase::SetDocumentConsumer(const ComPtr<IXpsDocumentConsumer>& pConsumer) {
  ComPtr<IXpsDocumentConsumer> pOld;
  {
    std::lock_guard<std::mutex> lock(m_consumerLock);
    pOld = std::move(m_pXpsDocuConsumer);
    m_pXpsDocuConsumer = pConsumer;
    m_closeRequested = false;
    m_senderClosed = false;
  }
  // A consumer of an earlier job that was never closed is closed now.
  if (pOld) CloseSender(pOld);
}

HRESULT RenderFilterBase::ConsumerStatusLocked() const noexcept {
  if (m_pXpsDocuConsumer && !m_closeRequested) return S_OK;
  return (m_senderClosed || m_closeRequested) ? HRESULT_FROM_WIN32(ERROR_CANCELLED) : E_UNEXPECTED;
}

HRESULT RenderFilterBase::GetDocumentConsumerStatus() {
  std::lock_guard<std::mutex> lock(m_consumerLock);
  return ConsumerStatusLocked();
}

HRESULT RenderFilterBase::BeginConsumerUse(ComPtr<IXpsDocumentConsumer>* ppConsumer) {
  std::lock_guard<std::mutex> lock(m_consumerLock);
  const HRESULT status = ConsumerStatusLocked();
  if (FAILED(status)) return status;
  *ppConsumer = m_pXpsDocuConsumer;
  ++m_consumerUses;
  return S_OK;
}

void RenderFilterBase::EndConsumerUse() noexcept {
  ComPtr<IXpsDocumentConsumer> pConsumer;
  {
    std::lock_guard<std::mutex> lock(m_consumerLock);
    if (--m_consumerUses > 0 || !m_closeRequested) return;
    pConsumer = std::move(m_pXpsDocuConsumer);
    m_closeRequested = false;
    m_senderClosed = true;
  }
  if (pConsumer) CloseSender(pConsumer);
}

void RenderFilterBase::HandleUnknownPart(const ComPtr<IUnknown>& pUnknown) {
  THROW_IF_NULL(pUnknown.Get(), "pUnknown is null.");
  THROW_IF_FAILED(UseDocumentConsumer(
      [&](IXpsDocumentConsumer* pConsumer) { return pConsumer->SendXpsUnknown(pUnknown.Get()); }));
}

void RenderFilterBase::HandleFixedPage(const ComPtr<IFixedPage>& pFixedPage) {
  THROW_IF_NULL(pFixedPage.Get(), "pFixedPage is null.");
  THROW_IF_FAILED(UseDocumentConsumer(
      [&](IXpsDocumentConsumer* pConsumer) { return pConsumer->SendFixedPage(pFixedPage.Get()); }));
}

void RenderFilterBase::HandleFixedDocument(const ComPtr<IFixedDocument>& pFixedDoc) {
  THROW_IF_NULL(pFixedDoc.Get(), "pFixedDoc is null.");
  THROW_IF_FAILED(UseDocumentConsumer(
      [&](IXpsDocumentConsumer* pConsumer) { return pConsumer->SendFixedDocument(pFixedDoc.Get()); }));
}

void RenderFilterBase::HandleFixedDocumentSequence(const ComPtr<IFixedDocumentSequence>& pFixedDocSequence) {
  THROW_IF_NULL(pFixedDocSequence.Get(), "pFixedDocSequence is null.");
  THROW_IF_FAILED(UseDocumentConsumer([&](IXpsDocumentConsumer* pConsumer) {
    return pConsumer->SendFixedDocumentSequence(pFixedDocSequence.Get());
  }));
}

void RenderFilterBase::HandleXpsDocument(const ComPtr<IXpsDocument>& pXpsDocument) {
  THROW_IF_NULL(pXpsDocument.Get(), "pXpsDocument is null.");
  THROW_IF_FAILED(UseDocumentConsumer(
      [&](IXpsDocumentConsumer* pConsumer) { return pConsumer->SendXpsDocument(pXpsDocument.Get()); }));
}
