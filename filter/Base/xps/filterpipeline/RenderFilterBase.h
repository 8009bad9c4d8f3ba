#pragma once
// RenderFilterBase: a filter that passes the job through. Obtains the next filter's
// consumer, sends every part on unchanged by default, and closes the sender when the job
// ends or is cancelled. A concrete filter overrides only the handlers it needs.
//
// The consumer may be closed by CancelOperation on ShutdownOperation's thread while the job's
// thread sends on it. Every use of the consumer therefore goes through UseDocumentConsumer,
// which keeps the close from overlapping a send: a close asked for during a send happens as
// soon as that send returns, the consumer is closed exactly once, and a send after the close
// fails with HRESULT_FROM_WIN32(ERROR_CANCELLED) instead of reaching a released object.
#include <mutex>
#include <type_traits>

#include "xps/filterpipeline/XpsDocumentProviderFilterBase.h"

class RenderFilterBase : public XpsDocumentProviderFilterBase {
 public:
  RenderFilterBase();
  ~RenderFilterBase() override;

 protected:
  explicit RenderFilterBase(std::shared_ptr<ScopeTicketProvider> pScopeTicketProvider);

  /// Obtains the consumer, then runs the part loop.
  void RunOperation() override;
  /// Closes the scope tickets, then the sender.
  void FinishOperation() override;
  /// Closes the sender (at once, or when a send in progress returns).
  void CancelOperation() override;

  // Default handlers: send the part on unchanged. A null part raises std::invalid_argument;
  // a failed send raises HresultError with its code.
  void HandleUnknownPart(const ComPtr<IUnknown>& pUnknown) override;
  void HandleFixedPage(const ComPtr<IFixedPage>& pFixedPage) override;
  void HandleFixedDocument(const ComPtr<IFixedDocument>& pFixedDoc) override;
  void HandleFixedDocumentSequence(const ComPtr<IFixedDocumentSequence>& pFixedDocSequence) override;
  void HandleXpsDocument(const ComPtr<IXpsDocument>& pXpsDocument) override;

  /// Closes and releases the consumer if one is held; a second call does nothing.
  virtual void CloseDocumentSender();

  /// Runs operation(IXpsDocumentConsumer*) -> HRESULT with the held consumer, which cannot be
  /// closed or released until it returns. The pointer is valid only during the call. Returns
  /// the operation's result, HRESULT_FROM_WIN32(ERROR_CANCELLED) when the sender has been
  /// closed, or E_UNEXPECTED when no consumer has been obtained. For example:
  ///   THROW_IF_FAILED(UseDocumentConsumer([&](IXpsDocumentConsumer* pConsumer) {
  ///     return pConsumer->SendFixedPage(pFixedPage.Get());
  ///   }));
  template <class Operation>
  HRESULT UseDocumentConsumer(Operation&& operation) {
    static_assert(std::is_convertible_v<std::invoke_result_t<Operation&, IXpsDocumentConsumer*>, HRESULT>,
                  "the operation returns an HRESULT");
    ComPtr<IXpsDocumentConsumer> pConsumer;
    const HRESULT hr = BeginConsumerUse(&pConsumer);
    if (FAILED(hr)) return hr;
    ConsumerUse use(*this);
    return operation(pConsumer.Get());
  }

  /// True while a consumer is held (from the start of RunOperation until the sender closes).
  bool HasDocumentConsumer();
  /// What UseDocumentConsumer would meet now: S_OK while a consumer is held,
  /// HRESULT_FROM_WIN32(ERROR_CANCELLED) once the sender has been closed (or its close asked
  /// for), E_UNEXPECTED before a consumer has been obtained.
  HRESULT GetDocumentConsumerStatus();

 private:
  // Ends one use of the consumer, also when the operation raises.
  class ConsumerUse {
   public:
    explicit ConsumerUse(RenderFilterBase& filter) : m_filter(filter) {}
    ConsumerUse(const ConsumerUse&) = delete;
    ConsumerUse& operator=(const ConsumerUse&) = delete;
    ~ConsumerUse() { m_filter.EndConsumerUse(); }

   private:
    RenderFilterBase& m_filter;
  };

  HRESULT BeginConsumerUse(ComPtr<IXpsDocumentConsumer>* ppConsumer);
  HRESULT ConsumerStatusLocked() const noexcept;  // m_consumerLock held
  void EndConsumerUse() noexcept;
  void SetDocumentConsumer(const ComPtr<IXpsDocumentConsumer>& pConsumer);

  std::mutex m_consumerLock;
  // Guarded by m_consumerLock.
  ComPtr<IXpsDocumentConsumer> m_pXpsDocuConsumer;
  int m_consumerUses = 0;
  bool m_closeRequested = false;
  bool m_senderClosed = false;
};
