// The part loop and the default dispatch: part kinds, their order, the scope ticket updates,
// empty jobs, failing reads and sends, readers and writers of the wrong kind.
#include "FilterPipelineFixture.h"
#include "logging/HresultError.h"

using namespace pipeline_mocks;
using testing::_;
using testing::InSequence;
using testing::Return;
using testing::StrEq;

namespace {
// Differs from the standard codes used below, such as E_FAIL and E_NOINTERFACE, so finding it in a
// result shows that the code was passed on unchanged.
constexpr HRESULT kFailure = HR(0x80071234u);
}

TEST_F(FilterPipelineTest, WholeJobReachesConsumerInDeliveryOrderWithScopeUpdatesForSequenceDocumentsAndPages) {
  auto pXpsDocument = MakeDouble<Nice<MockXpsDocument>>();
  auto pSequence = MakeDouble<Nice<MockFixedDocumentSequence>>();
  auto pDocument = MakeDouble<Nice<MockFixedDocument>>();
  auto pPage1 = MakeDouble<Nice<MockFixedPage>>();
  auto pPage2 = MakeDouble<Nice<MockFixedPage>>();
  auto pResource = MakeDouble<Nice<MockPartBase>>();
  DeliverParts({pXpsDocument->Identity(), pSequence->Identity(), pDocument->Identity(), pPage1->Identity(),
                pPage2->Identity(), pResource->Identity()});
  // Only the sequence, the document and the pages update the tickets (expected below).
  EXPECT_CALL(*m_pScope, UpdateForPart(_)).Times(0);
  {
    // The mock tries the newest expectation first. The four updates named below are therefore
    // matched before the general Times(0) above, which catches an update for any other part.
    InSequence order;
    // The consumer comes first, then the reader, then the tickets.
    EXPECT_CALL(*m_pCommunicator, RequestWriter(_));
    EXPECT_CALL(*m_pCommunicator, RequestReader(_));
    // The tickets are opened once, after both ends of the pipeline are there and before the first
    // part is handled.
    EXPECT_CALL(*m_pScope, Open(m_pTicketStream.Get(), _, UserToken()));
    EXPECT_CALL(*m_pWriter, SendXpsDocument(static_cast<IXpsDocument*>(pXpsDocument.Get())));
    // For each of these parts the update comes before the send, so a handler already sees the
    // tickets that belong to its part.
    EXPECT_CALL(*m_pScope, UpdateForPart(pSequence->Identity()));
    EXPECT_CALL(*m_pWriter, SendFixedDocumentSequence(static_cast<IFixedDocumentSequence*>(pSequence.Get())));
    EXPECT_CALL(*m_pScope, UpdateForPart(pDocument->Identity()));
    EXPECT_CALL(*m_pWriter, SendFixedDocument(static_cast<IFixedDocument*>(pDocument.Get())));
    EXPECT_CALL(*m_pScope, UpdateForPart(pPage1->Identity()));
    EXPECT_CALL(*m_pWriter, SendFixedPage(static_cast<IFixedPage*>(pPage1.Get())));
    EXPECT_CALL(*m_pScope, UpdateForPart(pPage2->Identity()));
    EXPECT_CALL(*m_pWriter, SendFixedPage(static_cast<IFixedPage*>(pPage2.Get())));
    EXPECT_CALL(*m_pWriter, SendXpsUnknown(pResource->Identity()));
    // The tickets are closed before the sender, and both happen within StartOperation or the
    // release of the filter.
    EXPECT_CALL(*m_pScope, Close());
    EXPECT_CALL(*m_pWriter, CloseSender());
  }
  EXPECT_CALL(*m_pManager, RequestShutdown(_, _)).Times(0);

  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_EQ(m_pFilter->StartOperation(), S_OK);

  // Releasing the filter first leaves just the test's own reference on each part.
  m_pFilter.Reset();
  for (ULONG refs : {pXpsDocument->RefCount(), pSequence->RefCount(), pDocument->RefCount(), pPage1->RefCount(),
                     pPage2->RefCount(), pResource->RefCount()}) {
    EXPECT_EQ(refs, 1u) << "the loop kept a part";
  }
}

TEST_F(FilterPipelineTest, PrinterNameAndTokenReachTheScopeTickets) {
  // The name is checked inside the call, while the BSTR is surely valid. Its length comes from
  // SysStringLen, the length stored with a BSTR, and not from a search for the terminator.
  EXPECT_CALL(*m_pScope, Open(m_pTicketStream.Get(), _, UserToken())).WillOnce([](IPrintReadStream*, BSTR name, HANDLE) {
    EXPECT_EQ(std::wstring(name, SysStringLen(name)), L"Printer");
    return S_OK;
  });
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_EQ(m_pFilter->StartOperation(), S_OK);
}

// The part answers for both interfaces, and the dispatch asks for the document first and stops at
// the first match. Asking in another order, or going on after a match, would send the part as a
// page or update the tickets twice.
TEST_F(FilterPipelineTest, PartThatIsDocumentAndPageGoesToTheDocumentHandlerOnly) {
  auto pPart = MakeDouble<Nice<MockFixedDocumentAndPage>>();
  DeliverParts({pPart->Identity()});
  EXPECT_CALL(*m_pWriter, SendFixedDocument(static_cast<IFixedDocument*>(pPart.Get())));
  EXPECT_CALL(*m_pWriter, SendFixedPage(_)).Times(0);
  EXPECT_CALL(*m_pScope, UpdateForPart(pPart->Identity())).Times(1);
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_EQ(m_pFilter->StartOperation(), S_OK);
}

TEST_F(FilterPipelineTest, XpsDocumentAndResourcesDoNotTouchTheScopeTickets) {
  auto pXpsDocument = MakeDouble<Nice<MockXpsDocument>>();
  auto pResource = MakeDouble<Nice<MockPartBase>>();
  DeliverParts({pXpsDocument->Identity(), pResource->Identity()});
  EXPECT_CALL(*m_pScope, UpdateForPart(_)).Times(0);
  EXPECT_CALL(*m_pWriter, SendXpsDocument(_));
  EXPECT_CALL(*m_pWriter, SendXpsUnknown(pResource->Identity()));
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_EQ(m_pFilter->StartOperation(), S_OK);
}

// The single pull finds no part and the loop ends. The consumer is still requested and closed, and
// no shutdown is requested, because an empty job is a success.
TEST_F(FilterPipelineTest, EmptyJobStillObtainsAndClosesTheConsumerAndClosesTheTickets) {
  EXPECT_CALL(*m_pCommunicator, RequestWriter(_)).Times(1);
  EXPECT_CALL(*m_pReader, GetXpsPart(_)).Times(1);
  EXPECT_CALL(*m_pWriter, SendXpsUnknown(_)).Times(0);
  EXPECT_CALL(*m_pWriter, SendFixedPage(_)).Times(0);
  EXPECT_CALL(*m_pScope, UpdateForPart(_)).Times(0);
  EXPECT_CALL(*m_pScope, Close()).Times(1);
  EXPECT_CALL(*m_pWriter, CloseSender()).Times(1);
  EXPECT_CALL(*m_pManager, RequestShutdown(_, _)).Times(0);
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_EQ(m_pFilter->StartOperation(), S_OK);
}

// One row per part kind: its send fails, the job ends with that code.
struct FailingSendCase {
  const char* name;
  // A factory and not a ready part, so the double is made when the test runs and each test has its
  // own.
  std::function<ComPtr<IUnknown>()> makePart;
  std::function<void(testing::NiceMock<MockXpsDocumentConsumer>&, HRESULT)> failSend;
  // Lets the test framework print the row's name in messages instead of the bytes of the struct.
  friend void PrintTo(const FailingSendCase& c, std::ostream* os) { *os << c.name; }
};

class FailingSendTest : public FilterPipelineTest, public testing::WithParamInterface<FailingSendCase> {};

TEST_P(FailingSendTest, FailedSendEndsTheJobWithItsCodeAndStillClosesTheSender) {
  const ComPtr<IUnknown> pPart = GetParam().makePart();
  auto pLater = MakeDouble<Nice<MockFixedPage>>();
  // The page after the failing part is there to show that the loop stops: it must be neither
  // pulled nor sent.
  DeliverParts({pPart.Get(), pLater->Identity()});
  GetParam().failSend(*m_pWriter, kFailure);
  // In the FixedPage row two expectations cover SendFixedPage. This newer one matches only the
  // later page, so the first page falls through to the failing one set by failSend.
  EXPECT_CALL(*m_pWriter, SendFixedPage(static_cast<IFixedPage*>(pLater.Get()))).Times(0);
  // One pull means that the loop did not ask for another part after the failed send.
  EXPECT_CALL(*m_pReader, GetXpsPart(_)).Times(1);
  // The manager gets the same code that StartOperation returns, once.
  EXPECT_CALL(*m_pManager, RequestShutdown(kFailure, nullptr)).Times(1);
  EXPECT_CALL(*m_pScope, Close()).Times(1);
  EXPECT_CALL(*m_pWriter, CloseSender()).Times(1);
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_EQ(m_pFilter->StartOperation(), kFailure);
}

// Makes a double of the given kind and returns it by its IUnknown. The new ComPtr takes its own
// reference before pPart gives up the first, so the object lives on.
template <class T>
ComPtr<IUnknown> MakePart() {
  auto pPart = MakeDouble<testing::NiceMock<T>>();
  return ComPtr<IUnknown>(pPart->Identity());
}

INSTANTIATE_TEST_SUITE_P(
    EveryPartKind, FailingSendTest,
    testing::Values(
        FailingSendCase{"XpsDocument", MakePart<MockXpsDocument>,
                        [](auto& writer, HRESULT hr) { EXPECT_CALL(writer, SendXpsDocument(_)).WillOnce(Return(hr)); }},
        FailingSendCase{"FixedDocumentSequence", MakePart<MockFixedDocumentSequence>,
                        [](auto& writer, HRESULT hr) {
                          EXPECT_CALL(writer, SendFixedDocumentSequence(_)).WillOnce(Return(hr));
                        }},
        FailingSendCase{"FixedDocument", MakePart<MockFixedDocument>,
                        [](auto& writer, HRESULT hr) { EXPECT_CALL(writer, SendFixedDocument(_)).WillOnce(Return(hr)); }},
        FailingSendCase{"FixedPage", MakePart<MockFixedPage>,
                        [](auto& writer, HRESULT hr) {
                          EXPECT_CALL(writer, SendFixedPage(_)).WillOnce(Return(hr)).RetiresOnSaturation();
                        }},
        FailingSendCase{"OtherPart", MakePart<MockPartBase>,
                        [](auto& writer, HRESULT hr) { EXPECT_CALL(writer, SendXpsUnknown(_)).WillOnce(Return(hr)); }}),
    [](const testing::TestParamInfo<FailingSendCase>& info) { return std::string(info.param.name); });

// One row per required ticket property: its absence fails the job before any part is pulled.
class MissingPropertyTest : public FilterPipelineTest, public testing::WithParamInterface<const wchar_t*> {};

TEST_P(MissingPropertyTest, JobFailsWithTheReadCodeBeforeAnyPartIsPulled) {
  // This newer expectation wins over the fixture's answer for the one property and leaves the
  // others alone. WillRepeatedly keeps the test independent of how often the property is read.
  EXPECT_CALL(*m_pPropertyBag, GetProperty(StrEq(GetParam()), _)).WillRepeatedly(Return(kFailure));
  EXPECT_CALL(*m_pReader, GetXpsPart(_)).Times(0);
  EXPECT_CALL(*m_pScope, Open(_, _, _)).Times(0);
  EXPECT_CALL(*m_pManager, RequestShutdown(kFailure, nullptr)).Times(1);
  // The tickets are closed although Open was never reached, so Close has to bear being called on
  // tickets that are not open.
  EXPECT_CALL(*m_pScope, Close()).Times(1);
  // The consumer is obtained before the properties are read, so there is already a sender to
  // close.
  EXPECT_CALL(*m_pWriter, CloseSender()).Times(1);
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_EQ(m_pFilter->StartOperation(), kFailure);
}

INSTANTIATE_TEST_SUITE_P(EveryTicketProperty, MissingPropertyTest,
                         testing::Values(L"PerUserPrintTicket", L"PrinterName", L"UserSecurityToken"),
                         [](const testing::TestParamInfo<const wchar_t*>& info) {
                           std::wstring name = info.param;
                           // Narrowing each character is enough here, as the property names are
                           // plain ASCII letters. That also makes them valid as test names.
                           return std::string(name.begin(), name.end());
                         });

// Each row answers one property with a value of the wrong kind: text for an object, a null object,
// a handle for text, text for a handle. All four must end in DISP_E_TYPEMISMATCH.
TEST_F(FilterPipelineTest, PropertiesOfTheWrongTypeFailWithTypeMismatchInsteadOfBeingUsed) {
  struct Case {
    const wchar_t* property;
    std::function<HRESULT(const wchar_t*, VARIANT*)> answer;
  };
  auto pNotAFactory = MakeDouble<Nice<MockUnknown>>();
  const std::vector<Case> cases = {
      {L"PerUserPrintTicket", ReturnVariantText<1>(L"not an object")},
      {L"PerUserPrintTicket", ReturnVariantObject<1>(nullptr)},
      {L"PrinterName", ReturnVariantHandle<1>(UserToken())},
      {L"UserSecurityToken", ReturnVariantText<1>(L"token")},
  };
  for (const Case& c : cases) {
    ComPtr<PassThroughTestFilter> pFilter;
    pFilter.Attach(new PassThroughTestFilter(m_pScope, nullptr));
    // The expectation retires after its one use. Otherwise a later row that reads the same
    // property normally would hit the used-up expectation and fail.
    EXPECT_CALL(*m_pPropertyBag, GetProperty(StrEq(c.property), _)).WillOnce(c.answer).RetiresOnSaturation();
    ASSERT_EQ(pFilter->InitializeFilter(m_pCommunicator.Get(), m_pPropertyBag.Get(), m_pManager.Get()), S_OK);
    EXPECT_EQ(pFilter->StartOperation(), DISP_E_TYPEMISMATCH);
  }
  // A ticket object that is no stream factory.
  EXPECT_CALL(*m_pPropertyBag, GetProperty(StrEq(L"PerUserPrintTicket"), _))
      .WillOnce(ReturnVariantObject<1>(pNotAFactory->Identity()));
  // Here the value has the right kind but the object lacks the stream factory interface, so the
  // code is E_NOINTERFACE and not the type mismatch of the rows above.
  EXPECT_CALL(*m_pReader, GetXpsPart(_)).Times(0);
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_EQ(m_pFilter->StartOperation(), E_NOINTERFACE);
  m_pFilter.Reset();
  // The object was taken out of the property value and refused, and its reference must be given
  // back on that path too.
  EXPECT_EQ(pNotAFactory->RefCount(), 1u);
}

TEST_F(FilterPipelineTest, FailuresOfTicketStreamAndTicketOpenEndTheJobWithTheirCodes) {
  // Serves two jobs: the first request fails, and the second succeeds so that the second filter
  // gets as far as opening the tickets.
  EXPECT_CALL(*m_pTicketFactory, GetStream(_))
      .WillOnce(Return(kFailure))
      .WillOnce(ReturnInterface<0>(m_pTicketStream.Get()));
  EXPECT_CALL(*m_pReader, GetXpsPart(_)).Times(0);
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_EQ(m_pFilter->StartOperation(), kFailure);

  ComPtr<PassThroughTestFilter> pFilter;
  pFilter.Attach(new PassThroughTestFilter(m_pScope, nullptr));
  // Open is made to fail only now, after the first job, which ended before reaching it. The
  // Times(0) on the reader above covers both jobs.
  EXPECT_CALL(*m_pScope, Open(_, _, _)).WillOnce(Return(E_INVALIDARG));
  ASSERT_EQ(pFilter->InitializeFilter(m_pCommunicator.Get(), m_pPropertyBag.Get(), m_pManager.Get()), S_OK);
  EXPECT_EQ(pFilter->StartOperation(), E_INVALIDARG);
}

TEST_F(FilterPipelineTest, FailedPartReadEndsTheJobWithItsCode) {
  auto pPage = MakeDouble<Nice<MockFixedPage>>();
  // The first pull gives a page and the second fails. A page sent before the failure stays sent,
  // hence exactly one send below.
  EXPECT_CALL(*m_pReader, GetXpsPart(_))
      .WillOnce(ReturnInterface<0>(pPage->Identity()))
      .WillOnce(Return(kFailure));
  EXPECT_CALL(*m_pWriter, SendFixedPage(_)).Times(1);
  EXPECT_CALL(*m_pManager, RequestShutdown(kFailure, nullptr)).Times(1);
  EXPECT_CALL(*m_pWriter, CloseSender()).Times(1);
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_EQ(m_pFilter->StartOperation(), kFailure);
}

TEST_F(FilterPipelineTest, FailedScopeUpdateEndsTheJobBeforeThePartIsHandled) {
  auto pPage = MakeDouble<Nice<MockFixedPage>>();
  DeliverParts({pPage->Identity()});
  EXPECT_CALL(*m_pScope, UpdateForPart(pPage->Identity())).WillOnce(Return(E_FAIL));
  // Handling the page with tickets that were not updated would apply the settings of an earlier
  // part, so the failure must end the job before the send.
  EXPECT_CALL(*m_pWriter, SendFixedPage(_)).Times(0);
  EXPECT_CALL(*m_pManager, RequestShutdown(E_FAIL, nullptr)).Times(1);
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_EQ(m_pFilter->StartOperation(), E_FAIL);
  m_pFilter.Reset();
  // The part was already pulled when the update failed, so the loop must release it on the error
  // path as well.
  EXPECT_EQ(pPage->RefCount(), 1u);
}

TEST_F(FilterPipelineTest, ReaderThatIsNoDocumentProviderEndsTheJobWithNoInterfaceWithoutBeingUsed) {
  // The strict mock reports any unexpected call on it. Once the interface query fails, the filter
  // may only release the object.
  auto pWrongReader = MakeDouble<testing::StrictMock<MockUnknown>>();
  EXPECT_CALL(*m_pCommunicator, RequestReader(_)).WillOnce(ReturnInterface<0>(pWrongReader->Identity()));
  EXPECT_CALL(*m_pManager, RequestShutdown(E_NOINTERFACE, nullptr)).Times(1);
  EXPECT_CALL(*m_pScope, Open(_, _, _)).Times(0);
  EXPECT_CALL(*m_pWriter, CloseSender()).Times(1);  // the consumer was obtained first
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_EQ(m_pFilter->StartOperation(), E_NOINTERFACE);
  m_pFilter.Reset();
  EXPECT_EQ(pWrongReader->RefCount(), 1u);
}

TEST_F(FilterPipelineTest, WriterThatIsNoDocumentConsumerEndsTheJobWithNoInterfaceBeforeAnyRead) {
  auto pWrongWriter = MakeDouble<testing::StrictMock<MockUnknown>>();
  EXPECT_CALL(*m_pCommunicator, RequestWriter(_)).WillOnce(ReturnInterface<0>(pWrongWriter->Identity()));
  // The writer is requested first, so a wrong one ends the job before the reader is even asked
  // for.
  EXPECT_CALL(*m_pCommunicator, RequestReader(_)).Times(0);
  EXPECT_CALL(*m_pManager, RequestShutdown(E_NOINTERFACE, nullptr)).Times(1);
  EXPECT_CALL(*m_pScope, Close()).Times(1);
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_EQ(m_pFilter->StartOperation(), E_NOINTERFACE);
  m_pFilter.Reset();
  EXPECT_EQ(pWrongWriter->RefCount(), 1u);
}

TEST_F(FilterPipelineTest, ReaderOrWriterRequestFailureEndsTheJobWithItsCode) {
  // The writer request succeeds here, so the failure comes from the second step, the reader.
  EXPECT_CALL(*m_pCommunicator, RequestReader(_)).WillOnce(Return(kFailure));
  EXPECT_CALL(*m_pManager, RequestShutdown(kFailure, nullptr)).Times(1);
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_EQ(m_pFilter->StartOperation(), kFailure);

  ComPtr<PassThroughTestFilter> pFilter;
  pFilter.Attach(new PassThroughTestFilter(m_pScope, nullptr));
  // Success with a null pointer counts as a writer without the needed interface, giving
  // E_NOINTERFACE. This job stops before requesting a reader, so the used-up expectation on
  // RequestReader above is not called again.
  EXPECT_CALL(*m_pCommunicator, RequestWriter(_)).WillOnce(ReturnInterface<0>(static_cast<IUnknown*>(nullptr)));
  EXPECT_CALL(*m_pManager, RequestShutdown(E_NOINTERFACE, nullptr)).Times(1);
  ASSERT_EQ(pFilter->InitializeFilter(m_pCommunicator.Get(), m_pPropertyBag.Get(), m_pManager.Get()), S_OK);
  EXPECT_EQ(pFilter->StartOperation(), E_NOINTERFACE);
}

// The handlers are called directly, not through StartOperation, so the exception itself reaches
// the test instead of a result code.
TEST_F(FilterPipelineTest, DefaultHandlersRefuseNullPartsWithInvalidArgument) {
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_THROW(m_pFilter->SendPage(nullptr), std::invalid_argument);
  EXPECT_THROW(m_pFilter->HandleFixedDocument(nullptr), std::invalid_argument);
  EXPECT_THROW(m_pFilter->HandleFixedDocumentSequence(nullptr), std::invalid_argument);
  EXPECT_THROW(m_pFilter->HandleXpsDocument(nullptr), std::invalid_argument);
  EXPECT_THROW(m_pFilter->HandleUnknownPart(nullptr), std::invalid_argument);
  try {
    m_pFilter->SendPage(nullptr);
  } catch (const std::invalid_argument& e) {
    const std::string text = e.what();
    // The text must name the null parameter, and the next check looks for the source file followed
    // by an opening parenthesis, which marks a message with its location.
    EXPECT_NE(text.find("pFixedPage is null."), std::string::npos) << text;
    EXPECT_NE(text.find("RenderFilterBase.cpp("), std::string::npos) << "not a located message: " << text;
  }
}

TEST_F(FilterPipelineTest, SendingBeforeAnyConsumerIsHeldFailsInsteadOfCrashing) {
  auto pPage = MakeDouble<Nice<MockFixedPage>>();
  // Initialize is not called in this test, so the filter has had no chance to obtain a consumer.
  EXPECT_FALSE(m_pFilter->HasDocumentConsumer());
  try {
    m_pFilter->SendPage(ComPtr<IFixedPage>(pPage.Get()));
    // Reached only if SendPage returns normally. Without this line a missing exception would let
    // the test pass.
    ADD_FAILURE() << "a page was sent without a consumer";
  } catch (const HresultError& e) {
    EXPECT_EQ(e.GetHresult(), E_UNEXPECTED);
  }
  m_pFilter->CloseDocumentSender();  // harmless without a consumer
}

TEST_F(FilterPipelineTest, HandlerFailingWhileUsingTheConsumerEndsTheUseAndTheJobReleasesEverything) {
  auto pPage = MakeDouble<Nice<MockFixedPage>>();
  DeliverParts({pPage->Identity()});
  // Replaces the page handling with one that throws in the middle of using the consumer. The
  // exception has to pass out through that use and the loop before it becomes a result code.
  m_pFilter->m_onFixedPage = [](PassThroughTestFilter& filter, const ComPtr<IFixedPage>&) {
    filter.UseDocumentConsumerForTest([](IXpsDocumentConsumer*) -> HRESULT { throw std::runtime_error("rewrite failed"); });
  };
  EXPECT_CALL(*m_pWriter, SendFixedPage(_)).Times(0);
  EXPECT_CALL(*m_pWriter, CloseSender()).Times(1);  // the failed use did not keep the sender open
  // A std::runtime_error carries no HRESULT, so the job ends with the general E_FAIL.
  EXPECT_CALL(*m_pManager, RequestShutdown(E_FAIL, nullptr)).Times(1);
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_EQ(m_pFilter->StartOperation(), E_FAIL);
  // The page and the consumer were both in use when the handler threw. After the filter is gone,
  // the page is back to the test's single reference.
  m_pFilter.Reset();
  EXPECT_EQ(pPage->RefCount(), 1u);
}
