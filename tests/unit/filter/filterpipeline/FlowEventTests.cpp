// The part loop's call-flow events, as a trace controller receives them.
#include <mutex>
#include <vector>

#include "FilterPipelineFixture.h"
#include "logging/TraceProvider.h"
#include "trace/evntrace.h"

using namespace pipeline_mocks;

namespace {

// {0B7A34F2-5C1E-4E55-8A3B-6C0D9F21E7A4}
constexpr GUID kTestControlGuid = {0x0b7a34f2, 0x5c1e, 0x4e55, {0x8a, 0x3b, 0x6c, 0x0d, 0x9f, 0x21, 0xe7, 0xa4}};

// Each test here runs with a trace controller switched on around it. The callback keeps only
// events that carry the filter's flow GUID, in arrival order, so a test can compare the whole list
// of message numbers.
class FlowEventTest : public FilterPipelineTest {
 protected:
  void SetUp() override {
    FilterPipelineTest::SetUp();
    TraceProvider::Register(kTestControlGuid);
    TraceControllerEnable(kTestControlGuid, 0, TraceProvider::FlowFlag, [this](const TraceEvent& event) {
      if (!IsEqualGUID(event.messageGuid, XpsDocumentProviderFilterBase::FlowMessageGuid)) return;
      // The callback and Numbers() take the same lock, so a reader gets a whole copy even if an
      // event arrives meanwhile.
      std::lock_guard<std::mutex> lock(m_lock);
      m_numbers.push_back(event.messageNumber);
      m_argumentCounts.push_back(event.args.size());
    });
  }
  void TearDown() override {
    // The controller goes first because its callback writes to this fixture's members.
    TraceControllerDisable(kTestControlGuid);
    TraceProvider::Unregister();
    FilterPipelineTest::TearDown();
  }
  std::vector<int> Numbers() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_numbers;
  }

  std::mutex m_lock;
  std::vector<int> m_numbers;
  std::vector<std::size_t> m_argumentCounts;
};

}  // namespace

TEST_F(FlowEventTest, EachPartKindWritesItsEventAndTheJobItsStartAndFinish) {
  auto pXpsDocument = MakeDouble<Nice<MockXpsDocument>>();
  auto pSequence = MakeDouble<Nice<MockFixedDocumentSequence>>();
  auto pDocument = MakeDouble<Nice<MockFixedDocument>>();
  auto pPage = MakeDouble<Nice<MockFixedPage>>();
  auto pResource = MakeDouble<Nice<MockPartBase>>();
  DeliverParts({pXpsDocument->Identity(), pSequence->Identity(), pDocument->Identity(), pPage->Identity(),
                pResource->Identity()});
  ASSERT_EQ(Initialize(), S_OK);
  ASSERT_EQ(m_pFilter->StartOperation(), S_OK);
  // Five parts give the five numbers 11 to 15, in delivery order. 10 and 16 frame them, and 17
  // follows only after ShutdownOperation.
  EXPECT_EQ(Numbers(), (std::vector<int>{10, 11, 12, 13, 14, 15, 16}));
  for (std::size_t count : m_argumentCounts) EXPECT_EQ(count, 0u);
  EXPECT_EQ(m_pFilter->ShutdownOperation(), S_OK);
  EXPECT_EQ(Numbers().back(), 17);
}

TEST_F(FlowEventTest, FailedScopeUpdateWritesNoPartEvent) {
  auto pPage = MakeDouble<Nice<MockFixedPage>>();
  DeliverParts({pPage->Identity()});
  EXPECT_CALL(*m_pScope, UpdateForPart(testing::_)).WillOnce(testing::Return(E_FAIL));
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_EQ(m_pFilter->StartOperation(), E_FAIL);
  // The ticket update runs before the page's event is written, so its failure leaves just the
  // frame, and 16 is written for a failed job too.
  EXPECT_EQ(Numbers(), (std::vector<int>{10, 16}));
}
