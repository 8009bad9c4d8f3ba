// The print schema handler: construction over tickets as drivers write them, the module-wide
// prefixes, and the readers of options and scored properties.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

#include "TicketFixture.h"
#include "logging/HresultError.h"
#include "xps/printschema/PrintSchemaHandler.h"
#include "xps/printschema/TicketSchemaHandler.h"

namespace {

using ticket_fixture::kFramework;
using ticket_fixture::kKeywords;
using ticket_fixture::Ticket;
using ticket_fixture::TicketTest;

// This is a failure code, so a lookup that finds nothing fails FAILED(), whereas SelectNode and
// GetAttributeText report the same outcome as S_FALSE, which is a success code.
constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

// A job ticket as a V4 driver writes it: several prefixes, xsi:type values, a parameter
// reference, private names and a feature nested under an option.
const std::wstring kDriverTicket = Ticket(LR"(
  <psf:Feature name="psk:JobFeedDirection">
    <psf:Option name="psk:ShortEdgeFirst"/>
  </psf:Feature>
  <psf:Feature name="psk:JobNUpAllDocumentsContiguously">
    <psf:Option>
      <psf:ScoredProperty name="psk:PagesPerSheet">
        <psf:Value xsi:type="xsd:integer">2</psf:Value>
      </psf:ScoredProperty>
      <psf:Feature name="psk:PresentationDirection">
        <psf:Option name="psk:RightBottom"/>
      </psf:Feature>
    </psf:Option>
  </psf:Feature>
  <psf:Feature name="psk:PageMediaSize">
    <psf:Option name="psk:ISOA4">
      <psf:ScoredProperty name="psk:MediaSizeWidth">
        <psf:Value xsi:type="xsd:integer">210000</psf:Value>
      </psf:ScoredProperty>
      <psf:ScoredProperty name="psk:MediaSizeHeight">
        <psf:Value xsi:type="xsd:integer">297000</psf:Value>
      </psf:ScoredProperty>
    </psf:Option>
  </psf:Feature>
  <psf:Feature name="psk:PageInputBin">
    <psf:Option name="ns0000:Tray5"/>
    <psf:Option name="psk:AutoSelect"/>
  </psf:Feature>
  <psf:Feature name="psk:JobDuplexAllDocumentsContiguously">
    <psf:ScoredProperty name="psk:OptionName">
      <psf:Value xsi:type="xsd:QName">psk:TwoSidedLongEdge</psf:Value>
    </psf:ScoredProperty>
  </psf:Feature>
  <psf:Feature name="ns0000:PageOutputQuality">
    <psf:Option name="ns0000:Draft">
      <psf:ScoredProperty name="ns0000:Dpi"><psf:Value xsi:type="xsd:integer">300</psf:Value></psf:ScoredProperty>
      <psf:ScoredProperty name="psk:Resolution"><psf:Value xsi:type="xsd:integer">600</psf:Value></psf:ScoredProperty>
    </psf:Option>
  </psf:Feature>
  <psf:Feature name="psk:JobCopies">
    <psf:Option>
      <psf:ScoredProperty name="psk:Count"><psf:ParameterRef name="psk:Copies"/></psf:ScoredProperty>
      <psf:ScoredProperty name="psk:Missing"><psf:ParameterRef name="psk:NoSuchParameter"/></psf:ScoredProperty>
      <psf:ScoredProperty name="psk:Trailing"><psf:Value xsi:type="xsd:string">12abc</psf:Value></psf:ScoredProperty>
      <psf:ScoredProperty name="psk:Empty"><psf:Value xsi:type="xsd:string"></psf:Value></psf:ScoredProperty>
      <psf:ScoredProperty name="psk:Signed"><psf:Value xsi:type="xsd:integer">  -42</psf:Value></psf:ScoredProperty>
      <psf:ScoredProperty name="psk:Huge"><psf:Value xsi:type="xsd:integer">99999999999</psf:Value></psf:ScoredProperty>
      <psf:ScoredProperty name="psk:Keyword"><psf:Value xsi:type="xsd:QName">psk:ISOA4</psf:Value></psf:ScoredProperty>
    </psf:Option>
  </psf:Feature>
  <psf:ParameterInit><psf:Value xsi:type="xsd:integer">7</psf:Value></psf:ParameterInit>
  <psf:ParameterInit name="psk:Copies"><psf:Value xsi:type="xsd:integer">3</psf:Value></psf:ParameterInit>
)");

// The driver prefix is static state of PrintSchemaHandler and outlives a handler. The fixture
// therefore empties it on both sides of a test, so that a value such as "abc" set by one test
// cannot change the queries of the next.
class PrintSchemaHandlerTest : public TicketTest {
 protected:
  // The empty prefix counts as not configured: the first handler built afterwards falls back to
  // ns0000, which is the private prefix that kDriverTicket uses.
  void SetUp() override {
    TicketTest::SetUp();
    PrintSchemaHandler::SetDriverPrefix(L"");
  }
  // Undoes SetUp in reverse order, so the base fixture is torn down last.
  void TearDown() override {
    PrintSchemaHandler::SetDriverPrefix(L"");
    TicketTest::TearDown();
  }

  // Constructs a handler and reports the HRESULT it raised (S_OK when it did not).
  static HRESULT ConstructionResult(IXMLDOMDocument2* pDocument) {
    // The handler lives only inside the try block and is gone before the caller looks at the
    // document again. Only HresultError is turned into a code; any other exception escapes and
    // fails the test.
    try {
      TicketSchemaHandler handler(pDocument);
      return S_OK;
    } catch (const HresultError& e) {
      return e.GetHresult();
    }
  }
};

// The framework and keywords prefixes come from the root's xmlns declarations. The two private
// kinds come from module-wide state, where the empty driver prefix left by SetUp gives ns0000.
// GetPrefix returns each with its colon, ready to be put before a name.
TEST_F(PrintSchemaHandlerTest, LearnsTheTicketsOwnPrefixesAndTheDefaultDriverPrefix) {
  TicketSchemaHandler handler(Load(kDriverTicket));
  EXPECT_EQ(handler.GetPrefix(FrameworkPrefix), L"psf:");
  EXPECT_EQ(handler.GetPrefix(KeywordsPrefix), L"psk:");
  EXPECT_EQ(handler.GetPrefix(DriverPrefix), L"ns0000:");
  EXPECT_EQ(handler.GetPrefix(DefaultPrivatePrefix), L"ns0000:");
  try {
    // The value 4 matches none of the kinds asked for above. The answer must be an exception,
    // since a returned string would end up inside a query.
    handler.GetPrefix(static_cast<NamespacePrefixKind>(4));
    // Without this line a call that returned normally would let the test pass, because the only
    // check of the code sits in the catch block.
    ADD_FAILURE() << "no exception for an unknown kind";
  } catch (const HresultError& e) {
    EXPECT_EQ(e.GetHresult(), E_INVALIDARG);
  }
}

// The ticket binds the same namespaces to p and k, so a query with psf or psk fixed in its text
// would find nothing here.
TEST_F(PrintSchemaHandlerTest, OtherFrameworkAndKeywordsPrefixesAreUsedInEveryQuery) {
  const std::wstring ticket = Ticket(LR"(
    <p:Feature name="k:JobFeedDirection"><p:Option name="k:LongEdgeFirst"/></p:Feature>
    <p:Feature name="k:PageMediaSize"><p:Option name="k:NorthAmericaLetter">
      <p:ScoredProperty name="k:MediaSizeWidth"><p:Value xsi:type="xsd:integer">215900</p:Value></p:ScoredProperty>
    </p:Option></p:Feature>)",
                                     L"p", L"k");
  TicketSchemaHandler handler(Load(ticket));
  EXPECT_EQ(handler.GetPrefix(FrameworkPrefix), L"p:");
  EXPECT_EQ(handler.GetPrefix(KeywordsPrefix), L"k:");
  ScopedBstr option;
  // The caller passes the bare name and a kind. The handler puts k: before it for the search and
  // takes k: off the option it returns, so k:LongEdgeFirst comes back as LongEdgeFirst.
  EXPECT_EQ(handler.GetOptionName(L"JobFeedDirection", option.Receive(), KeywordsPrefix, KeywordsPrefix), S_OK);
  EXPECT_STREQ(option.Get(), L"LongEdgeFirst");
  LONG width = 0;
  EXPECT_EQ(handler.GetScoredPropertyInt(L"PageMediaSize", L"MediaSizeWidth", &width, KeywordsPrefix, KeywordsPrefix),
            S_OK);
  EXPECT_EQ(width, 215900);
  // The selection namespaces now bind the ticket's own prefix, and only it.
  ComPtr<IXMLDOMNode> pNode;
  EXPECT_EQ(handler.SelectNode(L"//p:Feature", pNode.Receive()), S_OK);
  // An undeclared prefix makes the XPath expression itself invalid, hence a failure and not the
  // S_FALSE of a valid query without a match. pNode held the p:Feature node until now, so the
  // check below also shows that no old node is left in the output.
  EXPECT_TRUE(FAILED(handler.SelectNode(L"//psf:Feature", pNode.Receive())));
  EXPECT_FALSE(pNode);
}

TEST_F(PrintSchemaHandlerTest, HandlerKeepsItsOwnReferenceToTheDocument) {
  ComPtr<IXMLDOMDocument2> pDocument = Load(kDriverTicket);
  TicketSchemaHandler handler(pDocument);
  // The local reference is dropped before the first query, so the lookup below has to go through
  // the pointer the handler holds.
  pDocument.Reset();
  ScopedBstr option;
  EXPECT_EQ(handler.GetOptionName(L"JobFeedDirection", option.Receive(), KeywordsPrefix, KeywordsPrefix), S_OK);
  EXPECT_STREQ(option.Get(), L"ShortEdgeFirst");
}

// One ticket that construction must refuse. The parses flag is handed to Load, which has to know
// whether a parse failure is the expected outcome; what labels the case in the test's output.
struct BadTicketCase {
  const char* what;
  std::wstring xml;
  bool parses;
  HRESULT expected;
};

TEST_F(PrintSchemaHandlerTest, BadTicketsRaiseTheDocumentedCodeAndLeaveTheMarkupAsItWas) {
  const std::wstring framework = kFramework;
  const std::wstring keywords = kKeywords;
  // The cases share one code, so a caller cannot tell malformed XML from a wrong root or an
  // unusable declaration. In the fourth case the framework is declared first as the default
  // namespace and then as psf. The first declaration in document order decides, and it has no
  // prefix to offer, so the later psf does not help.
  const BadTicketCase cases[] = {
      {"does not parse", L"<psf:PrintTicket xmlns:psf=\"" + framework + L"\"><psf:Feature>", false, E_FAIL},
      {"no framework declaration", L"<PrintTicket xmlns:psk=\"" + keywords + L"\"><Feature name=\"psk:X\"/></PrintTicket>",
       true, E_FAIL},
      {"framework as the default namespace",
       L"<PrintTicket xmlns=\"" + framework + L"\" xmlns:psk=\"" + keywords + L"\"><Feature name=\"psk:X\"/></PrintTicket>",
       true, E_FAIL},
      {"default declaration before a prefixed one",
       L"<psf:PrintTicket xmlns=\"" + framework + L"\" xmlns:psf=\"" + framework + L"\" xmlns:psk=\"" + keywords +
           L"\"/>",
       true, E_FAIL},
      {"a capabilities document, not a ticket",
       L"<psf:PrintCapabilities xmlns:psf=\"" + framework + L"\" xmlns:psk=\"" + keywords + L"\"/>", true, E_FAIL},
      {"PrintTicket in another namespace",
       L"<psf:PrintTicket xmlns:psf=\"http://example.com/not-the-framework\" xmlns:psk=\"" + keywords + L"\"/>", true,
       E_FAIL},
      {"framework declared only below the root",
       L"<PrintTicket><psf:Feature xmlns:psf=\"" + framework + L"\" name=\"psk:X\"/></PrintTicket>", true, E_FAIL},
  };
  for (const BadTicketCase& c : cases) {
    SCOPED_TRACE(c.what);
    IXMLDOMDocument2* pDocument = Load(c.xml, c.parses);
    // The markup is captured before construction, because a constructor that throws must not leave
    // a half-changed ticket with the caller, who still owns the document.
    const std::wstring before = Xml(pDocument);
    EXPECT_EQ(ConstructionResult(pDocument), c.expected);
    EXPECT_EQ(Xml(pDocument), before);
  }
}

// A null document has its own code, E_PENDING, which keeps it apart from the E_FAIL of a document
// that is present but unusable.
TEST_F(PrintSchemaHandlerTest, WithoutADocumentConstructionRaisesPending) {
  EXPECT_EQ(ConstructionResult(nullptr), E_PENDING);
}

// This mirrors the refused case with the default declaration first: the same two declarations in
// the other order work, because psf is now the first one met.
TEST_F(PrintSchemaHandlerTest, PrefixedDeclarationBeforeADefaultOneIsAccepted) {
  const std::wstring framework = kFramework;
  IXMLDOMDocument2* pDocument = Load(L"<psf:PrintTicket xmlns:psf=\"" + framework + L"\" xmlns=\"" + framework +
                                     L"\" xmlns:psk=\"" + kKeywords + L"\"/>");
  TicketSchemaHandler handler(pDocument);
  EXPECT_EQ(handler.GetPrefix(FrameworkPrefix), L"psf:");
}

// The root's attributes come in document order, declarations among them; an ordinary attribute
// that holds a namespace's name is no declaration of it.
TEST_F(PrintSchemaHandlerTest, OrdinaryAttributeHoldingANamespaceNameIsNotTakenForItsDeclaration) {
  const std::wstring framework = kFramework;
  const std::wstring keywords = kKeywords;
  // In each case an ordinary attribute holding the namespace name comes before the real
  // declaration, so a search by value alone would stop too early. The third is the hardest: x:ref
  // has a colon like xmlns:psf, and taking whatever follows the colon would give the prefix ref.
  // The part before the colon has to be xmlns.
  const std::wstring cases[] = {
      L"<psf:PrintTicket note=\"" + framework + L"\" xmlns:psf=\"" + framework + L"\" xmlns:psk=\"" + keywords +
          L"\" version=\"1\"/>",
      L"<psf:PrintTicket xmlns:psf=\"" + framework + L"\" source=\"" + keywords + L"\" xmlns:psk=\"" + keywords +
          L"\"/>",
      L"<psf:PrintTicket xmlns:x=\"urn:x\" x:ref=\"" + framework + L"\" xmlns:psf=\"" + framework +
          L"\" xmlns:psk=\"" + keywords + L"\"/>",
  };
  for (const std::wstring& ticket : cases) {
    // Copying wchar_t to char one by one is enough for the trace, as these tickets hold only
    // ASCII.
    SCOPED_TRACE(std::string(ticket.begin(), ticket.end()));
    IXMLDOMDocument2* pDocument = Load(ticket);
    // ASSERT ends the test here on a failure; the construction on the next line has no try block
    // and would otherwise throw out of the test body.
    ASSERT_EQ(ConstructionResult(pDocument), S_OK);
    TicketSchemaHandler handler(pDocument);
    EXPECT_EQ(handler.GetPrefix(FrameworkPrefix), L"psf:");
    EXPECT_EQ(handler.GetPrefix(KeywordsPrefix), L"psk:");
  }
}

// A ticket can be built without a keywords prefix but not without a framework one. The psk: in the
// names below is plain attribute text to the XML parser, so the ticket still parses, and the lack
// shows only when a lookup needs the prefix. It is then raised as an exception, unlike the
// ordinary lookup failures, which are returned.
TEST_F(PrintSchemaHandlerTest, TicketWithoutKeywordsDeclarationIsBuiltButEveryLookupRaisesUnexpected) {
  TicketSchemaHandler handler(
      Load(Ticket(L"<psf:Feature name=\"psk:JobFeedDirection\"><psf:Option name=\"psk:ShortEdgeFirst\"/></psf:Feature>",
                  L"psf", L"")));
  BSTR option = nullptr;
  try {
    handler.GetOptionName(L"JobFeedDirection", &option, KeywordsPrefix, KeywordsPrefix);
    ADD_FAILURE() << "no exception";
  } catch (const HresultError& e) {
    EXPECT_EQ(e.GetHresult(), E_UNEXPECTED);
  }
  EXPECT_EQ(option, nullptr);
  // The 5 is a marker: the exception must leave the caller's number untouched.
  LONG value = 5;
  EXPECT_THROW(handler.GetScoredPropertyInt(L"PageMediaSize", L"MediaSizeWidth", &value, KeywordsPrefix, KeywordsPrefix),
               HresultError);
  EXPECT_EQ(value, 5);
  // Removal builds its query from the same prefix, so it has to stop as well. Only the exception
  // type is checked here, not its code.
  EXPECT_THROW(handler.RemoveFeature(L"JobFeedDirection", KeywordsPrefix), HresultError);
}

TEST_F(PrintSchemaHandlerTest, DriverPrefixFromConfigurationStaysAndEmptyBecomesTheFixedOne) {
  IXMLDOMDocument2* pDocument = Load(kDriverTicket);
  // The cast gives both list elements one type; nullptr and L"" side by side would not let the
  // compiler deduce the list. Null and empty must both mean that no prefix is configured.
  for (const wchar_t* absent : {static_cast<const wchar_t*>(nullptr), L""}) {
    PrintSchemaHandler::SetDriverPrefix(absent);
    TicketSchemaHandler handler(pDocument);
    EXPECT_EQ(handler.GetPrefix(DriverPrefix), L"ns0000:");
  }
  // The prefix is set without a colon and read back with one. Two handlers are built so that the
  // second shows that a construction does not replace a configured driver prefix.
  PrintSchemaHandler::SetDriverPrefix(L"abc");
  TicketSchemaHandler first(pDocument);
  TicketSchemaHandler second(pDocument);
  EXPECT_EQ(first.GetPrefix(DriverPrefix), L"abc:");
  EXPECT_EQ(second.GetPrefix(DriverPrefix), L"abc:");
  EXPECT_EQ(second.GetPrefix(DefaultPrivatePrefix), L"ns0000:");
  // Every construction sets the default private prefix again.
  PrintSchemaHandler::SetDefaultPrivatePrefix(L"zz");
  // The first handler was built before this change and still sees zz:, so the private prefixes are
  // read from the shared state at the time of the call and not kept in each handler.
  EXPECT_EQ(first.GetPrefix(DefaultPrivatePrefix), L"zz:");
  // Built only for its side effect: constructing it puts ns0000 back for the handlers that already
  // exist too.
  TicketSchemaHandler third(pDocument);
  EXPECT_EQ(first.GetPrefix(DefaultPrivatePrefix), L"ns0000:");
}

// Handlers on different threads share the private prefixes, so a read during a replacement must
// give one whole value, old or new, and not a mixture.
TEST_F(PrintSchemaHandlerTest, ModulePrefixesAreReadWholeWhileOtherThreadsReplaceThem) {
  TicketSchemaHandler handler(Load(kDriverTicket));
  std::atomic<bool> stop{false};
  // The lambda holds a reference to stop, so the thread has to be joined before stop goes out of
  // scope.
  std::thread writer([&stop] {
    // The two prefixes differ in both length and text, so a string made from parts of each would
    // match neither.
    for (int i = 0; !stop; ++i) PrintSchemaHandler::SetDriverPrefix(i % 2 ? L"first" : L"a-much-longer-second-prefix");
  });
  // Bad reads are counted and checked once at the end, which gives one failure instead of up to
  // 20000.
  int torn = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::wstring prefix = handler.GetPrefix(DriverPrefix);
    // ns0000: is a valid answer as well: the handler's construction set it, and the loop may run
    // before the writer's first change.
    if (prefix != L"first:" && prefix != L"a-much-longer-second-prefix:" && prefix != L"ns0000:") ++torn;
  }
  // The order matters: join waits until the writer has seen the flag, and a std::thread destroyed
  // while still joinable terminates the program.
  stop = true;
  writer.join();
  EXPECT_EQ(torn, 0);
}

// One option lookup. The feature and option kinds are separate because a private feature may be
// asked for together with keyword options.
struct OptionCase {
  const char* what;
  const wchar_t* feature;
  NamespacePrefixKind featureKind;
  NamespacePrefixKind optionKind;
  HRESULT expected;
  const wchar_t* option;  // null: no text
};

TEST_F(PrintSchemaHandlerTest, GetOptionNameReadsOptionsAsDriversWriteThem) {
  // This has to come before the construction, which would fill in an empty prefix itself. Setting
  // it by hand covers the configured route to the same ns0000.
  PrintSchemaHandler::SetDriverPrefix(L"ns0000");
  TicketSchemaHandler handler(Load(kDriverTicket));
  // PageInputBin lists two options and the first in document order wins; its ns0000: is removed
  // although the keywords kind was passed. JobDuplexAllDocumentsContiguously has no Option at all,
  // so the name comes from the value of its OptionName property, psk:TwoSidedLongEdge without
  // psk:. PageOutputQuality exists only as ns0000:PageOutputQuality, so asking under keywords
  // searches for psk:PageOutputQuality and finds nothing.
  const OptionCase cases[] = {
      {"keyword option", L"JobFeedDirection", KeywordsPrefix, KeywordsPrefix, S_OK, L"ShortEdgeFirst"},
      {"private option name, first of several", L"PageInputBin", KeywordsPrefix, KeywordsPrefix, S_OK, L"Tray5"},
      {"option chosen by the OptionName property", L"JobDuplexAllDocumentsContiguously", KeywordsPrefix,
       KeywordsPrefix, S_OK, L"TwoSidedLongEdge"},
      {"feature nested under an option", L"PresentationDirection", KeywordsPrefix, KeywordsPrefix, S_OK,
       L"RightBottom"},
      {"driver-prefixed feature", L"PageOutputQuality", DriverPrefix, KeywordsPrefix, S_OK, L"Draft"},
      {"driver-prefixed feature asked under keywords", L"PageOutputQuality", KeywordsPrefix, KeywordsPrefix,
       kNotFound, nullptr},
      {"feature absent", L"PageOrientation", KeywordsPrefix, KeywordsPrefix, kNotFound, nullptr},
      {"name is case-sensitive", L"jobFeedDirection", KeywordsPrefix, KeywordsPrefix, kNotFound, nullptr},
      {"empty feature name", L"", KeywordsPrefix, KeywordsPrefix, E_INVALIDARG, nullptr},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The value 0x1 is no real string, so the method must overwrite it without trying to free it.
    // GetValueText differs here: it frees what it is given.
    BSTR option = reinterpret_cast<BSTR>(0x1);  // the output is cleared first
    EXPECT_EQ(handler.GetOptionName(c.feature, &option, c.featureKind, c.optionKind), c.expected);
    // Takes over the returned string so that it is freed at the end of each pass, even when a
    // check fails.
    ScopedBstr owner;
    owner.Reset(option);
    if (c.option) {
      EXPECT_STREQ(option, c.option);
    } else {
      EXPECT_EQ(option, nullptr);
    }
  }
  EXPECT_EQ(handler.GetOptionName(L"JobFeedDirection", nullptr, KeywordsPrefix, KeywordsPrefix), E_POINTER);
}

// One number lookup. The value field is what the output must hold afterwards, which for a failing
// case is the marker it started with.
struct ScoredCase {
  const char* what;
  const wchar_t* feature;
  const wchar_t* property;
  NamespacePrefixKind featureKind;
  NamespacePrefixKind propertyKind;
  HRESULT expected;
  LONG value;
};

TEST_F(PrintSchemaHandlerTest, GetScoredPropertyIntReadsValuesParametersAndLeadingDigits) {
  TicketSchemaHandler handler(Load(kDriverTicket));
  // Count holds a reference to psk:Copies, which leads to the ParameterInit of that name and its
  // 3; the unnamed ParameterInit with 7 must not be picked up. Text is read like a leading number:
  // 12abc gives 12, and both an empty value and psk:ISOA4 give 0 with S_OK, so a caller cannot
  // tell a real 0 from text without digits. 99999999999 exceeds 2147483647 and is held at INT_MAX
  // instead of wrapping.
  const ScoredCase cases[] = {
      {"value below the feature's option", L"PageMediaSize", L"MediaSizeWidth", KeywordsPrefix, KeywordsPrefix, S_OK,
       210000},
      {"parameter reference resolved", L"JobCopies", L"Count", KeywordsPrefix, KeywordsPrefix, S_OK, 3},
      {"parameter that is never initialised", L"JobCopies", L"Missing", KeywordsPrefix, KeywordsPrefix, kNotFound,
       -7},
      {"digits then letters", L"JobCopies", L"Trailing", KeywordsPrefix, KeywordsPrefix, S_OK, 12},
      {"empty value", L"JobCopies", L"Empty", KeywordsPrefix, KeywordsPrefix, S_OK, 0},
      {"blanks and a sign", L"JobCopies", L"Signed", KeywordsPrefix, KeywordsPrefix, S_OK, -42},
      {"too large for 32 bits", L"JobCopies", L"Huge", KeywordsPrefix, KeywordsPrefix, S_OK, INT_MAX},
      {"no digits", L"JobCopies", L"Keyword", KeywordsPrefix, KeywordsPrefix, S_OK, 0},
      {"private feature and property", L"PageOutputQuality", L"Dpi", DriverPrefix, DriverPrefix, S_OK, 300},
      {"private feature, keyword property", L"PageOutputQuality", L"Resolution", DriverPrefix, KeywordsPrefix, S_OK,
       600},
      {"property absent", L"PageMediaSize", L"MediaSizeDepth", KeywordsPrefix, KeywordsPrefix, kNotFound, -7},
      {"wrong kind for the property", L"PageOutputQuality", L"Dpi", DriverPrefix, KeywordsPrefix, kNotFound, -7},
      {"empty property name", L"PageMediaSize", L"", KeywordsPrefix, KeywordsPrefix, E_INVALIDARG, -7},
  };
  for (const ScoredCase& c : cases) {
    SCOPED_TRACE(c.what);
    // No property in the ticket holds -7, so finding it afterwards proves that the output was not
    // written, which 0 could not show.
    LONG value = -7;  // left alone on failure
    EXPECT_EQ(handler.GetScoredPropertyInt(c.feature, c.property, &value, c.featureKind, c.propertyKind), c.expected);
    EXPECT_EQ(value, c.value);
  }
  EXPECT_EQ(handler.GetScoredPropertyInt(L"JobCopies", L"Count", nullptr, KeywordsPrefix, KeywordsPrefix), E_POINTER);
}

// The text reader is stricter than the number reader: for the same Empty property
// GetScoredPropertyInt succeeds with 0, while this one returns E_INVALIDARG.
TEST_F(PrintSchemaHandlerTest, GetScoredPropertyTextStripsKeywordValuesAndRefusesEmptyOnes) {
  TicketSchemaHandler handler(Load(kDriverTicket));
  BSTR text = nullptr;
  EXPECT_EQ(handler.GetScoredPropertyText(L"JobCopies", L"Keyword", &text, KeywordsPrefix, KeywordsPrefix), S_OK);
  EXPECT_STREQ(text, L"ISOA4");
  SysFreeString(text);
  // The pointer just freed is still in text when the call is made, so the null check below shows
  // that a refused value also overwrites the output.
  EXPECT_EQ(handler.GetScoredPropertyText(L"JobCopies", L"Empty", &text, KeywordsPrefix, KeywordsPrefix), E_INVALIDARG);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(handler.GetScoredPropertyText(L"JobCopies", L"Missing", &text, KeywordsPrefix, KeywordsPrefix), kNotFound);
  EXPECT_EQ(text, nullptr);
}

// Unlike the scored property readers, this method takes a whole XPath expression, so the caller
// writes the prefixes out; psf and psk work because this ticket declares them.
TEST_F(PrintSchemaHandlerTest, GetValueTextFreesTheOldTextAndReportsMissingNodes) {
  TicketSchemaHandler handler(Load(kDriverTicket));
  // Ownership of this string passes to the call, so the test does not free it. A caller must
  // therefore start with null or a real BSTR, not an uninitialised variable.
  BSTR text = SysAllocString(L"old text, freed by the call");
  // The path names the property and not its Value child; the method goes down to the value itself.
  EXPECT_EQ(handler.GetValueText(L"//psf:ScoredProperty[@name = \"psk:MediaSizeHeight\"]", &text), S_OK);
  EXPECT_STREQ(text, L"297000");
  // text still owns 297000 here. The call releases it and leaves null, so a failed lookup cannot
  // be mistaken for the previous result.
  EXPECT_EQ(handler.GetValueText(L"//psf:ScoredProperty[@name = \"psk:Nothing\"]", &text), kNotFound);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(handler.GetValueText(L"", &text), E_INVALIDARG);
  EXPECT_EQ(handler.GetValueText(L"//psf:Feature", nullptr), E_POINTER);
  // A node with neither a Value nor a ParameterRef.
  EXPECT_EQ(handler.GetValueText(L"//psf:Feature[@name = \"psk:JobFeedDirection\"]", &text), kNotFound);
  // The unclosed bracket makes the expression invalid. Only the sign is checked, as the exact code
  // belongs to the DOM.
  EXPECT_EQ(handler.GetValueText(L"//psf:Feature[", &text) < 0, true);  // the DOM's failure, unchanged
  EXPECT_EQ(text, nullptr);
}

struct StripCase {
  const wchar_t* in;
  const wchar_t* out;
};

TEST_F(PrintSchemaHandlerTest, StripPrefixRemovesTheFirstKindFoundAnywhereInTheText) {
  // With abc as the driver prefix, the four kinds have four different texts, so each row below
  // shows which of them was matched.
  PrintSchemaHandler::SetDriverPrefix(L"abc");
  TicketSchemaHandler handler(Load(kDriverTicket));
  // The kinds are tried in a fixed order and only one occurrence of one kind is removed. In
  // ns0000:psk:Both the keywords prefix is tried before the private ones, so psk: goes although
  // ns0000: stands first, leaving ns0000:Both. The search is not tied to the start of the text:
  // Tray_psk:5 becomes Tray_5.
  const StripCase cases[] = {
      {L"psk:LongEdgeFirst", L"LongEdgeFirst"},
      {L"ns0000:Tray5", L"Tray5"},
      {L"abc:Tray6", L"Tray6"},
      {L"Tray_psk:5", L"Tray_5"},                 // in the middle
      {L"psk:psk:Twice", L"psk:Twice"},           // first occurrence only
      {L"ns0000:psk:Both", L"ns0000:Both"},       // keywords come before the private kinds
      {L"psf:Option", L"Option"},                 // framework kind
      {L"NoPrefix", L"NoPrefix"},
      {L"other:Name", L"other:Name"},
  };
  for (const StripCase& c : cases) {
    // The method works through a pointer to the BSTR and may put another string there, so the test
    // frees whatever text holds after the call, not the string it allocated.
    BSTR text = SysAllocString(c.in);
    EXPECT_EQ(handler.StripPrefix(&text), S_OK);
    EXPECT_STREQ(text, c.out) << Text(text);
    SysFreeString(text);
  }
  // An allocated string of length zero and a null BSTR are refused alike. The first still belongs
  // to the caller after the refusal and has to be freed.
  BSTR empty = SysAllocString(L"");
  EXPECT_EQ(handler.StripPrefix(&empty), E_INVALIDARG);
  SysFreeString(empty);
  BSTR none = nullptr;
  EXPECT_EQ(handler.StripPrefix(&none), E_INVALIDARG);
  EXPECT_EQ(handler.StripPrefix(nullptr), E_POINTER);
}

TEST_F(PrintSchemaHandlerTest, SelectNodeAndGetAttributeTextReportNothingAsSFalse) {
  TicketSchemaHandler handler(Load(kDriverTicket));
  ComPtr<IXMLDOMNode> pNode;
  EXPECT_EQ(handler.SelectNode(L"//psf:Feature[@name = \"psk:JobFeedDirection\"]", pNode.Receive()), S_OK);
  // The attribute reads below need a real node, so the test stops here if there is none.
  ASSERT_TRUE(pNode);
  ScopedBstr name;
  // The attribute comes back exactly as written, with psk: still in front; only the option and
  // property readers strip prefixes.
  EXPECT_EQ(handler.GetAttributeText(pNode, L"name", name.Receive()), S_OK);
  EXPECT_STREQ(name.Get(), L"psk:JobFeedDirection");
  // An absent attribute is S_FALSE, which passes SUCCEEDED(), so callers have to compare with S_OK
  // or check the text for null. name held the feature's name before this call and must be empty
  // after it.
  EXPECT_EQ(handler.GetAttributeText(pNode, L"constrained", name.Receive()), S_FALSE);
  EXPECT_EQ(name.Get(), nullptr);
  EXPECT_EQ(handler.GetAttributeText(pNode, L"", name.Receive()), E_INVALIDARG);
  EXPECT_EQ(handler.GetAttributeText(nullptr, L"name", name.Receive()), E_POINTER);
  EXPECT_EQ(handler.GetAttributeText(pNode, L"name", nullptr), E_POINTER);

  // pNode still refers to the feature found above, so the check that follows shows that a query
  // without a match clears the output.
  EXPECT_EQ(handler.SelectNode(L"//psf:Feature[@name = \"psk:Nothing\"]", pNode.Receive()), S_FALSE);
  EXPECT_FALSE(pNode);
  EXPECT_EQ(handler.SelectNode(L"", pNode.Receive()), E_INVALIDARG);
  EXPECT_EQ(handler.SelectNode(L"//psf:Feature", nullptr), E_POINTER);
}

}  // namespace
