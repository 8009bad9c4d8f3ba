// The feed-direction filter driven as the pipeline drives it (InitializeFilter, StartOperation)
// over GoogleMock doubles of the pipeline, the page, the consumer and the streams, with the
// scope tickets given directly: which pages are turned, what reaches the consumer, the
// decision event, and how failures end the job.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "PipelineMocks.h"
#include "PipelineStreamDoubles.h"
#include "RenderFilter.h"
#include "TraceRecorder.h"
#include "com/combase.h"
#include "com/live_objects.h"
#include "dllentry/DllEntry.h"
#include "dllentry/ModuleObjectCount.h"
#include "dllentry/TraceGuids.h"
#include "win32/winbase.h"
#include "xml/XmlUtility.h"
#include "xps/printschema/ScopeTicketProvider.h"

namespace {
using ::testing::_;
using ::testing::Eq;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrEq;
using namespace pipeline_mocks;
using pipeline_doubles::MemoryPrintReadStream;
using pipeline_doubles::MemoryPrintWriteStream;

constexpr const char kPageMarkup[] =
    "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06/fixedpage\" Width=\"600\" Height=\"800\">"
    "<Path Data=\"M 0,0 L 10,10\" Fill=\"#FF000000\"/></FixedPage>";
constexpr const char kTurnedPageMarkup[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<FixedPage Height=\"600.00\" Width=\"800.00\" xmlns=\"http://schemas.microsoft.com/xps/2005/06/fixedpage\">"
    "<Canvas RenderTransform=\"0.0000,1.0000,-1.0000,0.0000,800.0000,0.0000\">"
    "<Path Data=\"M 0,0 L 10,10\" Fill=\"#FF000000\"></Path></Canvas></FixedPage>";

struct Feature {
  std::wstring name;
  std::wstring option;
  long width = 0;  // for PageMediaSize: MediaSizeWidth and MediaSizeHeight
  long height = 0;
};

ComPtr<IXMLDOMDocument2> Ticket(std::initializer_list<Feature> features) {
  std::wstring xml =
      L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      L"<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
      L"xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\" "
      L"xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      L"version=\"1\">";
  for (const Feature& f : features) {
    xml += L"<psf:Feature name=\"psk:" + f.name + L"\"><psf:Option name=\"psk:" + f.option + L"\">";
    if (f.width || f.height) {
      xml += L"<psf:ScoredProperty name=\"psk:MediaSizeWidth\"><psf:Value xsi:type=\"xsd:integer\">" +
             std::to_wstring(f.width) + L"</psf:Value></psf:ScoredProperty>";
      xml += L"<psf:ScoredProperty name=\"psk:MediaSizeHeight\"><psf:Value xsi:type=\"xsd:integer\">" +
             std::to_wstring(f.height) + L"</psf:Value></psf:ScoredProperty>";
    }
    xml += L"</psf:Option></psf:Feature>";
  }
  xml += L"</psf:PrintTicket>";
  return XmlUtility::LoadFromText(xml.c_str());
}

// The scope tickets in effect, given by the test instead of being learnt from the parts.
class GivenScopeTickets : public ScopeTicketProvider {
 public:
  HRESULT Open(IPrintReadStream*, BSTR, HANDLE) override { return S_OK; }
  HRESULT Close() override { return S_OK; }
  HRESULT UpdateForPart(IUnknown*) override { return S_OK; }
  IXMLDOMDocument2* FindScopeTicket(TicketScope scope) override { return m_tickets[scope].Get(); }
  HRESULT GetScopeTicket(TicketScope scope, IXMLDOMDocument2** ppTicket) override {
    *ppTicket = m_tickets[scope].Get();
    return *ppTicket ? S_OK : E_PENDING;
  }
  void Set(ComPtr<IXMLDOMDocument2> job, ComPtr<IXMLDOMDocument2> page) {
    m_tickets[Job] = job;
    m_tickets[Document] = job;
    m_tickets[Page] = page;
  }

 private:
  ComPtr<IXMLDOMDocument2> m_tickets[3];
};

class TestRenderFilter : public RenderFilter {
 public:
  explicit TestRenderFilter(std::shared_ptr<ScopeTicketProvider> pTickets) : RenderFilter(std::move(pTickets)) {}
  using RenderFilter::HandleFixedPage;
};

// One page with its ticket and streams, wired like the validator needs it.
struct PageDoubles {
  PageDoubles() {
    ON_CALL(*pPage, GetStream(_)).WillByDefault(ReturnInterface<0>(pMarkup.Get()));
    ON_CALL(*pPage, GetWriteStream(_)).WillByDefault(ReturnInterface<0>(pOutput.Get()));
    ON_CALL(*pPage, GetPrintTicket(_)).WillByDefault(Return(HRESULT_FROM_WIN32(ERROR_NOT_FOUND)));
    ON_CALL(*pPage, SetPrintTicket(_)).WillByDefault(Return(S_OK));
  }
  ComPtr<NiceMock<MockFixedPage>> pPage = MakeDouble<NiceMock<MockFixedPage>>();
  ComPtr<MemoryPrintReadStream> pMarkup = MemoryPrintReadStream::Create(kPageMarkup);
  ComPtr<MemoryPrintWriteStream> pOutput = MemoryPrintWriteStream::Create();
};

class RenderFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    m_countBefore = ModuleObjectCount::Get();
    m_stringsBefore = com::LiveStringCount();
    m_objectsBefore = com::LiveObjectCount();
    ASSERT_TRUE(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr));
    pFilter.Attach(new TestRenderFilter(pTickets));
    SetTickets({}, {});

    ON_CALL(*pCommunicator, RequestReader(_)).WillByDefault(ReturnInterface<0>(pProvider.Get()));
    ON_CALL(*pCommunicator, RequestWriter(_)).WillByDefault(ReturnInterface<0>(pConsumer.Get()));
    ON_CALL(*pPropertyBag, GetProperty(_, _)).WillByDefault(Return(E_INVALIDARG));
    ON_CALL(*pPropertyBag, GetProperty(StrEq(L"DriverPropertyBag"), _))
        .WillByDefault(ReturnVariantObject<1>(pDriverBag->Identity()));
    ON_CALL(*pPropertyBag, GetProperty(StrEq(L"PerUserPrintTicket"), _))
        .WillByDefault(ReturnVariantObject<1>(pTicketFactory->Identity()));
    ON_CALL(*pPropertyBag, GetProperty(StrEq(L"PrinterName"), _)).WillByDefault(ReturnVariantText<1>(L"Printer"));
    ON_CALL(*pPropertyBag, GetProperty(StrEq(L"UserSecurityToken"), _))
        .WillByDefault(ReturnVariantHandle<1>(reinterpret_cast<HANDLE>(0x10)));
    ON_CALL(*pTicketFactory, GetStream(_)).WillByDefault(ReturnInterface<0>(pDefaultTicket.Get()));
    ON_CALL(*pDriverBag, GetString(_, _)).WillByDefault(Return(E_INVALIDARG));
    ON_CALL(*pControl, RequestShutdown(_, _)).WillByDefault(Return(S_OK));
    ON_CALL(*pControl, FilterFinished()).WillByDefault(Return(S_OK));
    ON_CALL(*pConsumer, SendFixedPage(_)).WillByDefault(Return(S_OK));
    ON_CALL(*pConsumer, CloseSender()).WillByDefault(Return(S_OK));
    ON_CALL(*pConsumer, GetNewEmptyPart(_, _, _, _))
        .WillByDefault([this](const wchar_t*, REFIID, void** ppNew, IPrintWriteStream** ppWrite) {
          pNewTicket->AddRef();
          *ppNew = static_cast<IPartPrintTicket*>(pNewTicket.Get());
          auto pStream = MemoryPrintWriteStream::Create();
          *ppWrite = pStream.Detach();
          return S_OK;
        });
  }
  void TearDown() override {
    pFilter.Reset();
    EXPECT_TRUE(DllMain(nullptr, DLL_PROCESS_DETACH, nullptr));
    EXPECT_EQ(m_countBefore, ModuleObjectCount::Get()) << "the filter's count was not given back";
    pTickets.reset();
    EXPECT_EQ(m_stringsBefore, com::LiveStringCount()) << "a system string was leaked";
    EXPECT_EQ(m_objectsBefore, com::LiveObjectCount()) << "a platform object (reader, document) was leaked";
    CoUninitialize();
  }

  void SetTickets(std::initializer_list<Feature> job, std::initializer_list<Feature> page) {
    pTickets->Set(Ticket(job), Ticket(page));
  }
  void SetPlatform(const wchar_t* platform) {
    ON_CALL(*pDriverBag, GetString(StrEq(L"VP_Platform"), _)).WillByDefault(ReturnBstr<1>(platform));
  }
  /// Runs a job of the given pages through the filter; returns StartOperation's result.
  HRESULT RunJob(std::initializer_list<IFixedPage*> pages) {
    std::vector<IFixedPage*> parts(pages);
    std::size_t next = 0;
    ON_CALL(*pProvider, GetXpsPart(_)).WillByDefault([parts, next](IUnknown** ppPart) mutable {
      *ppPart = nullptr;
      if (next < parts.size()) {
        *ppPart = parts[next++];
        (*ppPart)->AddRef();
      }
      return S_OK;
    });
    EXPECT_EQ(S_OK, pFilter->InitializeFilter(pCommunicator.Get(), pPropertyBag.Get(), pControl.Get()));
    return pFilter->StartOperation();
  }

  std::shared_ptr<GivenScopeTickets> pTickets = std::make_shared<GivenScopeTickets>();
  ComPtr<TestRenderFilter> pFilter;
  ComPtr<NiceMock<MockInterFilterCommunicator>> pCommunicator = MakeDouble<NiceMock<MockInterFilterCommunicator>>();
  ComPtr<NiceMock<MockPrintPipelinePropertyBag>> pPropertyBag = MakeDouble<NiceMock<MockPrintPipelinePropertyBag>>();
  ComPtr<NiceMock<MockPrintPipelineManagerControl>> pControl =
      MakeDouble<NiceMock<MockPrintPipelineManagerControl>>();
  ComPtr<NiceMock<MockXpsDocumentProvider>> pProvider = MakeDouble<NiceMock<MockXpsDocumentProvider>>();
  ComPtr<NiceMock<MockXpsDocumentConsumer>> pConsumer = MakeDouble<NiceMock<MockXpsDocumentConsumer>>();
  ComPtr<NiceMock<MockPrinterPropertyBag>> pDriverBag = MakeDouble<NiceMock<MockPrinterPropertyBag>>();
  ComPtr<NiceMock<MockPrintReadStreamFactory>> pTicketFactory = MakeDouble<NiceMock<MockPrintReadStreamFactory>>();
  ComPtr<MemoryPrintReadStream> pDefaultTicket = MemoryPrintReadStream::Create("<t/>");
  ComPtr<NiceMock<MockPartPrintTicket>> pNewTicket = MakeDouble<NiceMock<MockPartPrintTicket>>();
  LONG m_countBefore = 0;
  long m_stringsBefore = 0;
  long m_objectsBefore = 0;
};

const std::initializer_list<Feature> kLongEdgeFirst = {{L"JobFeedDirection", L"LongEdgeFirst"}};

TEST_F(RenderFilterTest, PageThatNeedsNoTurnReachesTheConsumerAsItCame) {
  PageDoubles page;
  SetTickets(kLongEdgeFirst, {{L"PageInputBin", L"AutoSelect"}, {L"PageOrientation", L"Portrait"}});
  EXPECT_CALL(*pConsumer, SendFixedPage(Eq(static_cast<IFixedPage*>(page.pPage.Get()))));
  EXPECT_CALL(*page.pPage, GetWriteStream(_)).Times(0);
  EXPECT_CALL(*page.pPage, GetPrintTicket(_)).Times(0);
  EXPECT_CALL(*page.pPage, SetPrintTicket(_)).Times(0);
  EXPECT_EQ(S_OK, RunJob({page.pPage.Get()}));
  EXPECT_TRUE(page.pOutput->Bytes().empty());
}

TEST_F(RenderFilterTest, LongEdgePortraitPageFromTray5IsTurnedBeforeItIsSent) {
  PageDoubles page;
  SetTickets(kLongEdgeFirst, {{L"PageInputBin", L"Tray5"}, {L"PageOrientation", L"Portrait"}});
  ::testing::Sequence order;
  EXPECT_CALL(*page.pPage, SetPrintTicket(Eq(static_cast<IPartPrintTicket*>(pNewTicket.Get())))).InSequence(order);
  EXPECT_CALL(*pConsumer, SendFixedPage(Eq(static_cast<IFixedPage*>(page.pPage.Get())))).InSequence(order);
  EXPECT_EQ(S_OK, RunJob({page.pPage.Get()}));
  EXPECT_EQ(kTurnedPageMarkup, page.pOutput->Bytes());
  EXPECT_EQ(1, page.pOutput->CloseCalls());
}

TEST_F(RenderFilterTest, DelvanPlatformTurnsAPageOfLetterSizeAsTheOutputSize) {
  PageDoubles page;
  SetPlatform(L"DelvanB");
  SetTickets({{L"JobOutputPaperSize", L"SameAsPaperSize"}},
             {{L"PageMediaSize", L"NorthAmericaLetter", 215900, 279400}});
  EXPECT_CALL(*pConsumer, SendFixedPage(_));
  EXPECT_EQ(S_OK, RunJob({page.pPage.Get()}));
  EXPECT_EQ(kTurnedPageMarkup, page.pOutput->Bytes());
}

TEST_F(RenderFilterTest, DecisionEventCarriesTheSixSettingsAndTheDecisionOncePerPage) {
  PageDoubles turned, kept;
  SetPlatform(L"DelvanA");
  SetTickets({{L"JobOutputPaperSize", L"ISOA4"}}, {{L"PageMediaSize", L"ISOA4", 210000, 297000}});
  TraceRecorder recorder(FeedDirectionFilterTraceControlGuid, RenderFilter::DecisionFlag);
  EXPECT_EQ(S_OK, RunJob({turned.pPage.Get()}));
  SetTickets({{L"JobOutputPaperSize", L"ISOA3"}}, {{L"PageInputBin", L"Cassette"}});
  EXPECT_EQ(S_OK, RunJob({kept.pPage.Get()}));

  const auto events = recorder.EventsOf(RenderFilter::MessageGuid);
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ(RenderFilter::DecisionMessageNumber, events[0].number);
  ASSERT_EQ(7u, events[0].args.size());
  EXPECT_EQ(L"LongEdgeFirst", events[0].Wide(0));
  EXPECT_EQ(L"AutoTray", events[0].Wide(1));
  EXPECT_EQ(L"Portrait", events[0].Wide(2));
  EXPECT_EQ(L"DelvanA", events[0].Wide(3));
  EXPECT_EQ(L"ISOA4", events[0].Wide(4));
  EXPECT_EQ(L"ISOA4", events[0].Wide(5));
  EXPECT_EQ(1, events[0].Int32(6));
  ASSERT_EQ(7u, events[1].args.size());
  EXPECT_EQ(L"AutoTray", events[1].Wide(1)) << "Cassette is read as AutoTray";
  EXPECT_EQ(L"CustomMediaSize", events[1].Wide(4));
  EXPECT_EQ(L"ISOA3", events[1].Wide(5));
  EXPECT_EQ(0, events[1].Int32(6));
}

TEST_F(RenderFilterTest, DecisionEventIsSilentUnlessItsFlagIsEnabled) {
  PageDoubles page;
  TraceRecorder recorder(FeedDirectionFilterTraceControlGuid, 0x1 | 0x4);
  EXPECT_EQ(S_OK, RunJob({page.pPage.Get()}));
  EXPECT_TRUE(recorder.EventsOf(RenderFilter::MessageGuid).empty());
}

TEST_F(RenderFilterTest, FailedSendEndsTheJobWithItsCode) {
  PageDoubles page;
  ON_CALL(*pConsumer, SendFixedPage(_)).WillByDefault(Return(STG_E_MEDIUMFULL));
  EXPECT_CALL(*pControl, RequestShutdown(STG_E_MEDIUMFULL, _));
  EXPECT_EQ(STG_E_MEDIUMFULL, RunJob({page.pPage.Get()}));
}

TEST_F(RenderFilterTest, PageWhoseTurnFailsIsNotSent) {
  PageDoubles page;
  SetTickets(kLongEdgeFirst, {{L"PageInputBin", L"Tray5"}});
  page.pOutput->FailWriteBytesWith(STG_E_WRITEFAULT);
  EXPECT_CALL(*pConsumer, SendFixedPage(_)).Times(0);
  EXPECT_EQ(STG_E_WRITEFAULT, RunJob({page.pPage.Get()})) << "the job fails with the failing write's code";
  EXPECT_EQ(0, page.pOutput->CloseCalls());
}

TEST_F(RenderFilterTest, HandlerErrorInsideTheParseGivesTheJobTheCodeOfThatError) {
  PageDoubles page;
  page.pMarkup = MemoryPrintReadStream::Create(
      "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06/fixedpage\" Height=\"800\"/>");
  ON_CALL(*page.pPage, GetStream(_)).WillByDefault(ReturnInterface<0>(page.pMarkup.Get()));
  SetTickets(kLongEdgeFirst, {{L"PageInputBin", L"Tray5"}});
  EXPECT_CALL(*pConsumer, SendFixedPage(_)).Times(0);
  EXPECT_EQ(E_FAIL, RunJob({page.pPage.Get()})) << "a logic error becomes E_FAIL";
}

TEST_F(RenderFilterTest, TicketThatCannotBeReadEndsTheJobAndThePageIsNotSent) {
  PageDoubles page;
  // A page ticket that does not declare the keywords namespace cannot be read.
  pTickets->Set(Ticket({}), XmlUtility::LoadFromText(
                                L"<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/"
                                L"printing/printschemaframework\" version=\"1\"/>"));
  EXPECT_CALL(*pConsumer, SendFixedPage(_)).Times(0);
  EXPECT_EQ(E_UNEXPECTED, RunJob({page.pPage.Get()}));
  EXPECT_TRUE(page.pOutput->Bytes().empty());
}

TEST_F(RenderFilterTest, PageNestedBeyondTheReadersLimitFailsTheJobAndReleasesEverything) {
  PageDoubles page;
  std::string markup = "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06/fixedpage\" Width=\"6\" Height=\"8\">";
  for (int i = 0; i < 100000; ++i) markup += "<Canvas>";
  for (int i = 0; i < 100000; ++i) markup += "</Canvas>";
  markup += "</FixedPage>";
  page.pMarkup = MemoryPrintReadStream::Create(markup);
  ON_CALL(*page.pPage, GetStream(_)).WillByDefault(ReturnInterface<0>(page.pMarkup.Get()));
  SetTickets(kLongEdgeFirst, {{L"PageInputBin", L"Tray5"}});
  EXPECT_CALL(*pConsumer, SendFixedPage(_)).Times(0);
  EXPECT_TRUE(FAILED(RunJob({page.pPage.Get()})));
  EXPECT_EQ(0, page.pOutput->CloseCalls());
}

struct NoConsumerCase {
  const char* name;
  const wchar_t* inputBin;
};

class NoConsumerTest : public RenderFilterTest, public ::testing::WithParamInterface<NoConsumerCase> {};

TEST_P(NoConsumerTest, PageHandledWithoutConsumerIsRefusedByName) {
  PageDoubles page;
  SetTickets(kLongEdgeFirst, {{L"PageInputBin", GetParam().inputBin}});
  try {
    pFilter->HandleFixedPage(ComPtr<IFixedPage>(page.pPage.Get()));
    ADD_FAILURE() << "a page was handled without a consumer";
  } catch (const std::invalid_argument& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("pXpsDocuConsumer is null."));
  }
  EXPECT_TRUE(page.pOutput->Bytes().empty());
}

INSTANTIATE_TEST_SUITE_P(Pages, NoConsumerTest,
                         ::testing::Values(NoConsumerCase{"PageToTurn", L"Tray5"},
                                           NoConsumerCase{"PageToKeep", L"AutoSelect"}),
                         [](const ::testing::TestParamInfo<NoConsumerCase>& info) {
                           return std::string(info.param.name);
                         });

// ShutdownOperation arrives while the loop waits for a part, and the part comes all the same:
// whatever its kind, the job ends with the cancellation code and sends nothing.
struct PartAfterShutdownCase {
  const char* name;
  const wchar_t* inputBin;  // null: a fixed document instead of a page
};

class PartAfterShutdownTest : public RenderFilterTest,
                              public ::testing::WithParamInterface<PartAfterShutdownCase> {};

TEST_P(PartAfterShutdownTest, PartHandedOverAfterShutdownEndsTheJobAsCancelled) {
  const HRESULT kCancelled = HRESULT_FROM_WIN32(ERROR_CANCELLED);
  PageDoubles page;
  auto pDocument = MakeDouble<NiceMock<MockFixedDocument>>();
  IUnknown* pPart = GetParam().inputBin ? static_cast<IUnknown*>(static_cast<IFixedPage*>(page.pPage.Get()))
                                        : static_cast<IUnknown*>(static_cast<IFixedDocument*>(pDocument.Get()));
  SetTickets(kLongEdgeFirst, {{L"PageInputBin", GetParam().inputBin ? GetParam().inputBin : L"Tray5"}});
  bool handedOver = false;
  ON_CALL(*pProvider, GetXpsPart(_)).WillByDefault([&](IUnknown** ppPart) {
    *ppPart = nullptr;
    if (handedOver) return S_OK;
    handedOver = true;
    EXPECT_EQ(S_OK, pFilter->ShutdownOperation());
    pPart->AddRef();
    *ppPart = pPart;
    return S_OK;
  });
  EXPECT_CALL(*pConsumer, SendFixedPage(_)).Times(0);
  EXPECT_CALL(*pConsumer, SendFixedDocument(_)).Times(0);
  EXPECT_CALL(*pControl, RequestShutdown(kCancelled, _)).Times(1);
  EXPECT_EQ(S_OK, pFilter->InitializeFilter(pCommunicator.Get(), pPropertyBag.Get(), pControl.Get()));
  EXPECT_EQ(kCancelled, pFilter->StartOperation());
  EXPECT_TRUE(page.pOutput->Bytes().empty()) << "the page was not rewritten";
}

INSTANTIATE_TEST_SUITE_P(Parts, PartAfterShutdownTest,
                         ::testing::Values(PartAfterShutdownCase{"PageToTurn", L"Tray5"},
                                           PartAfterShutdownCase{"PageToKeep", L"AutoSelect"},
                                           PartAfterShutdownCase{"OtherPart", nullptr}),
                         [](const ::testing::TestParamInfo<PartAfterShutdownCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(RenderFilterTest, NullPageIsRefusedByName) {
  try {
    pFilter->HandleFixedPage(ComPtr<IFixedPage>());
    ADD_FAILURE() << "a null page was handled";
  } catch (const std::invalid_argument& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("pFixedPage is null."));
  }
}

TEST_F(RenderFilterTest, FilterCountsAsAModuleObjectWhileItLives) {
  const LONG withFilter = ModuleObjectCount::Get();
  pFilter.Reset();
  EXPECT_EQ(withFilter - 1, ModuleObjectCount::Get());
}
}  // namespace
