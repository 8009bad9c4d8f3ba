// The filter's COM identity and lifecycle: InitializeFilter, StartOperation, ShutdownOperation,
// the apartment of the job, and the exception-to-HRESULT table at the COM boundary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <thread>

#include "PipelineMocks.h"
#include "com/combase.h"
#include "logging/CAtlException.h"
#include "logging/HresultError.h"
#include "xps/filterpipeline/XpsFilterBase.h"

using namespace pipeline_mocks;
using testing::_;
using testing::InSequence;
using testing::NiceMock;
using testing::Return;
using testing::StrictMock;

namespace {

// Differs from E_FAIL, E_UNEXPECTED and E_OUTOFMEMORY, so a test that sees it knows the thrown
// code came through unchanged and was not replaced by a general one.
constexpr HRESULT kFailure = HR(0x80075678u);

// XpsFilterBase with the three job steps given by the test.
class ScriptedFilter : public XpsFilterBase {
 public:
  // The flag is written from the destructor, so it must outlive the filter. Null means nobody
  // wants to know.
  explicit ScriptedFilter(bool* pDestroyed = nullptr) : m_pDestroyed(pDestroyed) {}
  ~ScriptedFilter() override {
    if (m_pDestroyed) *m_pDestroyed = true;
  }

  // Receives the filter itself, so a script can reach the members made public below, such as
  // IsRunning, without capturing a pointer.
  std::function<void(ScriptedFilter&)> m_run = [](ScriptedFilter&) {};
  std::function<void()> m_finish = [] {};
  std::function<void()> m_cancel = [] {};
  int m_runs = 0;
  int m_finishes = 0;
  int m_cancels = 0;

  using XpsFilterBase::GetDocumentConsumer;
  using XpsFilterBase::GetDocumentProvider;
  using XpsFilterBase::GetDriverParams;
  using XpsFilterBase::IsRunning;

 protected:
  void RunOperation() override {
    // Counted before the script runs, here and in the two steps below, so a step that throws is
    // still counted and a script sees its own call included.
    ++m_runs;
    m_run(*this);
  }
  void FinishOperation() override {
    ++m_finishes;
    m_finish();
  }
  void CancelOperation() override {
    ++m_cancels;
    m_cancel();
  }

 private:
  bool* m_pDestroyed;
};

// Owns the three host mocks and one filter that is not yet initialized; a test calls Initialize()
// when it needs the kept objects. After each test it checks that the filter is gone and has given
// back its references.
class XpsFilterBaseTest : public testing::Test {
 protected:
  void SetUp() override {
    ON_CALL(*m_pPropertyBag, GetProperty(_, _)).WillByDefault(Return(E_FAIL));
    // Once a test adds its own expectation for one property name, GetProperty calls with other
    // names would count as unexpected. This catch-all takes them and lets them fail with E_FAIL.
    // gMock tries newer expectations first, so a test's own one wins where it matches.
    EXPECT_CALL(*m_pPropertyBag, GetProperty(_, _)).Times(testing::AnyNumber());
    // Attach takes over the reference from construction without adding one, so resetting the
    // ComPtr destroys the filter unless something else still holds it.
    m_pFilter.Attach(new ScriptedFilter(&m_destroyed));
  }
  void TearDown() override {
    // Has to come before the counts: the filter holds references to the mocks while it lives. The
    // 1 expected afterwards is the fixture's own. If the test has already reset the pointer, this
    // does nothing.
    m_pFilter.Reset();
    EXPECT_TRUE(m_destroyed);
    EXPECT_EQ(m_pCommunicator->RefCount(), 1u);
    EXPECT_EQ(m_pPropertyBag->RefCount(), 1u);
    EXPECT_EQ(m_pManager->RefCount(), 1u);
  }
  HRESULT Initialize() {
    return m_pFilter->InitializeFilter(m_pCommunicator.Get(), m_pPropertyBag.Get(), m_pManager.Get());
  }

  ComPtr<NiceMock<MockInterFilterCommunicator>> m_pCommunicator = MakeDouble<NiceMock<MockInterFilterCommunicator>>();
  ComPtr<NiceMock<MockPrintPipelinePropertyBag>> m_pPropertyBag = MakeDouble<NiceMock<MockPrintPipelinePropertyBag>>();
  ComPtr<NiceMock<MockPrintPipelineManagerControl>> m_pManager = MakeDouble<NiceMock<MockPrintPipelineManagerControl>>();
  // Declared before m_pFilter, because members are destroyed in reverse order and the filter's
  // destructor writes to this flag.
  bool m_destroyed = false;
  ComPtr<ScriptedFilter> m_pFilter;
};

}  // namespace

// Both accepted interfaces must give the same pointer, as COM identity requires of IUnknown, and
// each success adds a reference that the test releases at once, or the destruction check in
// TearDown would fail.
TEST_F(XpsFilterBaseTest, QueryInterfaceAnswersOnlyUnknownAndPipelineFilter) {
  void* pOut = reinterpret_cast<void*>(1);
  EXPECT_EQ(m_pFilter->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  ASSERT_EQ(m_pFilter->QueryInterface(IID_IUnknown, &pOut), S_OK);
  EXPECT_EQ(pOut, static_cast<IPrintPipelineFilter*>(m_pFilter.Get()));
  static_cast<IUnknown*>(pOut)->Release();
  ASSERT_EQ(m_pFilter->QueryInterface(IID_IPrintPipelineFilter, &pOut), S_OK);
  EXPECT_EQ(pOut, static_cast<IPrintPipelineFilter*>(m_pFilter.Get()));
  static_cast<IUnknown*>(pOut)->Release();
  for (const IID& iid : {IID_IClassFactory, IID_IXpsDocumentProvider, IID_IStream}) {
    // A non-null start value makes the next check meaningful: QueryInterface itself must write
    // null when it refuses.
    pOut = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_pFilter->QueryInterface(iid, &pOut), E_NOINTERFACE);
    EXPECT_EQ(pOut, nullptr);
  }
}

TEST_F(XpsFilterBaseTest, LastReleaseDestroysTheFilter) {
  EXPECT_EQ(m_pFilter->AddRef(), 2u);  // the construction's reference, held by the ComPtr, and this one
  EXPECT_EQ(m_pFilter->Release(), 1u);
  EXPECT_FALSE(m_destroyed);
  m_pFilter.Reset();
  EXPECT_TRUE(m_destroyed);
}

// The strict mocks fail the test on any unexpected mocked call, so a rejected InitializeFilter may
// not have asked the bag for a property even when the bag itself was valid.
TEST_F(XpsFilterBaseTest, InitializeWithAnyNullArgumentFailsAndTheJobThenRefusesToStart) {
  auto pCommunicator = MakeDouble<StrictMock<MockInterFilterCommunicator>>();
  auto pBag = MakeDouble<StrictMock<MockPrintPipelinePropertyBag>>();
  auto pManager = MakeDouble<StrictMock<MockPrintPipelineManagerControl>>();
  const struct {
    IInterFilterCommunicator* communicator;
    IPrintPipelinePropertyBag* bag;
    IPrintPipelineManagerControl* manager;
  } cases[] = {{nullptr, pBag.Get(), pManager.Get()},
               {pCommunicator.Get(), nullptr, pManager.Get()},
               {pCommunicator.Get(), pBag.Get(), nullptr},
               {nullptr, nullptr, nullptr}};
  for (const auto& c : cases) {
    bool destroyed = false;
    ComPtr<ScriptedFilter> pFilter;
    // Each case gets a new filter, so nothing kept from one case can hide a failure in the next.
    pFilter.Attach(new ScriptedFilter(&destroyed));
    EXPECT_EQ(pFilter->InitializeFilter(c.communicator, c.bag, c.manager), E_FAIL);
    EXPECT_EQ(pFilter->StartOperation(), E_FAIL);
    EXPECT_EQ(pFilter->m_runs, 0);
    EXPECT_EQ(pFilter->GetDriverParams(), nullptr);
  }
  // The filters of the loop are gone by now. A count above 1 would mean that a rejected
  // InitializeFilter kept one of its valid arguments for good.
  EXPECT_EQ(pCommunicator->RefCount(), 1u);
  EXPECT_EQ(pBag->RefCount(), 1u);
  EXPECT_EQ(pManager->RefCount(), 1u);
}

TEST_F(XpsFilterBaseTest, StartBeforeInitializeFailsWithoutRunningOrRequestingShutdown) {
  // The manager was never given to this filter, so a call could only come from some other route;
  // the E_FAIL goes to the caller alone.
  EXPECT_CALL(*m_pManager, RequestShutdown(_, _)).Times(0);
  EXPECT_EQ(m_pFilter->StartOperation(), E_FAIL);
  EXPECT_EQ(m_pFilter->m_runs, 0);
  EXPECT_EQ(m_pFilter->m_finishes, 0);
}

TEST_F(XpsFilterBaseTest, SuccessfulJobRunsThenFinishesAndRequestsNoShutdown) {
  EXPECT_CALL(*m_pManager, RequestShutdown(_, _)).Times(0);
  // Runs inside FinishOperation, where m_runs is already 1 if the order is right; a finish that
  // came first would see 0.
  m_pFilter->m_finish = [this] { EXPECT_EQ(m_pFilter->m_runs, 1) << "finished before the job ran"; };
  ASSERT_EQ(Initialize(), S_OK);
  // The driver parameters exist although the bag answered E_FAIL to each property, so missing
  // properties do not make initialization fail.
  EXPECT_NE(m_pFilter->GetDriverParams(), nullptr);
  EXPECT_EQ(m_pFilter->StartOperation(), S_OK);
  EXPECT_EQ(m_pFilter->m_finishes, 1);
}

TEST_F(XpsFilterBaseTest, SecondInitializeReplacesTheKeptObjectsAndReleasesTheOldOnes) {
  auto pCommunicator = MakeDouble<NiceMock<MockInterFilterCommunicator>>();
  auto pBag = MakeDouble<NiceMock<MockPrintPipelinePropertyBag>>();
  auto pManager = MakeDouble<NiceMock<MockPrintPipelineManagerControl>>();
  ASSERT_EQ(m_pFilter->InitializeFilter(pCommunicator.Get(), pBag.Get(), pManager.Get()), S_OK);
  EXPECT_GT(pCommunicator->RefCount(), 1u);
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_EQ(pCommunicator->RefCount(), 1u);
  EXPECT_EQ(pBag->RefCount(), 1u);
  EXPECT_EQ(pManager->RefCount(), 1u);
  // Initializing again with the same objects keeps them.
  ASSERT_EQ(Initialize(), S_OK);
  // Two references, the fixture's and the filter's: the repeated call must not add a third or drop
  // the one it needs.
  EXPECT_EQ(m_pCommunicator->RefCount(), 2u);
}

// The exception-to-HRESULT table of the COM boundary.
struct ExceptionCase {
  const char* name;
  std::function<void()> raise;
  HRESULT expected;
  // GoogleTest finds this by argument-dependent lookup and prints the case name in messages
  // instead of the raw bytes of the struct.
  friend void PrintTo(const ExceptionCase& c, std::ostream* os) { *os << c.name; }
};

class ExceptionTableTest : public XpsFilterBaseTest, public testing::WithParamInterface<ExceptionCase> {};

// The failure takes this path: RunOperation throws, FinishOperation still runs, the manager is
// told the mapped code, and StartOperation returns it. The mocked RequestShutdown returns S_OK by
// default, so it leaves the result alone.
TEST_P(ExceptionTableTest, JobExceptionBecomesItsHresultAfterFinishingAndIsReportedToTheManager) {
  EXPECT_CALL(*m_pManager, RequestShutdown(GetParam().expected, nullptr)).Times(1);
  m_pFilter->m_run = [](ScriptedFilter&) { GetParam().raise(); };
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_EQ(m_pFilter->StartOperation(), GetParam().expected);
  EXPECT_EQ(m_pFilter->m_finishes, 1) << "FinishOperation skipped after a failure";
}

// Here the run succeeds and the finish step throws, so a result fixed as S_OK after the run would
// be wrong.
TEST_P(ExceptionTableTest, FinishExceptionBecomesTheResultAndIsReportedToTheManager) {
  EXPECT_CALL(*m_pManager, RequestShutdown(GetParam().expected, nullptr)).Times(1);
  m_pFilter->m_finish = [] { GetParam().raise(); };
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_EQ(m_pFilter->StartOperation(), GetParam().expected);
}

// The order of the handlers matters: std::bad_alloc is also a std::exception, so a general handler
// placed first would give the wrong code. HresultError keeps the code it carries, while
// CAtlException does not: thrown with E_OUTOFMEMORY, it must come out as E_UNEXPECTED, like the
// thrown int that is no exception class at all.
INSTANTIATE_TEST_SUITE_P(
    Boundary, ExceptionTableTest,
    testing::Values(
        ExceptionCase{"HresultError", [] { throw HresultError(kFailure, "Base/test.cpp", 12); }, kFailure},
        ExceptionCase{"LogicError", [] { throw std::logic_error("m_pReader could not get."); }, E_FAIL},
        ExceptionCase{"InvalidArgument", [] { throw std::invalid_argument("pFixedPage is null."); }, E_FAIL},
        ExceptionCase{"OverflowError", [] { throw std::overflow_error("IPrintWriteStream::WriteBytes failed."); },
                      E_FAIL},
        ExceptionCase{"BadAlloc", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY},
        ExceptionCase{"CAtlException", [] { throw CAtlException(E_OUTOFMEMORY); }, E_UNEXPECTED},
        ExceptionCase{"SomethingElse", [] { throw 42; }, E_UNEXPECTED}),
    [](const testing::TestParamInfo<ExceptionCase>& info) { return std::string(info.param.name); });

// The job fails with kFailure, the manager refuses the shutdown with E_ACCESSDENIED, and the
// caller sees the second code. FinishOperation has still run once.
TEST_F(XpsFilterBaseTest, FailingShutdownRequestReplacesTheResult) {
  EXPECT_CALL(*m_pManager, RequestShutdown(kFailure, nullptr)).WillOnce(Return(E_ACCESSDENIED));
  m_pFilter->m_run = [](ScriptedFilter&) { throw HresultError(kFailure, "Base/test.cpp", 1); };
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_EQ(m_pFilter->StartOperation(), E_ACCESSDENIED);
  EXPECT_EQ(m_pFilter->m_finishes, 1);
}

TEST_F(XpsFilterBaseTest, JobRunsInTheMultithreadedApartmentAndLeavesIt) {
  ASSERT_EQ(Initialize(), S_OK);
  HRESULT insideJob = E_FAIL;
  HRESULT afterJob = E_FAIL;
  // A new thread starts without a COM apartment, whatever the test runner's own thread has set up,
  // so both results depend on the job alone.
  std::thread([&] {
    m_pFilter->m_run = [&](ScriptedFilter&) {
      insideJob = CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // re-entry: S_FALSE
      // S_FALSE is a success too and needs its own CoUninitialize; without it the thread would
      // stay in COM after the job and afterJob would be S_FALSE.
      if (SUCCEEDED(insideJob)) CoUninitialize();
    };
    EXPECT_EQ(m_pFilter->StartOperation(), S_OK);
    afterJob = CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // S_OK: the job left COM
    if (SUCCEEDED(afterJob)) CoUninitialize();
  }).join();
  // Read after the join, which makes the thread's writes visible here. The E_FAIL start value
  // shows up if the script never ran.
  EXPECT_EQ(insideJob, S_FALSE);
  EXPECT_EQ(afterJob, S_OK);
}

// A request for the multithreaded apartment fails with RPC_E_CHANGED_MODE on such a thread. The
// job must run all the same and must not balance the failed call: an extra CoUninitialize would
// close the thread's own apartment, and afterJob would become S_OK.
TEST_F(XpsFilterBaseTest, ThreadInSingleThreadedApartmentStillRunsTheJobAndKeepsItsApartment) {
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_CALL(*m_pManager, RequestShutdown(_, _)).Times(0);
  HRESULT insideJob = E_FAIL;
  HRESULT afterJob = E_FAIL;
  std::thread([&] {
    // A failed ASSERT leaves only this lambda, so the checks after the join still run and report
    // the E_FAIL start values.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    m_pFilter->m_run = [&](ScriptedFilter&) {
      insideJob = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      if (SUCCEEDED(insideJob)) CoUninitialize();
    };
    EXPECT_EQ(m_pFilter->StartOperation(), S_OK);
    // Still in its own apartment: the job did not call CoUninitialize for it.
    afterJob = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(afterJob)) CoUninitialize();
    // Balances the thread's own first CoInitializeEx.
    CoUninitialize();
  }).join();
  EXPECT_EQ(m_pFilter->m_runs, 1);
  EXPECT_EQ(insideJob, S_FALSE);
  EXPECT_EQ(afterJob, S_FALSE);
}

// A shutdown does not stop a later StartOperation from calling the job: it still runs and returns
// S_OK. What it finds is a cleared running flag, which the start must not set again.
TEST_F(XpsFilterBaseTest, ShutdownBeforeStartClearsRunningFlagCancelsAndTellsTheManager) {
  ASSERT_EQ(Initialize(), S_OK);
  int cancelsSeen = 0;
  // Each call compares the cancels so far with its own number, 1 then 2, so a manager told before
  // CancelOperation would see one too few.
  EXPECT_CALL(*m_pManager, FilterFinished()).Times(2).WillRepeatedly([&] {
    EXPECT_EQ(m_pFilter->m_cancels, ++cancelsSeen) << "FilterFinished before CancelOperation";
    return S_OK;
  });
  EXPECT_TRUE(m_pFilter->IsRunning());
  EXPECT_EQ(m_pFilter->ShutdownOperation(), S_OK);
  EXPECT_FALSE(m_pFilter->IsRunning());
  // Starts as true, so the check below also fails if the job never ran.
  bool runningInJob = true;
  m_pFilter->m_run = [&](ScriptedFilter& filter) { runningInJob = filter.IsRunning(); };
  EXPECT_EQ(m_pFilter->StartOperation(), S_OK);
  EXPECT_FALSE(runningInJob) << "the running flag came back";
  EXPECT_EQ(m_pFilter->ShutdownOperation(), S_OK);
  EXPECT_FALSE(m_pFilter->IsRunning());
}

TEST_F(XpsFilterBaseTest, ShutdownReportsFailureOfCancelOrOfFilterFinishedAsFail) {
  ASSERT_EQ(Initialize(), S_OK);
  m_pFilter->m_cancel = [] { throw std::runtime_error("cancel failed"); };
  // Two WillOnce clauses demand exactly two calls. The first shutdown must therefore reach the
  // manager although its cancel threw. The second has a working cancel but gets kFailure from the
  // manager, which comes out as E_FAIL and not as kFailure.
  EXPECT_CALL(*m_pManager, FilterFinished()).WillOnce(Return(S_OK)).WillOnce(Return(kFailure));
  EXPECT_EQ(m_pFilter->ShutdownOperation(), E_FAIL);  // FilterFinished still called
  m_pFilter->m_cancel = [] {};
  EXPECT_EQ(m_pFilter->ShutdownOperation(), E_FAIL);
}

// No InitializeFilter here, so there is no manager to tell, and that absence is not an error.
TEST_F(XpsFilterBaseTest, ShutdownWithoutManagerStillCancels) {
  EXPECT_EQ(m_pFilter->ShutdownOperation(), S_OK);
  EXPECT_EQ(m_pFilter->m_cancels, 1);
}

// The two misuses raise different types: std::logic_error for a call made too early, and
// std::invalid_argument, derived from it, for a null slot. Initialization has to come between the
// two blocks, or the second would meet the first error.
TEST_F(XpsFilterBaseTest, DocumentObjectsAreRefusedBeforeInitializeAndForANullSlot) {
  ComPtr<IXpsDocumentProvider> pProvider;
  try {
    m_pFilter->GetDocumentProvider(&pProvider);
    ADD_FAILURE() << "no error before InitializeFilter";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "This function must be called after SetUp() call.");
  }
  ASSERT_EQ(Initialize(), S_OK);
  try {
    m_pFilter->GetDocumentConsumer(nullptr);
    ADD_FAILURE() << "a null slot was accepted";
  } catch (const std::invalid_argument& e) {
    // Searched for rather than compared whole, so the message may carry more text around this
    // part.
    EXPECT_NE(std::string(e.what()).find("ppStream is null."), std::string::npos) << e.what();
  }
}

TEST_F(XpsFilterBaseTest, DriverNamespacePrefixIsAskedOfTheDriverPropertyBagThroughItsInterface) {
  auto pDriverBag = MakeDouble<NiceMock<MockPrinterPropertyBag>>();
  EXPECT_CALL(*m_pPropertyBag, GetProperty(testing::StrEq(L"DriverPropertyBag"), _))
      .WillRepeatedly(ReturnVariantObject<1>(pDriverBag->Identity()));
  // WillOnce allows exactly one call, so the prefix must be fetched once and not again for the
  // same filter.
  EXPECT_CALL(*pDriverBag, GetString(pipeline_mocks::SystemStringEq(L"VP_OEMNsPrefix"), _)).WillOnce(ReturnBstr<1>(L"abc"));
  ASSERT_EQ(Initialize(), S_OK);

  // An object in the variant that is no driver property bag is never used as one.
  auto pStranger = MakeDouble<StrictMock<MockUnknown>>();
  // The newer expectation takes over from the earlier one for this name. The strict stranger fails
  // the test if one of its mocked methods is called without an expectation, yet InitializeFilter
  // must still succeed.
  EXPECT_CALL(*m_pPropertyBag, GetProperty(testing::StrEq(L"DriverPropertyBag"), _))
      .WillRepeatedly(ReturnVariantObject<1>(pStranger->Identity()));
  ComPtr<ScriptedFilter> pFilter;
  pFilter.Attach(new ScriptedFilter());
  EXPECT_EQ(pFilter->InitializeFilter(m_pCommunicator.Get(), m_pPropertyBag.Get(), m_pManager.Get()), S_OK);
  // Both filters have to go before the counts are read, since either may still hold an object it
  // got from the bag.
  pFilter.Reset();
  m_pFilter.Reset();
  EXPECT_EQ(pDriverBag->RefCount(), 1u);
  EXPECT_EQ(pStranger->RefCount(), 1u);
}
