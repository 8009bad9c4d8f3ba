#pragma once
// XpsDocumentProviderFilterBase: the part loop. Pulls the job's parts from the previous
// filter one at a time, keeps the scope tickets in step with the document sequence, the
// documents and the pages, and hands each part to the handler of its kind.
#include <memory>

#include "xps/filterpipeline/XpsFilterBase.h"

class ScopeTicketProvider;

class XpsDocumentProviderFilterBase : public XpsFilterBase {
 public:
  /// Message GUID of the loop's call-flow events (flag 0x4, no arguments): 10 loop start,
  /// 11 XPS document, 12 fixed document sequence, 13 fixed document, 14 fixed page,
  /// 15 other part, 16 finish, 17 cancel.
  static constexpr GUID FlowMessageGuid = {0x5b0e6c64, 0x2f4d, 0x4c7a, {0x9e, 0x61, 0x7d, 0x2b, 0x1a, 0x43, 0xc8, 0xf1}};

  XpsDocumentProviderFilterBase();
  ~XpsDocumentProviderFilterBase() override;

 protected:
  /// For tests and for filters that bring their own ticket provider; it must not be null.
  explicit XpsDocumentProviderFilterBase(std::shared_ptr<ScopeTicketProvider> pScopeTicketProvider);

  /// Obtains the reader, opens the scope tickets and runs the part loop until the reader has
  /// no more parts or the filter has been shut down.
  void RunOperation() override;
  /// Closes the scope ticket provider.
  void FinishOperation() override;
  void CancelOperation() override;

  // One handler per part kind, called with the loop's reference to the part; the loop
  // releases it after the handler returns, so a handler that keeps a part takes its own.
  virtual void HandleUnknownPart(const ComPtr<IUnknown>& pUnknown) = 0;
  virtual void HandleFixedPage(const ComPtr<IFixedPage>& pFixedPage) = 0;
  virtual void HandleFixedDocument(const ComPtr<IFixedDocument>& pFixedDoc) = 0;
  virtual void HandleFixedDocumentSequence(const ComPtr<IFixedDocumentSequence>& pFixedDocSequence) = 0;
  virtual void HandleXpsDocument(const ComPtr<IXpsDocument>& pXpsDocument) = 0;

  /// The tickets in effect for the part being handled. Owned by the filter.
  ScopeTicketProvider* GetScopeTicketProvider() const { return m_pScopeTicketProvider.get(); }

 private:
  void OpenScopeTicketProvider();
  void DispatchPart(const ComPtr<IUnknown>& pPart);

  std::shared_ptr<ScopeTicketProvider> m_pScopeTicketProvider;
  ComPtr<IXpsDocumentProvider> m_pReader;
};
