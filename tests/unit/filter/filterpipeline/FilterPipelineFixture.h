#pragma once
// A pipeline of GMock doubles around one filter: communicator, property bag, manager control,
// reader, writer, the user's default ticket, and a ticket provider double in place of the
// real scope tickets. Every double answers success unless a test says otherwise; TearDown
// releases the filter and checks that it gave back every reference it took.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "PipelineMocks.h"
#include "xps/filterpipeline/RenderFilterBase.h"
#include "xps/printschema/ScopeTicketProvider.h"

class MockScopeTicketProvider : public ScopeTicketProvider {
 public:
  MOCK_METHOD(HRESULT, Open, (IPrintReadStream * pDefaultTicket, BSTR printerName, HANDLE userToken), (override));
  MOCK_METHOD(HRESULT, Close, (), (override));
  MOCK_METHOD(HRESULT, UpdateForPart, (IUnknown * pPart), (override));
  MOCK_METHOD(IXMLDOMDocument2*, FindScopeTicket, (TicketScope scope), (override));
  MOCK_METHOD(HRESULT, GetScopeTicket, (TicketScope scope, IXMLDOMDocument2** ppTicket), (override));
};

/// RenderFilterBase as it stands, with hooks to replace a handler and a count of destructions.
class PassThroughTestFilter : public RenderFilterBase {
 public:
  PassThroughTestFilter(std::shared_ptr<ScopeTicketProvider> pScopeTicketProvider, std::atomic<int>* pDestroyed)
      : RenderFilterBase(std::move(pScopeTicketProvider)), m_pDestroyed(pDestroyed) {}
  ~PassThroughTestFilter() override {
    if (m_pDestroyed) ++*m_pDestroyed;
  }

  /// Replaces the fixed page handler; the hook may call SendPage for the default behaviour.
  std::function<void(PassThroughTestFilter&, const ComPtr<IFixedPage>&)> m_onFixedPage;

  void SendPage(const ComPtr<IFixedPage>& pFixedPage) { RenderFilterBase::HandleFixedPage(pFixedPage); }
  template <class Operation>
  HRESULT UseDocumentConsumerForTest(Operation&& operation) {
    return UseDocumentConsumer(std::forward<Operation>(operation));
  }
  using RenderFilterBase::CloseDocumentSender;
  using RenderFilterBase::HasDocumentConsumer;
  using RenderFilterBase::HandleFixedDocument;
  using RenderFilterBase::HandleFixedDocumentSequence;
  using RenderFilterBase::HandleUnknownPart;
  using RenderFilterBase::HandleXpsDocument;

 protected:
  void HandleFixedPage(const ComPtr<IFixedPage>& pFixedPage) override {
    if (m_onFixedPage) {
      m_onFixedPage(*this, pFixedPage);
    } else {
      RenderFilterBase::HandleFixedPage(pFixedPage);
    }
  }

 private:
  std::atomic<int>* m_pDestroyed;
};

class FilterPipelineTest : public ::testing::Test {
 protected:
  template <class T>
  using Nice = testing::NiceMock<T>;

  static HANDLE UserToken() { return reinterpret_cast<HANDLE>(std::uintptr_t{0x1234}); }

  void SetUp() override {
    using namespace pipeline_mocks;
    using testing::_;
    using testing::Return;
    using testing::StrEq;

    ON_CALL(*m_pCommunicator, RequestReader(_)).WillByDefault(ReturnInterface<0>(m_pReader.Get()));
    ON_CALL(*m_pCommunicator, RequestWriter(_)).WillByDefault(ReturnInterface<0>(m_pWriter.Get()));

    ON_CALL(*m_pPropertyBag, GetProperty(_, _)).WillByDefault(Return(E_FAIL));
    ON_CALL(*m_pPropertyBag, GetProperty(StrEq(L"PerUserPrintTicket"), _))
        .WillByDefault(ReturnVariantObject<1>(m_pTicketFactory->Identity()));
    ON_CALL(*m_pPropertyBag, GetProperty(StrEq(L"PrinterName"), _)).WillByDefault(ReturnVariantText<1>(L"Printer"));
    ON_CALL(*m_pPropertyBag, GetProperty(StrEq(L"UserSecurityToken"), _))
        .WillByDefault(ReturnVariantHandle<1>(UserToken()));
    // Properties a test does not name may be read any number of times.
    EXPECT_CALL(*m_pPropertyBag, GetProperty(_, _)).Times(testing::AnyNumber());
    ON_CALL(*m_pTicketFactory, GetStream(_)).WillByDefault(ReturnInterface<0>(m_pTicketStream.Get()));

    ON_CALL(*m_pReader, GetXpsPart(_)).WillByDefault(ReturnInterface<0>(static_cast<IUnknown*>(nullptr)));

    ON_CALL(*m_pScope, Open(_, _, _)).WillByDefault(Return(S_OK));
    ON_CALL(*m_pScope, Close()).WillByDefault(Return(S_OK));
    ON_CALL(*m_pScope, UpdateForPart(_)).WillByDefault(Return(S_OK));

    m_pFilter.Attach(new PassThroughTestFilter(m_pScope, &m_destroyed));
  }

  void TearDown() override {
    m_pFilter.Reset();
    EXPECT_EQ(m_destroyed.load(), 1) << "the filter did not die at its last Release";
    m_pScope.reset();
    for (ULONG refs : {m_pCommunicator->RefCount(), m_pPropertyBag->RefCount(), m_pManager->RefCount(),
                       m_pReader->RefCount(), m_pWriter->RefCount(), m_pTicketFactory->RefCount(),
                       m_pTicketStream->RefCount()}) {
      EXPECT_EQ(refs, 1u) << "a reference to a pipeline object was not given back";
    }
  }

  HRESULT Initialize() {
    return m_pFilter->InitializeFilter(m_pCommunicator.Get(), m_pPropertyBag.Get(), m_pManager.Get());
  }

  /// The reader hands out these parts in order, then the end of the job.
  void DeliverParts(std::vector<IUnknown*> parts) {
    auto next = std::make_shared<std::size_t>(0);
    ON_CALL(*m_pReader, GetXpsPart(testing::_)).WillByDefault([parts, next](IUnknown** ppPart) {
      IUnknown* pPart = *next < parts.size() ? parts[(*next)++] : nullptr;
      if (pPart) pPart->AddRef();
      *ppPart = pPart;
      return S_OK;
    });
  }

  ComPtr<Nice<pipeline_mocks::MockInterFilterCommunicator>> m_pCommunicator =
      pipeline_mocks::MakeDouble<Nice<pipeline_mocks::MockInterFilterCommunicator>>();
  ComPtr<Nice<pipeline_mocks::MockPrintPipelinePropertyBag>> m_pPropertyBag =
      pipeline_mocks::MakeDouble<Nice<pipeline_mocks::MockPrintPipelinePropertyBag>>();
  ComPtr<Nice<pipeline_mocks::MockPrintPipelineManagerControl>> m_pManager =
      pipeline_mocks::MakeDouble<Nice<pipeline_mocks::MockPrintPipelineManagerControl>>();
  ComPtr<Nice<pipeline_mocks::MockXpsDocumentProvider>> m_pReader =
      pipeline_mocks::MakeDouble<Nice<pipeline_mocks::MockXpsDocumentProvider>>();
  ComPtr<Nice<pipeline_mocks::MockXpsDocumentConsumer>> m_pWriter =
      pipeline_mocks::MakeDouble<Nice<pipeline_mocks::MockXpsDocumentConsumer>>();
  ComPtr<Nice<pipeline_mocks::MockPrintReadStreamFactory>> m_pTicketFactory =
      pipeline_mocks::MakeDouble<Nice<pipeline_mocks::MockPrintReadStreamFactory>>();
  ComPtr<Nice<pipeline_mocks::MockPrintReadStream>> m_pTicketStream =
      pipeline_mocks::MakeDouble<Nice<pipeline_mocks::MockPrintReadStream>>();
  std::shared_ptr<Nice<MockScopeTicketProvider>> m_pScope = std::make_shared<Nice<MockScopeTicketProvider>>();
  std::atomic<int> m_destroyed{0};
  ComPtr<PassThroughTestFilter> m_pFilter;
};
