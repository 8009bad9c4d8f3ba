// A whole job through RenderFilterBase with the real scope tickets: every part reaches the
// consumer in order, and at each part the job, document and page tickets are those in effect.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "PipelineMocks.h"
#include "PipelineStreamDoubles.h"
#include "TicketDoubles.h"
#include "win32/usertoken.h"
#include "xps/filterpipeline/RenderFilterBase.h"
#include "xps/printschema/PrintSchemaHandler.h"
#include "xps/printschema/PrintTicketOptionHandler.h"

using namespace pipeline_mocks;
using namespace ticket_doubles;
using testing::_;
using testing::InSequence;
using testing::NiceMock;
using testing::Return;
using testing::StrEq;

namespace {

// What the filter saw when it handled one part.
struct Seen {
  std::string kind;
  std::wstring job, document, page;  // scope ticket markup; empty when not asked for
  std::wstring inputBin, feedDirection, orientation;
};

// RenderFilterBase with its own scope tickets; each handler notes the tickets, then sends.
class RecordingFilter : public RenderFilterBase {
 public:
  // One entry for each sequence, document or page handled. The XPS document and other parts go
  // through handlers that are not overridden, so they leave none.
  std::vector<Seen> m_seen;

 protected:
  void HandleFixedDocumentSequence(const ComPtr<IFixedDocumentSequence>& pPart) override {
    // The entry is taken before the base handler sends the part. It relies on the scope tickets
    // being updated before the handler is called, so the sequence's own ticket already shows as
    // the job's.
    m_seen.push_back({"sequence", Markup(GetScopeTicketProvider()->FindScopeTicket(Job)), {}, {}, {}, {}, {}});
    RenderFilterBase::HandleFixedDocumentSequence(pPart);
  }
  void HandleFixedDocument(const ComPtr<IFixedDocument>& pPart) override {
    ScopeTicketProvider* pTickets = GetScopeTicketProvider();
    m_seen.push_back({"document", Markup(pTickets->FindScopeTicket(Job)), Markup(pTickets->FindScopeTicket(Document)),
                      {}, {}, {}, {}});
    RenderFilterBase::HandleFixedDocument(pPart);
  }
  void HandleFixedPage(const ComPtr<IFixedPage>& pPart) override {
    ScopeTicketProvider* pTickets = GetScopeTicketProvider();
    // The option reader is built anew for each page on the filter's own tickets, so its answers
    // belong to the page in hand and can be compared with the markup noted beside them.
    PrintTicketOptionHandler options(pTickets);
    const ScopedBstr bin = options.GetPageInputBin();
    const ScopedBstr feed = options.GetJobFeedDirection();
    const ScopedBstr orientation = options.GetPageOrientation();
    // The texts are copied by length into the entry, so they outlive the ScopedBstr values of this
    // call.
    m_seen.push_back({"page", Markup(pTickets->FindScopeTicket(Job)), Markup(pTickets->FindScopeTicket(Document)),
                      Markup(pTickets->FindScopeTicket(Page)), std::wstring(bin.Get(), bin.Length()),
                      std::wstring(feed.Get(), feed.Length()),
                      std::wstring(orientation.Get(), orientation.Length())});
    RenderFilterBase::HandleFixedPage(pPart);
  }
};

// Makes a part double with the given ticket. A null pTicket gives a part that answers
// ERROR_NOT_FOUND, which the filter takes as "no ticket of its own" and not as a failure of the
// job. The part holds no reference to pTicket, so the caller must keep the ticket alive as long as
// the part is in use.
template <class Mock>
ComPtr<NiceMock<Mock>> Part(IPartPrintTicket* pTicket) {
  auto pPart = MakeDouble<NiceMock<Mock>>();
  if (pTicket) {
    ON_CALL(*pPart, GetPrintTicket(_)).WillByDefault(ReturnInterface<0>(pTicket));
  } else {
    ON_CALL(*pPart, GetPrintTicket(_)).WillByDefault(Return(HRESULT_FROM_WIN32(ERROR_NOT_FOUND)));
  }
  return pPart;
}

}  // namespace

TEST(JobTicketsTest, WholeJobPassesThroughInOrderWithTheScopeTicketsInStep) {
  // The driver prefix is static and outlives a filter, so it is cleared here in case an earlier
  // test in the same process left one behind.
  PrintSchemaHandler::SetDriverPrefix(nullptr);
  const HANDLE token = IssueUserToken("bob");
  auto pCommunicator = MakeDouble<NiceMock<MockInterFilterCommunicator>>();
  auto pBag = MakeDouble<NiceMock<MockPrintPipelinePropertyBag>>();
  auto pManager = MakeDouble<NiceMock<MockPrintPipelineManagerControl>>();
  auto pReader = MakeDouble<NiceMock<MockXpsDocumentProvider>>();
  // A strict mock fails the test on any call that is not expected below, so an extra send or a
  // second CloseSender shows up.
  auto pWriter = MakeDouble<testing::StrictMock<MockXpsDocumentConsumer>>();
  auto pUserTicket = MakeDouble<NiceMock<MockPrintReadStreamFactory>>();
  // The user's ticket says LongEdgeFirst and the sequence's ticket ShortEdgeFirst. The two differ
  // on purpose: the feed direction read at a page tells which of them is in effect.
  const std::string userTicket = Ticket(Feature("psk:JobFeedDirection", "psk:LongEdgeFirst"));
  // Each request gets a new stream over the same text, and Detach hands its reference to the
  // caller.
  ON_CALL(*pUserTicket, GetStream(_)).WillByDefault([&](IPrintReadStream** ppStream) {
    *ppStream = pipeline_doubles::MemoryPrintReadStream::Create(userTicket).Detach();
    return S_OK;
  });
  ON_CALL(*pCommunicator, RequestReader(_)).WillByDefault(ReturnInterface<0>(pReader.Get()));
  ON_CALL(*pCommunicator, RequestWriter(_)).WillByDefault(ReturnInterface<0>(pWriter.Get()));
  // The general answer must come first, because the mock prefers the newest matching ON_CALL. Set
  // last, it would hide the three properties below. Any other property fails with E_FAIL, and the
  // job must run all the same.
  ON_CALL(*pBag, GetProperty(_, _)).WillByDefault(Return(E_FAIL));
  ON_CALL(*pBag, GetProperty(StrEq(L"PerUserPrintTicket"), _)).WillByDefault(ReturnVariantObject<1>(pUserTicket->Identity()));
  ON_CALL(*pBag, GetProperty(StrEq(L"PrinterName"), _)).WillByDefault(ReturnVariantText<1>(L"Office printer"));
  ON_CALL(*pBag, GetProperty(StrEq(L"UserSecurityToken"), _)).WillByDefault(ReturnVariantHandle<1>(token));

  auto pXpsDocument = MakeDouble<NiceMock<MockXpsDocument>>();
  auto pSequenceTicket = TicketPart(Ticket(Feature("psk:JobFeedDirection", "psk:ShortEdgeFirst")));
  auto pSequence = Part<MockFixedDocumentSequence>(pSequenceTicket.Get());
  auto pDocument1 = Part<MockFixedDocument>(nullptr);
  auto pPage1Ticket = TicketPart(Ticket(Feature("psk:PageInputBin", "ns0000:Tray5")));
  auto pPage1 = Part<MockFixedPage>(pPage1Ticket.Get());
  auto pPage2 = Part<MockFixedPage>(nullptr);
  auto pFont = MakeDouble<NiceMock<MockPartBase>>();
  auto pDocument2Ticket = TicketPart(Ticket(Feature("psk:DocumentCollate", "psk:Collated")));
  auto pDocument2 = Part<MockFixedDocument>(pDocument2Ticket.Get());
  auto pPage3 = Part<MockFixedPage>(nullptr);
  const std::vector<IUnknown*> parts = {pXpsDocument->Identity(), pSequence->Identity(), pDocument1->Identity(),
                                        pPage1->Identity(),       pPage2->Identity(),    pFont->Identity(),
                                        pDocument2->Identity(),   pPage3->Identity()};
  // The reader walks through the list and then answers S_OK with a null part, which ends the job.
  // The list holds borrowed pointers, kept alive by the ComPtr variables above.
  std::size_t next = 0;
  ON_CALL(*pReader, GetXpsPart(_)).WillByDefault([&](IUnknown** ppPart) {
    *ppPart = next < parts.size() ? parts[next++] : nullptr;
    // The caller of GetXpsPart owns what it gets, so each part needs a reference of its own.
    // Without it the filter's release would take the test's reference.
    if (*ppPart) (*ppPart)->AddRef();
    return S_OK;
  });
  {
    InSequence order;
    // The cast picks the interface that the send method takes. One object can have a different
    // address for each interface it implements, so the pointers compare equal only as the same
    // type.
    EXPECT_CALL(*pWriter, SendXpsDocument(static_cast<IXpsDocument*>(pXpsDocument.Get())));
    EXPECT_CALL(*pWriter, SendFixedDocumentSequence(static_cast<IFixedDocumentSequence*>(pSequence.Get())));
    EXPECT_CALL(*pWriter, SendFixedDocument(static_cast<IFixedDocument*>(pDocument1.Get())));
    EXPECT_CALL(*pWriter, SendFixedPage(static_cast<IFixedPage*>(pPage1.Get())));
    EXPECT_CALL(*pWriter, SendFixedPage(static_cast<IFixedPage*>(pPage2.Get())));
    EXPECT_CALL(*pWriter, SendXpsUnknown(pFont->Identity()));
    EXPECT_CALL(*pWriter, SendFixedDocument(static_cast<IFixedDocument*>(pDocument2.Get())));
    EXPECT_CALL(*pWriter, SendFixedPage(static_cast<IFixedPage*>(pPage3.Get())));
    EXPECT_CALL(*pWriter, CloseSender());
  }
  EXPECT_CALL(*pManager, RequestShutdown(_, _)).Times(0);

  ComPtr<RecordingFilter> pFilter;
  pFilter.Attach(new RecordingFilter());
  ASSERT_EQ(pFilter->InitializeFilter(pCommunicator.Get(), pBag.Get(), pManager.Get()), S_OK);
  ASSERT_EQ(pFilter->StartOperation(), S_OK);

  const std::vector<Seen>& seen = pFilter->m_seen;
  // Eight parts give six entries, since the XPS document and the font are not noted: 0 is the
  // sequence, 1 the first document, 2 and 3 its pages, 4 the second document and 5 its page.
  ASSERT_EQ(seen.size(), 6u);
  // The sequence's own ticket is the job's.
  EXPECT_TRUE(Contains(seen[0].job, "psk:ShortEdgeFirst"));
  // A document without a ticket: a copy of the job's.
  EXPECT_EQ(seen[1].document, seen[1].job);
  // The first page: its own ticket, whole and alone; job settings still from the job ticket.
  EXPECT_TRUE(Contains(seen[2].page, "ns0000:Tray5"));
  // The page ticket is not merged with the job's, although the job ticket does hold this feature.
  EXPECT_FALSE(Contains(seen[2].page, "JobFeedDirection"));
  EXPECT_EQ(seen[2].inputBin, L"Tray5");
  // The page ticket lacks the feature, so the value comes from the job ticket, where the
  // sequence's ShortEdgeFirst has replaced the user's LongEdgeFirst. The reader gives it without
  // the psk: prefix.
  EXPECT_EQ(seen[2].feedDirection, L"ShortEdgeFirst");
  // The second page: a copy of the document's; the first page's ticket is gone.
  EXPECT_EQ(seen[3].page, seen[3].document);
  // Neither the document's nor the job's ticket names a tray, so the reader falls back to
  // AutoTray. Tray5 here would mean that the first page's ticket had leaked into the second.
  EXPECT_EQ(seen[3].inputBin, L"AutoTray");
  // The second document's own ticket, and the page after it in step with it.
  EXPECT_TRUE(Contains(seen[4].document, "psk:Collated"));
  // The page has no ticket, so it can only have Collated from the second document. The first
  // document had no such setting.
  EXPECT_TRUE(Contains(seen[5].page, "psk:Collated"));
  EXPECT_EQ(seen[5].feedDirection, L"ShortEdgeFirst");

  // The filter must go before the counts are read, since it may still hold the communicator, the
  // bag or the consumer. After that each double has just the reference of its variable in this
  // test.
  pFilter.Reset();
  for (ULONG refs : {pCommunicator->RefCount(), pBag->RefCount(), pManager->RefCount(), pReader->RefCount(),
                     pWriter->RefCount(), pUserTicket->RefCount(), pXpsDocument->RefCount(), pSequence->RefCount(),
                     pSequenceTicket->RefCount(), pDocument1->RefCount(), pPage1->RefCount(), pPage1Ticket->RefCount(),
                     pPage2->RefCount(), pFont->RefCount(), pDocument2->RefCount(), pDocument2Ticket->RefCount(),
                     pPage3->RefCount()}) {
    EXPECT_EQ(refs, 1u) << "a reference was not given back";
  }
  RevokeUserToken(token);
}

// Follows the prefix along its whole way: the pipeline's bag gives the driver's bag, that gives
// "abc" for VP_OEMNsPrefix, and the option reader then finds a feature written as
// abc:PageOrientation.
TEST(JobTicketsTest, DriverPrefixFromTheDriverPropertyBagReachesTheOptionReaders) {
  const HANDLE token = IssueUserToken("dave");
  auto pCommunicator = MakeDouble<NiceMock<MockInterFilterCommunicator>>();
  auto pBag = MakeDouble<NiceMock<MockPrintPipelinePropertyBag>>();
  auto pDriverBag = MakeDouble<NiceMock<MockPrinterPropertyBag>>();
  auto pManager = MakeDouble<NiceMock<MockPrintPipelineManagerControl>>();
  auto pReader = MakeDouble<NiceMock<MockXpsDocumentProvider>>();
  auto pWriter = MakeDouble<NiceMock<MockXpsDocumentConsumer>>();
  auto pUserTicket = MakeDouble<NiceMock<MockPrintReadStreamFactory>>();
  const std::string userTicket = Ticket("");
  ON_CALL(*pUserTicket, GetStream(_)).WillByDefault([&](IPrintReadStream** ppStream) {
    *ppStream = pipeline_doubles::MemoryPrintReadStream::Create(userTicket).Detach();
    return S_OK;
  });
  ON_CALL(*pCommunicator, RequestReader(_)).WillByDefault(ReturnInterface<0>(pReader.Get()));
  ON_CALL(*pCommunicator, RequestWriter(_)).WillByDefault(ReturnInterface<0>(pWriter.Get()));
  ON_CALL(*pBag, GetProperty(_, _)).WillByDefault(Return(E_FAIL));
  ON_CALL(*pBag, GetProperty(StrEq(L"DriverPropertyBag"), _)).WillByDefault(ReturnVariantObject<1>(pDriverBag->Identity()));
  // As with the pipeline's bag, the failing answer for other names comes first so that the newer
  // one for the prefix wins.
  ON_CALL(*pDriverBag, GetString(_, _)).WillByDefault(Return(E_FAIL));
  ON_CALL(*pDriverBag, GetString(StrEq(L"VP_OEMNsPrefix"), _)).WillByDefault(ReturnBstr<1>(L"abc"));
  ON_CALL(*pBag, GetProperty(StrEq(L"PerUserPrintTicket"), _)).WillByDefault(ReturnVariantObject<1>(pUserTicket->Identity()));
  ON_CALL(*pBag, GetProperty(StrEq(L"PrinterName"), _)).WillByDefault(ReturnVariantText<1>(L"Printer"));
  ON_CALL(*pBag, GetProperty(StrEq(L"UserSecurityToken"), _)).WillByDefault(ReturnVariantHandle<1>(token));

  std::string pageTicket = Ticket(Feature("abc:PageOrientation", "psk:Landscape"));
  // The abc prefix needs a namespace declaration, or the markup would use an unbound prefix. It is
  // put before the version attribute. If that text were not found, insert would throw
  // std::out_of_range.
  pageTicket.insert(pageTicket.find(" version=\"1\""), " xmlns:abc=\"http://schemas.example.com/printing/abc\"");
  auto pPageTicket = TicketPart(pageTicket);
  auto pPage = Part<MockFixedPage>(pPageTicket.Get());
  // The page is handed out once. The second pull gets null and ends the job.
  bool delivered = false;
  ON_CALL(*pReader, GetXpsPart(_)).WillByDefault([&](IUnknown** ppPart) {
    *ppPart = delivered ? nullptr : pPage->Identity();
    if (*ppPart) (*ppPart)->AddRef();
    delivered = true;
    return S_OK;
  });

  ComPtr<RecordingFilter> pFilter;
  pFilter.Attach(new RecordingFilter());
  ASSERT_EQ(pFilter->InitializeFilter(pCommunicator.Get(), pBag.Get(), pManager.Get()), S_OK);
  ASSERT_EQ(pFilter->StartOperation(), S_OK);
  ASSERT_EQ(pFilter->m_seen.size(), 1u);
  EXPECT_EQ(pFilter->m_seen[0].orientation, L"Landscape");
  pFilter.Reset();
  // Puts the static prefix back, so that "abc" does not reach the tests that run after this one.
  PrintSchemaHandler::SetDriverPrefix(nullptr);
  RevokeUserToken(token);
  EXPECT_EQ(pDriverBag->RefCount(), 1u);
}
