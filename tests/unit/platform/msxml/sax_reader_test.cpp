// SAXXMLReader60: event order, names, attributes, chunked input, failures.
#include <algorithm>

#include "msxml_test_support.h"

namespace msxml_test {
namespace {

class SaxReaderTest : public MsxmlTest {
 protected:
  /// Parses bytes through a sequential-only stream delivering chunk bytes per Read.
  HRESULT Run(const std::string& bytes, RecordingHandler* handler, ULONG chunk = 1u << 20) {
    ComPtr<ISAXXMLReader> reader = NewReader();
    EXPECT_EQ(reader->putContentHandler(handler), S_OK);
    ComPtr<IUnknown> stream;
    stream.Attach(new SequentialOnlyStream(bytes, chunk));
    return reader->parse(UnknownVariant(stream.Get()));
  }
  static ComPtr<RecordingHandler> NewHandler() {
    ComPtr<RecordingHandler> handler;
    handler.Attach(new RecordingHandler);
    return handler;
  }
};

using List = std::vector<std::wstring>;

TEST_F(SaxReaderTest, EventsComeInDocumentOrderWithNamesPrefixMappingsAndDecodedAttributes) {
  const std::string page =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n"
      "<!-- before the root -->\n"
      "<FixedPage xmlns=\"urn:xps\" xmlns:x=\"urn:x\" Width=\"816\" x:Name=\"p\">"
      "<?pi data here?>"
      "<Glyphs UnicodeString=\"a&amp;b&lt;c&quot;&#xA9;&#10;d\" Fill=\" #FF\tred\n\"/>"
      "<x:Canvas xmlns:y=\"urn:y\"><![CDATA[<raw>]]></x:Canvas>"
      "</FixedPage>";
  ComPtr<RecordingHandler> handler = NewHandler();
  ASSERT_EQ(Run(page, handler.Get()), S_OK);
  EXPECT_EQ(handler->events,
            List({L"locator", L"startDocument", L"startPrefixMapping =urn:xps", L"startPrefixMapping x=urn:x",
                  L"startElement {urn:xps}FixedPage FixedPage [{}Width Width=816] [{urn:x}Name x:Name=p]",
                  L"processingInstruction pi data here",
                  L"startElement {urn:xps}Glyphs Glyphs [{}UnicodeString UnicodeString=a&b<c\"\x00A9\nd] "
                  L"[{}Fill Fill= #FF red ]",
                  L"endElement {urn:xps}Glyphs Glyphs", L"startPrefixMapping y=urn:y",
                  L"startElement {urn:x}Canvas x:Canvas", L"characters <raw>", L"endElement {urn:x}Canvas x:Canvas",
                  L"endPrefixMapping y", L"endElement {urn:xps}FixedPage FixedPage", L"endPrefixMapping ",
                  L"endPrefixMapping x", L"endDocument"}));
}

TEST_F(SaxReaderTest, AttributeValuesArriveFullyDecoded) {
  struct Case {
    const char* markup;
    const wchar_t* value;
  } cases[] = {
      {"&amp;", L"&"},
      {"&amp;#38;", L"&#38;"},  // a literal reference text stays text
      {"&#38;&#38;", L"&&"},
      {"&lt;&gt;&apos;&quot;", L"<>'\""},
      {"&#xA9;&#169;", L"\x00A9\x00A9"},
      {"&#x1F600;", L"\x1F600"},
      {"a&#10;b&#13;c&#9;d", L"a\nb\rc\td"},
      {"a\nb\tc\r\nd", L"a b c d"},  // literal white space is normalised
      {"\xE2\x82\xAC", L"\x20AC"},
  };
  for (const Case& c : cases) {
    ComPtr<RecordingHandler> handler = NewHandler();
    ASSERT_EQ(Run(std::string("<r v=\"") + c.markup + "\"/>", handler.Get()), S_OK) << c.markup;
    EXPECT_EQ(handler->events.at(2), std::wstring(L"startElement {}r r [{}v v=") + c.value + L"]") << c.markup;
  }
}

// The UTF-8 form handed to handlers that ask for it is the wide value's, references decoded.
TEST_F(SaxReaderTest, Utf8AttributesAreTheWideOnesNamesAndDecodedValues) {
  struct Case {
    const char* markup;
    const char* attribute;
  } cases[] = {
      {"<r v='plain'/>", "v v=plain"},
      {"<r v='&amp;'/>", "v v=&"},
      {"<r v='&amp;#38;'/>", "v v=&#38;"},
      {"<r v='&#38;&#38;x'/>", "v v=&&x"},
      {"<r v='&lt;&gt;&apos;&quot;'/>", "v v=<>'\""},
      {"<r v='&#xA9;&#x1F600;'/>", "v v=\xC2\xA9\xF0\x9F\x98\x80"},
      {"<r v='a&#10;b\nc'/>", "v v=a\nb c"},
      {"<r v='\xE2\x82\xAC'/>", "v v=\xE2\x82\xAC"},
      {"<r xmlns:p='urn:p' p:v=''/>", "p:v v="},
  };
  for (const Case& c : cases) {
    ComPtr<RecordingHandler> handler = NewHandler();
    ASSERT_EQ(Run(c.markup, handler.Get()), S_OK) << c.markup;
    EXPECT_EQ(handler->utf8Attributes, std::vector<std::string>({c.attribute})) << c.markup;
  }
}

// libxml2 keeps a literal ampersand of a namespace name as "&#38;", as it does in values.
TEST_F(SaxReaderTest, NamespaceNamesArriveDecodedWhereverTheyAreReported) {
  const std::string page = "<p:r xmlns:p=\"urn:a?b&amp;c\" xmlns=\"urn:d&#38;e\" p:v=\"1\"><s/></p:r>";
  ComPtr<RecordingHandler> handler = NewHandler();
  ASSERT_EQ(Run(page, handler.Get()), S_OK);
  EXPECT_EQ(handler->events,
            List({L"locator", L"startDocument", L"startPrefixMapping p=urn:a?b&c", L"startPrefixMapping =urn:d&e",
                  L"startElement {urn:a?b&c}r p:r [{urn:a?b&c}v p:v=1]", L"startElement {urn:d&e}s s",
                  L"endElement {urn:d&e}s s", L"endElement {urn:a?b&c}r p:r", L"endPrefixMapping p",
                  L"endPrefixMapping ", L"endDocument"}));
}

// Values are decoded sixteen or eight bytes at a time while they are plain ASCII; a reference or
// a longer sequence on either side of such a block, or straddling it, must still come out
// decoded.
TEST_F(SaxReaderTest, AttributeValuesAreDecodedWhereverTheReferenceStands) {
  struct Special {
    const char* markup;
    const wchar_t* value;
  } specials[] = {{"&amp;", L"&"}, {"&#38;", L"&"}, {"&amp;#38;", L"&#38;"}, {"\xC3\xA9", L"\x00E9"},
                  {"\xF0\x9F\x98\x80", L"\x1F600"}};
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      for (const Special& special : specials) {
        std::string markup;
        std::wstring value;
        for (std::size_t i = 0; i < length; ++i) {
          if (i == at) {
            markup += special.markup;
            value += special.value;
          }
          markup += static_cast<char>('a' + i % 26);
          value += static_cast<wchar_t>(L'a' + i % 26);
        }
        if (at == length) {
          markup += special.markup;
          value += special.value;
        }
        ComPtr<RecordingHandler> handler = NewHandler();
        ASSERT_EQ(Run("<r v=\"" + markup + "\"/>", handler.Get()), S_OK) << markup;
        EXPECT_EQ(handler->events.at(2), L"startElement {}r r [{}v v=" + value + L"]") << markup;
      }
    }
  }
}

TEST_F(SaxReaderTest, AttributeLookupsByNameAndIndex) {
  struct Probe final : public ISAXContentHandler {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE startDocument() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE endDocument() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t*, int, const wchar_t*, int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE endPrefixMapping(const wchar_t*, int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE startElement(const wchar_t*, int, const wchar_t*, int, const wchar_t*, int,
                                           ISAXAttributes* a) override {
      a->getLength(&length);
      const wchar_t* v = nullptr;
      int n = 0;
      if (a->getValueFromQName(L"x:b", 3, &v, &n) == S_OK) byQName.assign(v, static_cast<std::size_t>(n));
      if (a->getValueFromName(L"urn:x", 5, L"b", 1, &v, &n) == S_OK) byName.assign(v, static_cast<std::size_t>(n));
      a->getIndexFromQName(L"c", 1, &indexOfC);
      outOfRange = a->getValue(length, &v, &n);
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE endElement(const wchar_t*, int, const wchar_t*, int, const wchar_t*, int) override {
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE characters(const wchar_t*, int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ignorableWhitespace(const wchar_t*, int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE processingInstruction(const wchar_t*, int, const wchar_t*, int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE skippedEntity(const wchar_t*, int) override { return S_OK; }
    int length = -1, indexOfC = -1;
    std::wstring byQName, byName;
    HRESULT outOfRange = S_OK;
  } probe;
  ComPtr<ISAXXMLReader> reader = NewReader();
  ASSERT_EQ(reader->putContentHandler(&probe), S_OK);
  ScopedVariant text(L"<r xmlns:x='urn:x' a='1' x:b='2' c='3'/>");
  ASSERT_EQ(reader->parse(text.Get()), S_OK);
  EXPECT_EQ(probe.length, 3) << "the declaration is not an attribute";
  EXPECT_EQ(probe.byQName, L"2");
  EXPECT_EQ(probe.byName, L"2");
  EXPECT_EQ(probe.indexOfC, 2);
  EXPECT_EQ(probe.outOfRange, E_INVALIDARG);
  ASSERT_EQ(reader->putContentHandler(nullptr), S_OK);
}

TEST_F(SaxReaderTest, InputArrivingThreeBytesAtATimeGivesTheSameEventsAndAllText) {
  std::string page = "<r>";
  std::wstring expected;
  for (int i = 0; i < 3000; ++i) {
    page += "<g u=\"\xC3\xA9" + std::to_string(i) + "\">x\xE2\x82\xAC&amp;</g>";
    expected += L"x\x20AC&";
  }
  page += "</r>";
  ComPtr<RecordingHandler> whole = NewHandler();
  whole->recordCharacters = false;
  ASSERT_EQ(Run(page, whole.Get()), S_OK);
  ComPtr<RecordingHandler> pieces = NewHandler();
  pieces->recordCharacters = false;
  ASSERT_EQ(Run(page, pieces.Get(), 3), S_OK);
  EXPECT_EQ(pieces->events, whole->events);
  EXPECT_EQ(pieces->text, expected) << "characters may be split but none is lost";
  EXPECT_EQ(whole->text, expected);
}

TEST_F(SaxReaderTest, ParsesIStreamsThatRefuseISequentialStream) {
  ComPtr<IUnknown> stream;
  stream.Attach(new StreamOnlyStream("<a><b/></a>"));
  ComPtr<ISAXXMLReader> reader = NewReader();
  ComPtr<RecordingHandler> handler = NewHandler();
  ASSERT_EQ(reader->putContentHandler(handler.Get()), S_OK);
  ASSERT_EQ(reader->parse(UnknownVariant(stream.Get())), S_OK);
  EXPECT_EQ(handler->events.size(), 7u);
  ScopedVariant number(42);
  EXPECT_EQ(reader->parse(number.Get()), E_INVALIDARG);
}

class SaxHandlerFailureTest : public SaxReaderTest, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(SaxHandlerFailureTest, AFailingHandlerMethodStopsTheParseWithItsCode) {
  const std::string page = "<r xmlns:p=\"urn:p\"><a>text</a><b/></r>";
  ComPtr<RecordingHandler> handler = NewHandler();
  handler->failOn = GetParam();
  handler->failCode = HR(0x8004A123u);
  EXPECT_EQ(Run(page, handler.Get()), HR(0x8004A123u));
  ASSERT_FALSE(handler->events.empty());
  EXPECT_EQ(handler->events.back().rfind(GetParam(), 0), 0u) << "no event after the failing one";
}

INSTANTIATE_TEST_SUITE_P(Events, SaxHandlerFailureTest,
                         ::testing::Values(L"startDocument", L"startPrefixMapping", L"startElement {}a",
                                           L"characters", L"endElement {}a", L"endElement {}r", L"endPrefixMapping",
                                           L"endDocument"));

TEST_F(SaxReaderTest, AHandlerExceptionStopsTheParseAndReachesTheCaller) {
  ComPtr<RecordingHandler> handler = NewHandler();
  handler->failOn = L"startElement {}b";
  handler->throwInstead = true;
  EXPECT_THROW(Run("<r><b/><c/></r>", handler.Get()), std::runtime_error);
  EXPECT_EQ(handler->events.back(), L"startElement {}b b");
}

struct MalformedCase {
  const char* markup;
  HRESULT code;  // MSXML 6's code for the kind of error
};

void PrintTo(const MalformedCase& c, std::ostream* out) { *out << '"' << c.markup << '"'; }

class SaxMalformedTest : public SaxReaderTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(SaxMalformedTest, MarkupThatIsNotWellFormedFailsWithTheCodeOfItsKind) {
  ComPtr<RecordingHandler> handler = NewHandler();
  EXPECT_EQ(Run(GetParam().markup, handler.Get()), GetParam().code);
  for (const std::wstring& e : handler->events) EXPECT_NE(e, L"endDocument");
}

INSTANTIATE_TEST_SUITE_P(
    Markup, SaxMalformedTest,
    ::testing::Values(MalformedCase{"", XML_E_MISSINGROOT}, MalformedCase{"  ", XML_E_MISSINGROOT},
                      MalformedCase{"<!-- only -->", XML_E_MISSINGROOT}, MalformedCase{"<a", XML_E_UNEXPECTEDEOF},
                      MalformedCase{"<a>", XML_E_UNEXPECTEDEOF}, MalformedCase{"<a><b>text", XML_E_UNEXPECTEDEOF},
                      MalformedCase{"<a></b>", XML_E_ENDTAGMISMATCH}, MalformedCase{"<a><b></a>", XML_E_ENDTAGMISMATCH},
                      MalformedCase{"<a/><b/>", XML_E_MULTIPLEROOTS}, MalformedCase{"<a/>trailing", XML_E_MULTIPLEROOTS},
                      MalformedCase{"<p:a/>", XML_E_UNDECLAREDPREFIX}, MalformedCase{"<a p:x='1'/>", XML_E_UNDECLAREDPREFIX},
                      MalformedCase{"<a x='1' x='2'/>", XML_E_DUPLICATEATTRIBUTE},
                      MalformedCase{"<a xmlns:p='u' xmlns:q='u' p:x='1' q:x='2'/>", XML_E_DUPLICATEATTRIBUTE},
                      MalformedCase{"<a x=1/>", XML_E_MISSINGQUOTE}, MalformedCase{"<a x='<'/>", XML_E_BADCHARINSTRING},
                      MalformedCase{"<a>&nope;</a>", XML_E_NOT_WELL_FORMED}, MalformedCase{"<a>\x01</a>", XML_E_BADCHARDATA},
                      MalformedCase{"<a>&#0;</a>", XML_E_BADCHARDATA}, MalformedCase{"<a>\xC3</a>", XML_E_BADCHARDATA},
                      MalformedCase{"<1a/>", XML_E_BADSTARTNAMECHAR}, MalformedCase{"<a>]]></a>", XML_E_CDATAINVALID},
                      MalformedCase{"<a><!-- x", XML_E_UNCLOSEDCOMMENT},
                      MalformedCase{"<?xml version='1.0' encoding='x-none'?><a/>", XML_E_INVALIDENCODING},
                      MalformedCase{"<a><!-- -- --></a>", XML_E_NOT_WELL_FORMED}));

TEST_F(SaxReaderTest, NestingBeyondTheDepthBoundFailsJustOverIt) {
  const auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<e>";
    for (int i = 0; i < depth; ++i) s += "</e>";
    return s;
  };
  ComPtr<RecordingHandler> handler = NewHandler();
  EXPECT_EQ(Run(nested(256), handler.Get()), S_OK);
  ComPtr<RecordingHandler> deeper = NewHandler();
  EXPECT_EQ(Run(nested(257), deeper.Get()), XML_E_TOO_DEEP);
  ComPtr<RecordingHandler> huge = NewHandler();
  EXPECT_EQ(Run(nested(100000), huge.Get()), XML_E_TOO_DEEP);
}

// An element of n attributes, declarations among them, each attribute value holding an equals
// sign and the other quote so that only a count outside quoted values is right.
std::string ElementOf(int attributes, int declarations) {
  std::string s = "<e";
  for (int i = 0; i < declarations; ++i) s += " xmlns:n" + std::to_string(i) + "='urn:" + std::to_string(i) + "'";
  for (int i = 0; i < attributes; ++i) s += " a" + std::to_string(i) + "='=\"'";
  return s + "/>";
}

TEST_F(SaxReaderTest, ElementsOfMoreAttributesAndDeclarationsThanTheBoundFailJustOverIt) {
  struct Case {
    int attributes;
    int declarations;
    ULONG chunk;  // bytes per Read of the stream
    HRESULT expected;
  } cases[] = {
      {10000, 0, 1u << 20, S_OK},
      {9998, 2, 4096, S_OK},
      {10001, 0, 1u << 20, XML_E_TOO_MANY_ATTRIBUTES},
      {10001, 0, 4096, XML_E_TOO_MANY_ATTRIBUTES},
      {9999, 2, 1u << 20, XML_E_TOO_MANY_ATTRIBUTES},
      {0, 10001, 4096, XML_E_TOO_MANY_ATTRIBUTES},
  };
  for (const Case& c : cases) {
    ComPtr<RecordingHandler> handler = NewHandler();
    EXPECT_EQ(Run(ElementOf(c.attributes, c.declarations), handler.Get(), c.chunk), c.expected)
        << c.attributes << " attributes, " << c.declarations << " declarations, " << c.chunk;
  }
}

// libxml2 checks a tag's attributes against each other only once it has the whole tag, in
// quadratic time: a tag far over the bound is refused while it still arrives.
TEST_F(SaxReaderTest, AStartTagFarOverTheAttributeBoundIsRefusedBeforeItHasArrived) {
  const std::string page = ElementOf(60000, 0);
  ComPtr<RecordingHandler> handler = NewHandler();
  ComPtr<ISAXXMLReader> reader = NewReader();
  ASSERT_EQ(reader->putContentHandler(handler.Get()), S_OK);
  auto* stream = new SequentialOnlyStream(page, 1u << 20);
  ComPtr<IUnknown> owner;
  owner.Attach(stream);
  EXPECT_EQ(reader->parse(UnknownVariant(owner.Get())), XML_E_TOO_MANY_ATTRIBUTES);
  EXPECT_LT(stream->Delivered(), page.size() / 2) << "the whole tag was read before it was refused";
}

// A cancelled job's stream fails its next read; the reader asks for pieces small enough that
// the failure is met soon, also while a start tag of many megabytes is still arriving.
TEST_F(SaxReaderTest, AReadFailureInsideAGrowingStartTagEndsTheParseWithinOnePiece) {
  const std::string page = "<e v='" + std::string(8u << 20, 'x') + "'/>";
  for (const long failAfter : {100000L, 3000000L}) {
    ComPtr<RecordingHandler> handler = NewHandler();
    ComPtr<ISAXXMLReader> reader = NewReader();
    ASSERT_EQ(reader->putContentHandler(handler.Get()), S_OK);
    auto* stream = new SequentialOnlyStream(page, 1u << 20);
    stream->failAfter = failAfter;
    ComPtr<IUnknown> owner;
    owner.Attach(stream);
    EXPECT_EQ(reader->parse(UnknownVariant(owner.Get())), STG_E_READFAULT) << failAfter;
    EXPECT_LE(stream->largestRequest, 64u * 1024) << failAfter;
    EXPECT_LE(stream->Delivered(), static_cast<std::size_t>(failAfter) + 64 * 1024) << failAfter;
  }
}

TEST_F(SaxReaderTest, LocatorGivesTheLineOfEachStartTagDuringTheParse) {
  ComPtr<RecordingHandler> handler = NewHandler();
  ASSERT_EQ(Run("<a>\n<b/>\n\n<c\n x='1'/></a>", handler.Get(), 2), S_OK);
  EXPECT_EQ(handler->lines, std::vector<int>({1, 2, 5}));
}

// The wide forms of names outlive a parse (pages repeat their names); each name must still be
// the one its parse reports, however its text splits into prefix and local name.
TEST_F(SaxReaderTest, NamesOfEarlierParsesNeverStandInForOthersWithTheSameLetters) {
  struct Case {
    const char* markup;
    const wchar_t* start;
  } cases[] = {
      {"<ab:x xmlns:ab='urn:1' ab:yz='1'/>", L"startElement {urn:1}x ab:x [{urn:1}yz ab:yz=1]"},
      {"<a:bx xmlns:a='urn:2' a:y='1'/>", L"startElement {urn:2}bx a:bx [{urn:2}y a:y=1]"},
      {"<abx y='1'/>", L"startElement {}abx abx [{}y y=1]"},
      {"<x xmlns='urn:1' ab:yz='1' xmlns:ab='urn:4'/>", L"startElement {urn:1}x x [{urn:4}yz ab:yz=1]"},
      {"<ab:x xmlns:ab='urn:5' yz='1'/>", L"startElement {urn:5}x ab:x [{}yz yz=1]"},
  };
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      ComPtr<RecordingHandler> handler = NewHandler();
      ASSERT_EQ(Run(c.markup, handler.Get()), S_OK) << c.markup;
      const auto start = std::find_if(handler->events.begin(), handler->events.end(),
                                      [](const std::wstring& e) { return e.rfind(L"startElement", 0) == 0; });
      ASSERT_NE(start, handler->events.end());
      EXPECT_EQ(*start, c.start) << c.markup;
    }
  }
}

TEST_F(SaxReaderTest, NamesOfAParseStayRightThroughParsesOfManyNamesInsideItsHandler) {
  std::string many = "<r>";
  for (int i = 0; i < 20000; ++i) many += "<n" + std::to_string(i) + "/>";
  many += "</r>";
  ComPtr<RecordingHandler> outer = NewHandler();
  int nested = 0;
  outer->onEvent = [&](const std::wstring& event) {
    if (event.rfind(L"startElement {urn:o}inner", 0) != 0) return;
    for (const std::string* markup : {&many, &many}) {
      ComPtr<RecordingHandler> inner = NewHandler();
      inner->recordCharacters = false;
      EXPECT_EQ(Run(*markup, inner.Get()), S_OK);
      nested += static_cast<int>(inner->events.size());
    }
  };
  ASSERT_EQ(Run("<o:outer xmlns:o='urn:o'><o:inner o:a='1'/><o:inner o:a='2'/></o:outer>", outer.Get()), S_OK);
  EXPECT_EQ(nested, 4 * (20000 * 2 + 5));  // each: locator, document, r and its end, 20,000 elements
  EXPECT_EQ(outer->events,
            List({L"locator", L"startDocument", L"startPrefixMapping o=urn:o", L"startElement {urn:o}outer o:outer",
                  L"startElement {urn:o}inner o:inner [{urn:o}a o:a=1]", L"endElement {urn:o}inner o:inner",
                  L"startElement {urn:o}inner o:inner [{urn:o}a o:a=2]", L"endElement {urn:o}inner o:inner",
                  L"endElement {urn:o}outer o:outer", L"endPrefixMapping o", L"endDocument"}));
}

TEST_F(SaxReaderTest, TextInputIsParsedAsUnicodeWhateverItDeclares) {
  ComPtr<ISAXXMLReader> reader = NewReader();
  ComPtr<RecordingHandler> handler = NewHandler();
  ASSERT_EQ(reader->putContentHandler(handler.Get()), S_OK);
  ScopedVariant text(L"<?xml version='1.0' encoding='UTF-16'?><r>\x00e9</r>");
  ASSERT_EQ(reader->parse(text.Get()), S_OK);
  EXPECT_EQ(handler->text, L"\x00e9");
  ComPtr<ISAXContentHandler> back;
  ASSERT_EQ(reader->getContentHandler(back.Receive()), S_OK);
  EXPECT_EQ(back.Get(), static_cast<ISAXContentHandler*>(handler.Get()));
}

}  // namespace
}  // namespace msxml_test
