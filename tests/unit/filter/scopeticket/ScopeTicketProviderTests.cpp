// The scope tickets as parts pass: copies from the wider scope, a part's own ticket taken
// whole, the user's token held only while opening, and the failures of each step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PipelineMocks.h"
#include "PipelineStreamDoubles.h"
#include "TicketDoubles.h"
#include "com/combase.h"
#include "oleaut/scoped_bstr.h"
#include "prntvpt/prntvpt.h"
#include "win32/usertoken.h"
#include "xps/printschema/PrintTicketOptionHandler.h"
#include "xps/printschema/ScopeTicketProvider.h"

using namespace pipeline_mocks;
using namespace ticket_doubles;
using pipeline_doubles::MemoryPrintReadStream;
using testing::_;
using testing::NiceMock;
using testing::Return;

namespace {

const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

const std::string kUserTicket = Ticket(Feature("psk:JobFeedDirection", "psk:ShortEdgeFirst") +
                                       Feature("psk:PageOrientation", "psk:Portrait"));

class ScopeTicketProviderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    m_token = IssueUserToken("alice");
    ASSERT_NE(m_token, nullptr);
    m_openProviders = prntvpt::OpenProviderCount();
  }
  void TearDown() override {
    m_provider.reset();
    EXPECT_EQ(prntvpt::OpenProviderCount(), m_openProviders) << "a provider handle was left open";
    EXPECT_EQ(GetThreadUserToken(), nullptr) << "the thread still runs under the user's token";
    RevokeUserToken(m_token);
    CoUninitialize();
  }

  HRESULT Open(const std::string& ticket = kUserTicket, const wchar_t* printer = L"Printer") {
    auto pStream = MemoryPrintReadStream::Create(ticket);
    ScopedBstr name(printer);
    return m_provider->Open(pStream.Get(), name.Get(), m_token);
  }

  // Parts whose GetPrintTicket answers with pTicket, or "no ticket of its own" when null.
  template <class Mock>
  ComPtr<NiceMock<Mock>> Part(IPartPrintTicket* pTicket = nullptr) {
    auto pPart = MakeDouble<NiceMock<Mock>>();
    if (pTicket) {
      ON_CALL(*pPart, GetPrintTicket(_)).WillByDefault(ReturnInterface<0>(pTicket));
    } else {
      ON_CALL(*pPart, GetPrintTicket(_)).WillByDefault(Return(kNotFound));
    }
    return pPart;
  }

  std::wstring ScopeMarkup(TicketScope scope) { return Markup(m_provider->FindScopeTicket(scope)); }

  HANDLE m_token = nullptr;
  std::size_t m_openProviders = 0;
  std::unique_ptr<ScopeTicketProvider> m_provider = std::make_unique<ScopeTicketProvider>();
};

}  // namespace

TEST_F(ScopeTicketProviderTest, BeforeOpenEveryScopeIsPending) {
  IXMLDOMDocument2* pTicket = reinterpret_cast<IXMLDOMDocument2*>(1);
  for (TicketScope scope : {Page, Document, Job}) {
    EXPECT_EQ(m_provider->GetScopeTicket(scope, &pTicket), E_PENDING);
    EXPECT_EQ(pTicket, nullptr);
    EXPECT_EQ(m_provider->FindScopeTicket(scope), nullptr);
  }
  EXPECT_EQ(m_provider->GetScopeTicket(Page, nullptr), E_POINTER);
  EXPECT_EQ(m_provider->Close(), S_OK);
  EXPECT_EQ(m_provider->GetProviderHandle(), nullptr);
}

TEST_F(ScopeTicketProviderTest, OpenRefusesBadArgumentsWithoutTouchingTokenOrProvider) {
  EXPECT_EQ(m_provider->Open(nullptr, nullptr, m_token), E_POINTER);
  EXPECT_EQ(Open(kUserTicket, L""), E_INVALIDARG);
  auto pStream = MemoryPrintReadStream::Create(kUserTicket);
  EXPECT_EQ(m_provider->Open(pStream.Get(), nullptr, m_token), E_INVALIDARG);
  EXPECT_EQ(pStream->ReadBytesCalls(), 0);
  EXPECT_EQ(prntvpt::OpenProviderCount(), m_openProviders);
  EXPECT_EQ(m_provider->GetProviderHandle(), nullptr);
}

TEST_F(ScopeTicketProviderTest, OpenUnderATokenThePlatformDidNotIssueFailsWithInvalidHandle) {
  auto pStream = MemoryPrintReadStream::Create(kUserTicket);
  ScopedBstr name(L"Printer");
  EXPECT_EQ(m_provider->Open(pStream.Get(), name.Get(), reinterpret_cast<HANDLE>(std::uintptr_t{0xdead})),
            HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
  EXPECT_EQ(m_provider->GetProviderHandle(), nullptr);
  EXPECT_EQ(m_provider->FindScopeTicket(Job), nullptr);
}

TEST_F(ScopeTicketProviderTest, OpenRunsUnderTheUserTokenOnlyWhileOpeningAndCloseEndsTheHandleOnce) {
  ASSERT_EQ(Open(), S_OK);
  const HPTPROVIDER hProvider = m_provider->GetProviderHandle();
  ASSERT_NE(hProvider, nullptr);
  EXPECT_EQ(prntvpt::ProviderPrinterName(hProvider), L"Printer");
  EXPECT_EQ(prntvpt::ProviderUserToken(hProvider), m_token);
  EXPECT_EQ(GetThreadUserToken(), nullptr);

  EXPECT_EQ(m_provider->Close(), S_OK);
  EXPECT_EQ(m_provider->GetProviderHandle(), nullptr);
  EXPECT_EQ(m_provider->Close(), S_OK);  // nothing left to close
  // The tickets stay after Close.
  EXPECT_TRUE(Contains(ScopeMarkup(Job), "psk:ShortEdgeFirst"));
}

TEST_F(ScopeTicketProviderTest, SecondOpenClosesTheFirstProviderAndDropsTheOldTickets) {
  ASSERT_EQ(Open(), S_OK);
  ASSERT_NE(m_provider->FindScopeTicket(Page), nullptr);
  ASSERT_EQ(Open(Ticket(Feature("psk:JobFeedDirection", "psk:LongEdgeFirst"))), S_OK);
  EXPECT_EQ(prntvpt::OpenProviderCount(), m_openProviders + 1);
  EXPECT_TRUE(Contains(ScopeMarkup(Page), "psk:LongEdgeFirst"));
}

TEST_F(ScopeTicketProviderTest, UserTicketThatDoesNotParseFailsAndRestoresTheToken) {
  EXPECT_EQ(Open("<psf:PrintTicket"), E_FAIL);
  EXPECT_EQ(GetThreadUserToken(), nullptr);
  EXPECT_EQ(m_provider->FindScopeTicket(Job), nullptr);
}

TEST_F(ScopeTicketProviderTest, PartsWithoutTicketsGetSeparateCopiesOfTheUserTicket) {
  ASSERT_EQ(Open(), S_OK);
  auto pSequence = Part<MockFixedDocumentSequence>();
  auto pDocument = Part<MockFixedDocument>();
  auto pPage = Part<MockFixedPage>();
  ASSERT_EQ(m_provider->UpdateForPart(pSequence->Identity()), S_OK);
  ASSERT_EQ(m_provider->UpdateForPart(pDocument->Identity()), S_OK);
  ASSERT_EQ(m_provider->UpdateForPart(pPage->Identity()), S_OK);

  IXMLDOMDocument2* pJob = m_provider->FindScopeTicket(Job);
  IXMLDOMDocument2* pDoc = m_provider->FindScopeTicket(Document);
  IXMLDOMDocument2* pPageTicket = m_provider->FindScopeTicket(Page);
  ASSERT_TRUE(pJob && pDoc && pPageTicket);
  EXPECT_NE(pJob, pDoc);
  EXPECT_NE(pDoc, pPageTicket);
  EXPECT_EQ(Markup(pJob), Markup(pDoc));
  EXPECT_EQ(Markup(pDoc), Markup(pPageTicket));
  EXPECT_TRUE(Contains(Markup(pPageTicket), "psk:ShortEdgeFirst"));

  // A change to one copy does not reach the others.
  SetFeatureOption(pPageTicket, L"PageOrientation", L"Landscape", KeywordsPrefix, KeywordsPrefix);
  EXPECT_TRUE(Contains(Markup(pPageTicket), "psk:Landscape"));
  EXPECT_FALSE(Contains(Markup(pDoc), "psk:Landscape"));
  EXPECT_FALSE(Contains(Markup(pJob), "psk:Landscape"));
}

TEST_F(ScopeTicketProviderTest, PageOwnTicketReplacesThePageScopeWholeWithoutMerging) {
  ASSERT_EQ(Open(), S_OK);
  auto pTicket = TicketPart(Ticket(Feature("psk:PageInputBin", "ns0000:Tray5")));
  auto pPage = Part<MockFixedPage>(pTicket.Get());
  ASSERT_EQ(m_provider->UpdateForPart(pPage->Identity()), S_OK);
  const std::wstring page = ScopeMarkup(Page);
  EXPECT_TRUE(Contains(page, "ns0000:Tray5"));
  EXPECT_FALSE(Contains(page, "JobFeedDirection")) << "the page ticket was merged with the job's";
  EXPECT_TRUE(Contains(ScopeMarkup(Job), "psk:ShortEdgeFirst"));
  m_provider.reset();
  EXPECT_EQ(pTicket->RefCount(), 1u);
  EXPECT_EQ(pPage->RefCount(), 1u);
}

TEST_F(ScopeTicketProviderTest, PageWithoutTicketAfterOneWithATicketGetsACopyOfTheDocumentTicket) {
  ASSERT_EQ(Open(), S_OK);
  auto pDocTicket = TicketPart(Ticket(Feature("psk:DocumentCollate", "psk:Collated")));
  auto pDocument = Part<MockFixedDocument>(pDocTicket.Get());
  auto pPageTicket = TicketPart(Ticket(Feature("psk:PageInputBin", "ns0000:Tray5")));
  auto pPage1 = Part<MockFixedPage>(pPageTicket.Get());
  auto pPage2 = Part<MockFixedPage>();
  ASSERT_EQ(m_provider->UpdateForPart(pDocument->Identity()), S_OK);
  ASSERT_EQ(m_provider->UpdateForPart(pPage1->Identity()), S_OK);
  ASSERT_EQ(m_provider->UpdateForPart(pPage2->Identity()), S_OK);
  const std::wstring page = ScopeMarkup(Page);
  EXPECT_FALSE(Contains(page, "ns0000:Tray5")) << "the first page's ticket stayed";
  EXPECT_EQ(page, ScopeMarkup(Document));
  EXPECT_TRUE(Contains(page, "psk:Collated"));
}

TEST_F(ScopeTicketProviderTest, DocumentWithTicketAfterPagesKeepsTheLastPageTicketUntilTheNextPage) {
  ASSERT_EQ(Open(), S_OK);
  auto pPageTicket = TicketPart(Ticket(Feature("psk:PageInputBin", "ns0000:Tray5")));
  auto pPage = Part<MockFixedPage>(pPageTicket.Get());
  auto pDocTicket = TicketPart(Ticket(Feature("psk:DocumentCollate", "psk:Collated")));
  auto pDocument = Part<MockFixedDocument>(pDocTicket.Get());
  ASSERT_EQ(m_provider->UpdateForPart(pPage->Identity()), S_OK);
  ASSERT_EQ(m_provider->UpdateForPart(pDocument->Identity()), S_OK);
  EXPECT_TRUE(Contains(ScopeMarkup(Document), "psk:Collated"));
  EXPECT_TRUE(Contains(ScopeMarkup(Page), "ns0000:Tray5"));
  auto pNextPage = Part<MockFixedPage>();
  ASSERT_EQ(m_provider->UpdateForPart(pNextPage->Identity()), S_OK);
  EXPECT_TRUE(Contains(ScopeMarkup(Page), "psk:Collated"));
}

TEST_F(ScopeTicketProviderTest, DocumentWithoutTicketDropsPageAndDocumentAndCopiesTheJobTicket) {
  ASSERT_EQ(Open(), S_OK);
  auto pSeqTicket = TicketPart(Ticket(Feature("psk:JobFeedDirection", "psk:LongEdgeFirst")));
  auto pSequence = Part<MockFixedDocumentSequence>(pSeqTicket.Get());
  auto pPageTicket = TicketPart(Ticket(Feature("psk:PageInputBin", "ns0000:Tray5")));
  auto pPage = Part<MockFixedPage>(pPageTicket.Get());
  auto pDocument = Part<MockFixedDocument>();
  ASSERT_EQ(m_provider->UpdateForPart(pSequence->Identity()), S_OK);
  ASSERT_EQ(m_provider->UpdateForPart(pPage->Identity()), S_OK);
  ASSERT_EQ(m_provider->UpdateForPart(pDocument->Identity()), S_OK);
  EXPECT_EQ(ScopeMarkup(Document), ScopeMarkup(Job));
  EXPECT_TRUE(Contains(ScopeMarkup(Document), "psk:LongEdgeFirst"));
  // The page ticket is made again on request, from the new document ticket.
  const std::wstring page = ScopeMarkup(Page);
  EXPECT_FALSE(Contains(page, "ns0000:Tray5"));
  EXPECT_TRUE(Contains(page, "psk:LongEdgeFirst"));
}

TEST_F(ScopeTicketProviderTest, TicketPartThatIsNotWellFormedFailsAndKeepsTheEarlierTicket) {
  ASSERT_EQ(Open(), S_OK);
  auto pGood = TicketPart(Ticket(Feature("psk:PageInputBin", "ns0000:Tray5")));
  auto pBad = TicketPart("<psf:PrintTicket xmlns:psf=\"x\"><psf:Feature>");
  auto pPage1 = Part<MockFixedPage>(pGood.Get());
  auto pPage2 = Part<MockFixedPage>(pBad.Get());
  ASSERT_EQ(m_provider->UpdateForPart(pPage1->Identity()), S_OK);
  EXPECT_EQ(m_provider->UpdateForPart(pPage2->Identity()), E_FAIL);
  EXPECT_TRUE(Contains(ScopeMarkup(Page), "ns0000:Tray5"));
}

TEST_F(ScopeTicketProviderTest, UpdateFailuresAreReportedWithTheirCodes) {
  ASSERT_EQ(Open(), S_OK);
  EXPECT_EQ(m_provider->UpdateForPart(nullptr), E_POINTER);
  auto pResource = MakeDouble<NiceMock<MockPartBase>>();
  EXPECT_EQ(m_provider->UpdateForPart(pResource->Identity()), E_FAIL);
  auto pXpsDocument = MakeDouble<NiceMock<MockXpsDocument>>();
  EXPECT_EQ(m_provider->UpdateForPart(pXpsDocument->Identity()), E_FAIL);

  auto pPage = MakeDouble<NiceMock<MockFixedPage>>();
  EXPECT_CALL(*pPage, GetPrintTicket(_)).WillOnce(Return(E_ACCESSDENIED));
  EXPECT_EQ(m_provider->UpdateForPart(pPage->Identity()), E_ACCESSDENIED);

  auto pTicket = MakeDouble<NiceMock<MockPartPrintTicket>>();
  EXPECT_CALL(*pTicket, GetStream(_)).WillOnce(Return(STG_E_READFAULT));
  auto pDocument = Part<MockFixedDocument>(pTicket.Get());
  EXPECT_EQ(m_provider->UpdateForPart(pDocument->Identity()), STG_E_READFAULT);
}

TEST_F(ScopeTicketProviderTest, UpdateBeforeOpenIsPendingForPartsWithoutTickets) {
  auto pPage = Part<MockFixedPage>();
  EXPECT_EQ(m_provider->UpdateForPart(pPage->Identity()), E_PENDING);
}

TEST_F(ScopeTicketProviderTest, UnknownScopeIsRefused) {
  ASSERT_EQ(Open(), S_OK);
  IXMLDOMDocument2* pTicket = nullptr;
  EXPECT_EQ(m_provider->GetScopeTicket(static_cast<TicketScope>(3), &pTicket), E_FAIL);
  EXPECT_EQ(m_provider->GetScopeTicket(static_cast<TicketScope>(-1), &pTicket), E_FAIL);
  EXPECT_EQ(pTicket, nullptr);
}

TEST_F(ScopeTicketProviderTest, CopyTicketMakesAnIndependentDocumentOwnedByTheCaller) {
  IXMLDOMDocument2* pCopy = reinterpret_cast<IXMLDOMDocument2*>(1);
  EXPECT_EQ(ScopeTicketProvider::CopyTicket(nullptr, &pCopy), E_POINTER);
  EXPECT_EQ(pCopy, nullptr);
  ComPtr<IXMLDOMDocument2> pSource = LoadDocument(kUserTicket);
  ASSERT_TRUE(pSource);
  EXPECT_EQ(ScopeTicketProvider::CopyTicket(pSource.Get(), nullptr), E_POINTER);
  ComPtr<IXMLDOMDocument2> pOwned;
  ASSERT_EQ(ScopeTicketProvider::CopyTicket(pSource.Get(), pOwned.Receive()), S_OK);
  EXPECT_EQ(Markup(pOwned.Get()), Markup(pSource.Get()));
  SetFeatureOption(pOwned.Get(), L"PageOrientation", L"Landscape", KeywordsPrefix, KeywordsPrefix);
  EXPECT_FALSE(Contains(Markup(pSource.Get()), "psk:Landscape"));
}

TEST_F(ScopeTicketProviderTest, DestructionClosesAnOpenProvider) {
  ASSERT_EQ(Open(), S_OK);
  EXPECT_EQ(prntvpt::OpenProviderCount(), m_openProviders + 1);
  m_provider.reset();
  EXPECT_EQ(prntvpt::OpenProviderCount(), m_openProviders);
}
