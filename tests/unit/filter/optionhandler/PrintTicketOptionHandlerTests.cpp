// The option readers over the job, document and page tickets, and the option writer, on
// tickets written as drivers write them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "TicketDoubles.h"
#include "com/combase.h"
#include "logging/HresultError.h"
#include "xps/printschema/PrintSchemaHandler.h"
#include "xps/printschema/PrintTicketOptionHandler.h"

using namespace ticket_doubles;

namespace {

// Scope tickets fixed by the test: what the part loop would have left for one page.
class FixedTicketsProvider : public ScopeTicketProvider {
 public:
  ComPtr<IXMLDOMDocument2> m_tickets[3];  // by TicketScope
  IXMLDOMDocument2* FindScopeTicket(TicketScope scope) override {
    return scope >= Page && scope <= Job ? m_tickets[scope].Get() : nullptr;
  }
};

class OptionHandlerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    PrintSchemaHandler::SetDriverPrefix(nullptr);  // no "VP_OEMNsPrefix": ns0000
  }
  void TearDown() override {
    PrintSchemaHandler::SetDriverPrefix(nullptr);
    CoUninitialize();
  }
  void SetTickets(const std::string& job, const std::string& document, const std::string& page) {
    m_provider.m_tickets[Job] = LoadDocument(job);
    m_provider.m_tickets[Document] = LoadDocument(document);
    m_provider.m_tickets[Page] = LoadDocument(page);
    ASSERT_TRUE(m_provider.m_tickets[Job] && m_provider.m_tickets[Document] && m_provider.m_tickets[Page]);
  }
  static std::wstring Text(const ScopedBstr& text) { return std::wstring(text.Get() ? text.Get() : L"", text.Length()); }

  FixedTicketsProvider m_provider;
};

using Reader = ScopedBstr (PrintTicketOptionHandler::*)() const;

struct ReaderCase {
  const char* name;
  const char* jobBody;
  const char* pageBody;
  Reader reader;
  const wchar_t* expected;
  const wchar_t* driverPrefix = nullptr;  // "VP_OEMNsPrefix"
  friend void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }
};

class OptionReaderTest : public OptionHandlerTest, public testing::WithParamInterface<ReaderCase> {};

TEST_P(OptionReaderTest, ReaderGivesTheBareKeywordOrItsDefault) {
  const ReaderCase& c = GetParam();
  const std::string privateDeclaration = " xmlns:abc=\"http://schemas.example.com/printing/abc\"";
  std::string page = Ticket(c.pageBody);
  page.insert(page.find(" version=\"1\""), privateDeclaration);
  SetTickets(Ticket(c.jobBody), Ticket(""), page);
  PrintSchemaHandler::SetDriverPrefix(c.driverPrefix);
  PrintTicketOptionHandler handler(&m_provider);
  EXPECT_EQ(Text((handler.*c.reader)()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Tickets, OptionReaderTest,
    testing::Values(
        ReaderCase{"FeedDirectionAbsent", "", "", &PrintTicketOptionHandler::GetJobFeedDirection, L"LongEdgeFirst"},
        ReaderCase{"FeedDirectionKeyword", "  <psf:Feature name=\"psk:JobFeedDirection\"><psf:Option name=\"psk:ShortEdgeFirst\"/></psf:Feature>\n",
                   "", &PrintTicketOptionHandler::GetJobFeedDirection, L"ShortEdgeFirst"},
        ReaderCase{"FeedDirectionInPageTicketOnlyIsTheWrongScope", "",
                   "  <psf:Feature name=\"psk:JobFeedDirection\"><psf:Option name=\"psk:ShortEdgeFirst\"/></psf:Feature>\n",
                   &PrintTicketOptionHandler::GetJobFeedDirection, L"LongEdgeFirst"},
        ReaderCase{"InputBinAbsent", "", "", &PrintTicketOptionHandler::GetPageInputBin, L"AutoTray"},
        ReaderCase{"InputBinCassetteIsAutomatic", "",
                   "  <psf:Feature name=\"psk:PageInputBin\"><psf:Option name=\"psk:Cassette\"/></psf:Feature>\n",
                   &PrintTicketOptionHandler::GetPageInputBin, L"AutoTray"},
        ReaderCase{"InputBinAutoSelectIsAutomatic", "",
                   "  <psf:Feature name=\"psk:PageInputBin\"><psf:Option name=\"psk:AutoSelect\"/></psf:Feature>\n",
                   &PrintTicketOptionHandler::GetPageInputBin, L"AutoTray"},
        ReaderCase{"InputBinTractorIsAutomatic", "",
                   "  <psf:Feature name=\"psk:PageInputBin\"><psf:Option name=\"psk:Tractor\"/></psf:Feature>\n",
                   &PrintTicketOptionHandler::GetPageInputBin, L"AutoTray"},
        ReaderCase{"InputBinSheetFeederIsAutomatic", "",
                   "  <psf:Feature name=\"psk:PageInputBin\"><psf:Option name=\"psk:AutoSheetFeeder\"/></psf:Feature>\n",
                   &PrintTicketOptionHandler::GetPageInputBin, L"AutoTray"},
        ReaderCase{"InputBinPrivatePrefix", "",
                   "  <psf:Feature name=\"psk:PageInputBin\"><psf:Option name=\"ns0000:Tray5\"/></psf:Feature>\n",
                   &PrintTicketOptionHandler::GetPageInputBin, L"Tray5"},
        ReaderCase{"InputBinManualKeyword", "",
                   "  <psf:Feature name=\"psk:PageInputBin\"><psf:Option name=\"psk:Manual\"/></psf:Feature>\n",
                   &PrintTicketOptionHandler::GetPageInputBin, L"Manual"},
        ReaderCase{"InputBinOtherCaseIsAnotherBin", "",
                   "  <psf:Feature name=\"psk:PageInputBin\"><psf:Option name=\"psk:autotray\"/></psf:Feature>\n",
                   &PrintTicketOptionHandler::GetPageInputBin, L"autotray"},
        ReaderCase{"InputBinFirstOfSeveralOptions", "",
                   "  <psf:Feature name=\"psk:PageInputBin\"><psf:Option name=\"ns0000:Tray2\"/><psf:Option name=\"ns0000:Tray3\"/></psf:Feature>\n",
                   &PrintTicketOptionHandler::GetPageInputBin, L"Tray2"},
        ReaderCase{"OrientationAbsent", "", "", &PrintTicketOptionHandler::GetPageOrientation, L"Portrait"},
        ReaderCase{"OrientationDriverPrefixedFeature", "",
                   "  <psf:Feature name=\"ns0000:PageOrientation\"><psf:Option name=\"psk:Landscape\"/></psf:Feature>\n",
                   &PrintTicketOptionHandler::GetPageOrientation, L"Landscape"},
        ReaderCase{"OrientationConfiguredDriverPrefix", "",
                   "  <psf:Feature name=\"abc:PageOrientation\"><psf:Option name=\"psk:ReverseLandscape\"/></psf:Feature>\n",
                   &PrintTicketOptionHandler::GetPageOrientation, L"ReverseLandscape", L"abc"},
        ReaderCase{"OrientationInJobTicketOnlyIsTheWrongScope",
                   "  <psf:Feature name=\"psk:PageOrientation\"><psf:Option name=\"psk:Landscape\"/></psf:Feature>\n", "",
                   &PrintTicketOptionHandler::GetPageOrientation, L"Portrait"},
        ReaderCase{"OrientationNestedUnderAnotherFeature", "",
                   "  <psf:Feature name=\"psk:DocumentNUp\"><psf:Option name=\"psk:One\">"
                   "<psf:Feature name=\"psk:PageOrientation\"><psf:Option name=\"psk:Landscape\"/></psf:Feature>"
                   "</psf:Option></psf:Feature>\n",
                   &PrintTicketOptionHandler::GetPageOrientation, L"Landscape"},
        ReaderCase{"OutputPaperSizeAbsent", "", "", &PrintTicketOptionHandler::GetJobOutputPaperSize, L"None"},
        ReaderCase{"OutputPaperSizeKeyword",
                   "  <psf:Feature name=\"psk:JobOutputPaperSize\"><psf:Option name=\"psk:ISOA4\"/></psf:Feature>\n", "",
                   &PrintTicketOptionHandler::GetJobOutputPaperSize, L"ISOA4"},
        ReaderCase{"OutputPaperSizeUnknownNameKeptAsIs",
                   "  <psf:Feature name=\"psk:JobOutputPaperSize\"><psf:Option name=\"ns0000:_16KAI\"/></psf:Feature>\n", "",
                   &PrintTicketOptionHandler::GetJobOutputPaperSize, L"_16KAI"}),
    [](const testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

struct MediaSizeCase {
  const char* name;
  std::string pageBody;
  NamespacePrefixKind kind;
  const wchar_t* expectedName;
  LONG width;
  LONG height;
  friend void PrintTo(const MediaSizeCase& c, std::ostream* os) { *os << c.name; }
};

class MediaSizeReaderTest : public OptionHandlerTest, public testing::WithParamInterface<MediaSizeCase> {};

TEST_P(MediaSizeReaderTest, MediaSizeIsNamedAfterItsDimensions) {
  const MediaSizeCase& c = GetParam();
  SetTickets(Ticket(""), Ticket(""), Ticket(c.pageBody));
  PrintTicketOptionHandler handler(&m_provider);
  const PaperSize size = handler.GetPageMediaSize();
  EXPECT_EQ(size.GetName(), c.expectedName);
  EXPECT_EQ(size.GetPrefixKind(), c.kind);
  EXPECT_EQ(size.GetWidth(), c.width);
  EXPECT_EQ(size.GetHeight(), c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Tickets, MediaSizeReaderTest,
    testing::Values(
        MediaSizeCase{"Exact", MediaSize("psk:ISOA4", 210000, 297000), KeywordsPrefix, L"ISOA4", 210000, 297000},
        MediaSizeCase{"WithinTolerance", MediaSize("psk:ISOA4", 210400, 297500), KeywordsPrefix, L"ISOA4", 210400,
                      297500},
        MediaSizeCase{"JustOutsideTolerance", MediaSize("psk:ISOA4", 210501, 297000), KeywordsPrefix,
                      L"CustomMediaSize", 210501, 297000},
        MediaSizeCase{"DuplicateSizeResolvedByTheLowerCode", MediaSize("psk:NorthAmericaNote", 215900, 279400),
                      KeywordsPrefix, L"NorthAmericaLetter", 215900, 279400},
        MediaSizeCase{"OptionNameIsNotConsulted", MediaSize("psk:ISOA4", 215900, 279400), KeywordsPrefix,
                      L"NorthAmericaLetter", 215900, 279400},
        MediaSizeCase{"RotatedPrivateName", MediaSize("ns0000:ISOA3Rotated", 420000, 297000), DefaultPrivatePrefix,
                      L"ISOA3Rotated", 420000, 297000},
        MediaSizeCase{"NoSizeAtAll", "", KeywordsPrefix, L"CustomMediaSize", 0, 0},
        MediaSizeCase{"ZeroByZero", MediaSize("psk:CustomMediaSize", 0, 0), KeywordsPrefix, L"CustomMediaSize", 0, 0},
        MediaSizeCase{"CustomSize", MediaSize("psk:CustomMediaSize", 100000, 100000), KeywordsPrefix,
                      L"CustomMediaSize", 100000, 100000},
        MediaSizeCase{"DriverPrefixedProperties",
                      "  <psf:Feature name=\"ns0000:PageMediaSize\"><psf:Option name=\"ns0000:Big\">"
                      "<psf:ScoredProperty name=\"ns0000:MediaSizeWidth\"><psf:Value>297000</psf:Value></psf:ScoredProperty>"
                      "<psf:ScoredProperty name=\"ns0000:MediaSizeHeight\"><psf:Value>420000</psf:Value></psf:ScoredProperty>"
                      "</psf:Option></psf:Feature>\n",
                      KeywordsPrefix, L"ISOA3", 297000, 420000},
        MediaSizeCase{"DimensionsFromParameterInit",
                      "  <psf:Feature name=\"psk:PageMediaSize\"><psf:Option name=\"psk:CustomMediaSize\">"
                      "<psf:ScoredProperty name=\"psk:MediaSizeWidth\"><psf:ParameterRef name=\"psk:PageMediaSizeMediaSizeWidth\"/></psf:ScoredProperty>"
                      "<psf:ScoredProperty name=\"psk:MediaSizeHeight\"><psf:ParameterRef name=\"psk:PageMediaSizeMediaSizeHeight\"/></psf:ScoredProperty>"
                      "</psf:Option></psf:Feature>\n"
                      "  <psf:ParameterInit name=\"psk:PageMediaSizeMediaSizeWidth\"><psf:Value xsi:type=\"xsd:integer\">148000</psf:Value></psf:ParameterInit>\n"
                      "  <psf:ParameterInit name=\"psk:PageMediaSizeMediaSizeHeight\"><psf:Value xsi:type=\"xsd:integer\">210000</psf:Value></psf:ParameterInit>\n",
                      KeywordsPrefix, L"ISOA5", 148000, 210000}),
    [](const testing::TestParamInfo<MediaSizeCase>& info) { return std::string(info.param.name); });

TEST_F(OptionHandlerTest, FeatureScopeFollowsTheNameCaseSensitively) {
  const struct {
    const wchar_t* name;
    TicketScope scope;
  } cases[] = {{L"PageOrientation", Page}, {L"DocumentCollate", Document}, {L"JobFeedDirection", Job},
               {L"pageOrientation", Job},  {L"Pag", Job},               {L"", Job},
               {nullptr, Job},             {L"DocumentPage", Document}};
  for (const auto& c : cases) {
    EXPECT_EQ(PrintTicketOptionHandler::GetFeatureScope(c.name), c.scope) << (c.name ? c.name : L"(null)");
  }
}

TEST_F(OptionHandlerTest, ConstructionFailsPendingWhenAScopeHasNoTicket) {
  SetTickets(Ticket(""), Ticket(""), Ticket(""));
  m_provider.m_tickets[Document] = nullptr;
  try {
    PrintTicketOptionHandler handler(&m_provider);
    ADD_FAILURE() << "built without a document ticket";
  } catch (const HresultError& e) {
    EXPECT_EQ(e.GetHresult(), HR(0x8000000Au));
  }
}

TEST_F(OptionHandlerTest, TicketWithFrameworkAsDefaultNamespaceIsRefused) {
  SetTickets(Ticket(""), Ticket(""), Ticket(""));
  m_provider.m_tickets[Page] = LoadDocument(std::string("<PrintTicket xmlns=\"") + kFrameworkUri + "\" version=\"1\"/>");
  ASSERT_TRUE(m_provider.m_tickets[Page]);
  try {
    PrintTicketOptionHandler handler(&m_provider);
    ADD_FAILURE() << "a ticket without a framework prefix was accepted";
  } catch (const HresultError& e) {
    EXPECT_EQ(e.GetHresult(), E_FAIL);
  }
}

TEST_F(OptionHandlerTest, TicketWithoutKeywordsNamespaceMakesReadersRaiseInsteadOfDefaulting) {
  SetTickets(Ticket(""), Ticket(""), Ticket(""));
  m_provider.m_tickets[Page] =
      LoadDocument(std::string("<psf:PrintTicket xmlns:psf=\"") + kFrameworkUri + "\" version=\"1\"/>");
  PrintTicketOptionHandler handler(&m_provider);
  try {
    handler.GetPageOrientation();
    ADD_FAILURE() << "the reader gave a default";
  } catch (const HresultError& e) {
    EXPECT_EQ(e.GetHresult(), E_UNEXPECTED);
  }
  EXPECT_THROW(handler.GetPageMediaSize(), HresultError);
  EXPECT_EQ(Text(handler.GetJobFeedDirection()), L"LongEdgeFirst");  // the job ticket is sound
}

TEST_F(OptionHandlerTest, TicketsWithOtherPrefixesAreReadThroughTheirOwnDeclarations) {
  const std::string page = Ticket(Feature("k:PageOrientation", "k:Landscape", "p") + Feature("k:PageInputBin", "ns0000:Tray5", "p"),
                                  "p", "k");
  SetTickets(Ticket(""), Ticket(""), page);
  PrintTicketOptionHandler handler(&m_provider);
  EXPECT_EQ(Text(handler.GetPageOrientation()), L"Landscape");
  EXPECT_EQ(Text(handler.GetPageInputBin()), L"Tray5");
}

TEST_F(OptionHandlerTest, ReadsAfterTheProviderReplacesItsTicketsStillSeeTheOldOnes) {
  SetTickets(Ticket(""), Ticket(""), Ticket(Feature("psk:PageOrientation", "psk:Landscape")));
  PrintTicketOptionHandler handler(&m_provider);
  m_provider.m_tickets[Page] = LoadDocument(Ticket(Feature("psk:PageOrientation", "psk:Portrait")));
  EXPECT_EQ(Text(handler.GetPageOrientation()), L"Landscape");
}

TEST_F(OptionHandlerTest, PropertyReadLeavesTheOutputAloneWhenNothingIsFound) {
  SetTickets(Ticket(""), Ticket(""), Ticket(""));
  PrintTicketOptionHandler handler(&m_provider);
  LONG value = 77;
  EXPECT_EQ(handler.GetFeaturePropertyInt(L"PageMediaSize", L"MediaSizeWidth", &value), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  EXPECT_EQ(value, 77);
  ScopedBstr option;
  EXPECT_EQ(handler.GetFeatureOption(L"PageOrientation", option.Receive()), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  EXPECT_EQ(option.Get(), nullptr);
}

TEST_F(OptionHandlerTest, SetFeatureOptionReplacesEveryFeatureOfTheNameWithOneAtTheEndOfTheRoot) {
  ComPtr<IXMLDOMDocument2> pTicket = LoadDocument(Ticket(
      Feature("psk:PageOrientation", "psk:Portrait") +
      "  <psf:Feature name=\"psk:DocumentNUp\"><psf:Option name=\"psk:One\">"
      "<psf:Feature name=\"psk:PageOrientation\"><psf:Option name=\"psk:Portrait\"/></psf:Feature>"
      "</psf:Option></psf:Feature>\n" +
      Feature("psk:PageInputBin", "ns0000:Tray5")));
  ASSERT_TRUE(pTicket);
  SetFeatureOption(pTicket.Get(), L"PageOrientation", L"Landscape", KeywordsPrefix, KeywordsPrefix);
  const std::wstring markup = Markup(pTicket.Get());
  std::size_t count = 0;
  for (std::size_t at = markup.find(L"PageOrientation"); at != std::wstring::npos;
       at = markup.find(L"PageOrientation", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 1u) << std::string(markup.begin(), markup.end());
  EXPECT_FALSE(Contains(markup, "psk:Portrait"));
  const std::size_t feature = markup.find(L"psk:PageOrientation");
  ASSERT_NE(feature, std::wstring::npos);
  EXPECT_LT(markup.find(L"Tray5"), feature) << "the new feature is not the root's last child";
  EXPECT_NE(markup.find(L"psk:Landscape", feature), std::wstring::npos);

  // Read back through the readers.
  SetTickets(Ticket(""), Ticket(""), Ticket(""));
  m_provider.m_tickets[Page] = pTicket;
  PrintTicketOptionHandler handler(&m_provider);
  EXPECT_EQ(Text(handler.GetPageOrientation()), L"Landscape");
}

TEST_F(OptionHandlerTest, SetFeatureOptionOnATicketWithoutKeywordsRaises) {
  ComPtr<IXMLDOMDocument2> pTicket =
      LoadDocument(std::string("<psf:PrintTicket xmlns:psf=\"") + kFrameworkUri + "\" version=\"1\"/>");
  ASSERT_TRUE(pTicket);
  EXPECT_THROW(SetFeatureOption(pTicket.Get(), L"PageOrientation", L"Landscape", KeywordsPrefix, KeywordsPrefix),
               HresultError);
  EXPECT_THROW(SetFeatureOption(nullptr, L"PageOrientation", L"Landscape", KeywordsPrefix, KeywordsPrefix),
               HresultError);
}

}  // namespace
