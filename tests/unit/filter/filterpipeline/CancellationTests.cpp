// ShutdownOperation from another thread: before the job, while the job waits for a part,
// while it sends, and many times over against StartOperation (run under ThreadSanitizer too).
#include <future>
#include <thread>

#include "FilterPipelineFixture.h"
#include "PipelineFakes.h"
#include "logging/HresultError.h"
#include "logging/ThrowHelpers.h"

using namespace pipeline_mocks;
using testing::_;
using testing::InSequence;
using testing::Return;

namespace {
const HRESULT kCancelled = HRESULT_FROM_WIN32(ERROR_CANCELLED);
}

TEST_F(FilterPipelineTest, ShutdownBeforeStartStillOpensTheJobButPullsNoPart) {
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_CALL(*m_pManager, FilterFinished()).Times(1);
  EXPECT_CALL(*m_pWriter, CloseSender()).Times(1);  // at the end of the job, the only one held
  EXPECT_EQ(m_pFilter->ShutdownOperation(), S_OK);

  EXPECT_CALL(*m_pCommunicator, RequestReader(_)).Times(1);
  EXPECT_CALL(*m_pScope, Open(_, _, _)).Times(1);
  EXPECT_CALL(*m_pReader, GetXpsPart(_)).Times(0);
  EXPECT_CALL(*m_pScope, Close()).Times(1);
  EXPECT_CALL(*m_pManager, RequestShutdown(_, _)).Times(0);
  EXPECT_EQ(m_pFilter->StartOperation(), S_OK);
}

TEST_F(FilterPipelineTest, ShutdownWhileWaitingForAPartClosesTheSenderAtOnceAndOnlyOnce) {
  auto pPage = MakeDouble<Nice<MockFixedPage>>();
  std::promise<void> pulling;
  std::promise<void> shutDown;
  EXPECT_CALL(*m_pReader, GetXpsPart(_))
      .WillOnce(ReturnInterface<0>(pPage->Identity()))
      .WillOnce([&](IUnknown** ppPart) {
        pulling.set_value();
        shutDown.get_future().wait();
        *ppPart = nullptr;
        return S_OK;
      });
  EXPECT_CALL(*m_pWriter, SendFixedPage(_)).Times(1);
  EXPECT_CALL(*m_pWriter, CloseSender()).Times(1);
  EXPECT_CALL(*m_pManager, RequestShutdown(_, _)).Times(0);
  ASSERT_EQ(Initialize(), S_OK);

  std::thread job([&] { EXPECT_EQ(m_pFilter->StartOperation(), S_OK); });
  pulling.get_future().wait();
  EXPECT_EQ(m_pFilter->ShutdownOperation(), S_OK);
  EXPECT_TRUE(testing::Mock::VerifyAndClearExpectations(m_pWriter.Get())) << "CloseSender not called at once";
  EXPECT_CALL(*m_pWriter, CloseSender()).Times(0);  // FinishOperation finds no consumer
  shutDown.set_value();
  job.join();
}

TEST_F(FilterPipelineTest, PartPulledWhileShuttingDownFailsClearlyInsteadOfReachingTheClosedSender) {
  auto pPage = MakeDouble<Nice<MockFixedPage>>();
  std::promise<void> pulling;
  std::promise<void> shutDown;
  EXPECT_CALL(*m_pReader, GetXpsPart(_)).WillOnce([&](IUnknown** ppPart) {
    pulling.set_value();
    shutDown.get_future().wait();
    pPage->AddRef();
    *ppPart = pPage->Identity();
    return S_OK;
  });
  EXPECT_CALL(*m_pWriter, SendFixedPage(_)).Times(0);
  EXPECT_CALL(*m_pWriter, CloseSender()).Times(1);
  EXPECT_CALL(*m_pManager, RequestShutdown(kCancelled, nullptr)).Times(1);
  ASSERT_EQ(Initialize(), S_OK);

  std::thread job([&] { EXPECT_EQ(m_pFilter->StartOperation(), kCancelled); });
  pulling.get_future().wait();
  EXPECT_EQ(m_pFilter->ShutdownOperation(), S_OK);
  shutDown.set_value();
  job.join();
  m_pFilter.Reset();
  EXPECT_EQ(pPage->RefCount(), 1u);
}

TEST_F(FilterPipelineTest, ShutdownDuringASendClosesTheSenderOnlyAfterTheSendReturns) {
  auto pPage1 = MakeDouble<Nice<MockFixedPage>>();
  auto pPage2 = MakeDouble<Nice<MockFixedPage>>();
  DeliverParts({pPage1->Identity(), pPage2->Identity()});
  std::promise<void> sending;
  std::promise<void> release;
  std::atomic<bool> sendInProgress{false};
  {
    InSequence order;
    EXPECT_CALL(*m_pWriter, SendFixedPage(static_cast<IFixedPage*>(pPage1.Get()))).WillOnce([&](IFixedPage*) {
      sendInProgress = true;
      sending.set_value();
      release.get_future().wait();
      sendInProgress = false;
      return S_OK;
    });
    EXPECT_CALL(*m_pWriter, CloseSender()).WillOnce([&] {
      EXPECT_FALSE(sendInProgress.load()) << "the sender was closed during a send";
      return S_OK;
    });
  }
  // The page in hand is handled to the end; the next one is never pulled.
  EXPECT_CALL(*m_pWriter, SendFixedPage(static_cast<IFixedPage*>(pPage2.Get()))).Times(0);
  EXPECT_CALL(*m_pReader, GetXpsPart(_)).Times(1);
  ASSERT_EQ(Initialize(), S_OK);

  std::thread job([&] { EXPECT_EQ(m_pFilter->StartOperation(), S_OK); });
  sending.get_future().wait();
  // ShutdownOperation must not wait for the send.
  EXPECT_EQ(m_pFilter->ShutdownOperation(), S_OK);
  EXPECT_FALSE(m_pFilter->HasDocumentConsumer());
  release.set_value();
  job.join();
}

TEST_F(FilterPipelineTest, SendAfterTheSenderWasClosedFailsWithCancelledAndNeverReachesTheConsumer) {
  auto pPage = MakeDouble<Nice<MockFixedPage>>();
  DeliverParts({pPage->Identity()});
  std::promise<void> sending;
  std::promise<void> release;
  EXPECT_CALL(*m_pWriter, SendFixedPage(_)).WillOnce([&](IFixedPage*) {
    sending.set_value();
    release.get_future().wait();
    return S_OK;
  });
  EXPECT_CALL(*m_pWriter, CloseSender()).Times(1);
  HRESULT secondSend = S_OK;
  m_pFilter->m_onFixedPage = [&](PassThroughTestFilter& filter, const ComPtr<IFixedPage>& pFixedPage) {
    filter.SendPage(pFixedPage);
    try {
      filter.SendPage(pFixedPage);
    } catch (const HresultError& e) {
      secondSend = e.GetHresult();
      throw;
    }
  };
  EXPECT_CALL(*m_pManager, RequestShutdown(kCancelled, nullptr)).Times(1);
  ASSERT_EQ(Initialize(), S_OK);

  std::thread job([&] { EXPECT_EQ(m_pFilter->StartOperation(), kCancelled); });
  sending.get_future().wait();
  EXPECT_EQ(m_pFilter->ShutdownOperation(), S_OK);
  release.set_value();
  job.join();
  EXPECT_EQ(secondSend, kCancelled);
}

TEST_F(FilterPipelineTest, CloseRequestedDuringAUseOfTheConsumerWaitsForTheUseToEnd) {
  auto pPage = MakeDouble<Nice<MockFixedPage>>();
  DeliverParts({pPage->Identity()});
  int closes = 0;
  int closesDuringUse = -1;
  bool heldAfterCloseRequest = true;
  EXPECT_CALL(*m_pWriter, SendFixedPage(_)).Times(1);
  EXPECT_CALL(*m_pWriter, CloseSender()).WillOnce([&] {
    ++closes;
    return S_OK;
  });
  m_pFilter->m_onFixedPage = [&](PassThroughTestFilter& filter, const ComPtr<IFixedPage>& pFixedPage) {
    THROW_IF_FAILED(filter.UseDocumentConsumerForTest([&](IXpsDocumentConsumer* pConsumer) {
      filter.CloseDocumentSender();
      closesDuringUse = closes;
      heldAfterCloseRequest = filter.HasDocumentConsumer();
      return pConsumer->SendFixedPage(pFixedPage.Get());
    }));
  };
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_EQ(m_pFilter->StartOperation(), S_OK);
  EXPECT_EQ(closesDuringUse, 0) << "the consumer was closed while in use";
  EXPECT_FALSE(heldAfterCloseRequest);
  EXPECT_EQ(closes, 1);
}

// StartOperation and ShutdownOperation on two threads, many times over: every job either ends
// normally or with the cancellation of a part in hand, the consumer is closed exactly once,
// and no send overlaps or follows the close.
TEST(FilterPipelineStressTest, StartAndShutdownOnTwoThreadsManyTimes) {
  using namespace pipeline_fakes;
  auto pPage = MakeDouble<testing::NiceMock<MockFixedPage>>();
  auto pStream = MakeDouble<testing::NiceMock<MockPrintReadStream>>();
  auto pFactory = MakeDouble<FakeTicketFactory>(pStream.Get());
  auto pManager = MakeDouble<FakeManager>();
  auto pBag = MakeDouble<FakePropertyBag>(pFactory->Identity(), nullptr);
  constexpr int kJobs = 300;
  for (int i = 0; i < kJobs; ++i) {
    auto pReader = MakeDouble<FakeReader>(pPage->Identity(), 8);
    auto pWriter = MakeDouble<FakeConsumer>();
    auto pCommunicator = MakeDouble<FakeCommunicator>(pReader->Identity(), pWriter->Identity());
    auto pScope = std::make_shared<FakeScopeTicketProvider>();
    ComPtr<PassThroughTestFilter> pFilter;
    pFilter.Attach(new PassThroughTestFilter(pScope, nullptr));
    ASSERT_EQ(pFilter->InitializeFilter(pCommunicator.Get(), pBag.Get(), pManager.Get()), S_OK);

    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    HRESULT jobResult = E_FAIL;
    HRESULT shutdownResult = E_FAIL;
    std::thread job([&] {
      start.wait();
      jobResult = pFilter->StartOperation();
    });
    std::thread shutdown([&] {
      start.wait();
      if (i % 3 == 1) std::this_thread::yield();
      shutdownResult = pFilter->ShutdownOperation();
    });
    go.set_value();
    job.join();
    shutdown.join();

    EXPECT_TRUE(jobResult == S_OK || jobResult == HRESULT_FROM_WIN32(ERROR_CANCELLED)) << std::hex << jobResult;
    EXPECT_EQ(shutdownResult, S_OK);
    EXPECT_EQ(pWriter->m_closes.load(), 1) << "job " << i;
    EXPECT_EQ(pWriter->m_misuses.load(), 0) << "job " << i;
    EXPECT_EQ(pScope->m_opens.load(), 1);
    EXPECT_EQ(pScope->m_closes.load(), 1);
    pFilter.Reset();
    EXPECT_EQ(pWriter->RefCount(), 1u);
    EXPECT_EQ(pReader->RefCount(), 1u);
    EXPECT_EQ(pCommunicator->RefCount(), 1u);
    if (HasFailure()) break;
  }
  EXPECT_EQ(pManager->m_finished.load(), kJobs);
  EXPECT_EQ(pPage->RefCount(), 1u);
  EXPECT_EQ(pBag->RefCount(), 1u);
  EXPECT_EQ(pFactory->RefCount(), 1u);
}
