// The markup writer fed event by event: exact output bytes for pages and elements, the page
// rewrite, escaping, namespace declarations and the failures that must stop the parse.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "FakeSaxAttributes.h"
#include "com/com_ptr.h"
#include "gdiplus/gdiplusdiagnostics.h"
#include "xps/FixedPageSaxHandlerBase.h"

namespace {
constexpr const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
constexpr const wchar_t kXpsNamespace[] = L"http://schemas.microsoft.com/xps/2005/06/fixedpage";
constexpr const char kTurn600x800[] = "<Canvas RenderTransform=\"0.0000,1.0000,-1.0000,0.0000,800.0000,0.0000\">";

std::wstring LocalName(const std::wstring& qName) {
  const auto colon = qName.find(L':');
  return colon == std::wstring::npos ? qName : qName.substr(colon + 1);
}

class FixedPageSaxHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeHandler(90.0f, 1.0f); }

  void MakeHandler(float angle, float scale) {
    out.str("");
    out.clear();
    handler.Attach(new FixedPageSaxHandlerBase(out, angle, scale));
  }

  HRESULT StartDocument() { return handler->startDocument(); }
  HRESULT Prefix(const std::wstring& prefix, const std::wstring& uri) {
    return handler->startPrefixMapping(prefix.c_str(), static_cast<int>(prefix.size()), uri.c_str(),
                                       static_cast<int>(uri.size()));
  }
  HRESULT Start(const std::wstring& qName, FakeSaxAttributes& attributes) {
    const std::wstring local = LocalName(qName);
    return handler->startElement(L"", 0, local.c_str(), static_cast<int>(local.size()), qName.c_str(),
                                 static_cast<int>(qName.size()), &attributes);
  }
  HRESULT Start(const std::wstring& qName, std::initializer_list<FakeAttribute> attributes = {}) {
    FakeSaxAttributes fake(attributes);
    return Start(qName, fake);
  }
  HRESULT End(const std::wstring& qName) {
    const std::wstring local = LocalName(qName);
    return handler->endElement(L"", 0, local.c_str(), static_cast<int>(local.size()), qName.c_str(),
                               static_cast<int>(qName.size()));
  }

  // A 600 by 800 page with the given extra attributes and no content; returns the page tag.
  std::string PageTagFor(std::initializer_list<FakeAttribute> attributes) {
    EXPECT_EQ(S_OK, StartDocument());
    EXPECT_EQ(S_OK, Start(L"FixedPage", attributes));
    EXPECT_EQ(S_OK, End(L"FixedPage"));
    const std::string text = out.str();
    const auto start = text.find("<FixedPage");
    const auto end = text.find('>', start);
    return start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
  }

  std::ostringstream out;
  ComPtr<FixedPageSaxHandlerBase> handler;
};

TEST_F(FixedPageSaxHandlerTest, PageWithOneChildComesOutTurnedByteForByteWithItsNamespace) {
  ASSERT_EQ(S_OK, StartDocument());
  ASSERT_EQ(S_OK, Prefix(L"", kXpsNamespace));
  ASSERT_EQ(S_OK, Start(L"FixedPage", {{L"Width", L"600"}, {L"Height", L"800"}}));
  ASSERT_EQ(S_OK, Start(L"Path", {{L"Data", L"M 0,0 L 10,10"}, {L"Fill", L"#FF000000"}}));
  ASSERT_EQ(S_OK, End(L"Path"));
  ASSERT_EQ(S_OK, End(L"FixedPage"));
  ASSERT_EQ(S_OK, handler->endDocument());

  EXPECT_EQ(std::string(kDeclaration) +
                "<FixedPage Height=\"600.00\" Width=\"800.00\" "
                "xmlns=\"http://schemas.microsoft.com/xps/2005/06/fixedpage\">" +
                kTurn600x800 + "<Path Data=\"M 0,0 L 10,10\" Fill=\"#FF000000\"></Path></Canvas></FixedPage>",
            out.str());
  EXPECT_EQ(0u, handler->OpenElementCount());
}

TEST_F(FixedPageSaxHandlerTest, PageAttributesAreSortedByNameWithUpperCaseFirst) {
  ASSERT_EQ(S_OK, Prefix(L"x", L"urn:x"));
  ASSERT_EQ(S_OK, Prefix(L"", kXpsNamespace));
  EXPECT_EQ(
      "<FixedPage BleedBox=\"0.00,0.00,800.00,600.00\" ContentBox=\"0.00,0.00,800.00,600.00\" "
      "Height=\"600.00\" Name=\"p1\" Width=\"800.00\" xml:lang=\"en-US\" "
      "xmlns=\"http://schemas.microsoft.com/xps/2005/06/fixedpage\" xmlns:x=\"urn:x\">",
      PageTagFor({{L"xml:lang", L"en-US"},
                  {L"Width", L"600"},
                  {L"Name", L"p1"},
                  {L"ContentBox", L"0,0,600,800"},
                  {L"Height", L"800"},
                  {L"BleedBox", L"0,0,600,800"}}));
}

TEST_F(FixedPageSaxHandlerTest, OtherElementsKeepDocumentOrderAfterTheirNamespaceDeclarations) {
  ASSERT_EQ(S_OK, Start(L"FixedPage", {{L"Width", L"600"}, {L"Height", L"800"}}));
  ASSERT_EQ(S_OK, Prefix(L"b", L"urn:b"));
  ASSERT_EQ(S_OK, Prefix(L"a", L"urn:a"));
  ASSERT_EQ(S_OK, Start(L"Glyphs", {{L"Fill", L"#FF000000"}, {L"b:Z", L"1"}, {L"OriginX", L"10"}}));
  ASSERT_EQ(S_OK, End(L"Glyphs"));
  ASSERT_EQ(S_OK, Start(L"Path"));  // the declarations belonged to Glyphs only
  ASSERT_EQ(S_OK, End(L"Path"));
  ASSERT_EQ(S_OK, End(L"FixedPage"));

  const std::string text = out.str();
  EXPECT_NE(std::string::npos,
            text.find("<Glyphs xmlns:b=\"urn:b\" xmlns:a=\"urn:a\" Fill=\"#FF000000\" b:Z=\"1\" OriginX=\"10\">"
                      "</Glyphs><Path></Path>"))
      << text;
}

TEST_F(FixedPageSaxHandlerTest, DeclarationReportedTwiceIsWrittenOnce) {
  // A reader that also lists declarations among the attributes must not double them.
  ASSERT_EQ(S_OK, Start(L"FixedPage", {{L"Width", L"600"}, {L"Height", L"800"}}));
  ASSERT_EQ(S_OK, Prefix(L"a", L"urn:a"));
  ASSERT_EQ(S_OK, Start(L"Canvas", {{L"xmlns:a", L"urn:a"}, {L"Opacity", L"0.5"}}));
  ASSERT_EQ(S_OK, End(L"Canvas"));
  ASSERT_EQ(S_OK, End(L"FixedPage"));
  EXPECT_NE(std::string::npos, out.str().find("<Canvas xmlns:a=\"urn:a\" Opacity=\"0.5\"></Canvas>")) << out.str();
}

TEST_F(FixedPageSaxHandlerTest, PageResourcesBecomeTheResourcesOfTheNewCanvas) {
  ASSERT_EQ(S_OK, Start(L"FixedPage", {{L"Width", L"600"}, {L"Height", L"800"}}));
  ASSERT_EQ(S_OK, Start(L"FixedPage.Resources"));
  ASSERT_EQ(S_OK, Start(L"ResourceDictionary", {{L"Source", L"/Resources/dict.xaml"}}));
  ASSERT_EQ(S_OK, End(L"ResourceDictionary"));
  ASSERT_EQ(S_OK, End(L"FixedPage.Resources"));
  ASSERT_EQ(S_OK, End(L"FixedPage"));
  EXPECT_EQ("<FixedPage Height=\"600.00\" Width=\"800.00\">" + std::string(kTurn600x800) +
                "<Canvas.Resources><ResourceDictionary Source=\"/Resources/dict.xaml\"></ResourceDictionary>"
                "</Canvas.Resources></Canvas></FixedPage>",
            out.str());
}

struct BoxCase {
  const char* name;
  const wchar_t* width;  // the page's, before the turn
  const wchar_t* height;
  const wchar_t* attribute;
  const wchar_t* value;
  const char* expected;  // the attribute as written, or null when it must be dropped
};

class PageBoxTest : public FixedPageSaxHandlerTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(PageBoxTest, BoxIsCarriedIntoTheTurnedPageOrDropped) {
  const BoxCase& c = GetParam();
  const std::string tag = PageTagFor({{L"Width", c.width}, {L"Height", c.height}, {c.attribute, c.value}});
  const std::string attribute = std::string(c.attribute[0] == L'B' ? "BleedBox" : "ContentBox") + "=";
  if (c.expected) {
    EXPECT_NE(std::string::npos, tag.find(c.expected)) << tag;
  } else {
    EXPECT_EQ(std::string::npos, tag.find(attribute)) << tag;
  }
  // The page turned whatever became of the box.
  const auto text = [](const wchar_t* number) { return std::to_string(std::stoi(number)) + ".00"; };
  EXPECT_NE(std::string::npos, tag.find("Height=\"" + text(c.width) + "\" Width=\"" + text(c.height) + "\"")) << tag;
}

// Each expected box is the image of the input box's corners under (x, y) -> (h - y, x), h the
// height of the page before the turn: a box x, y, width, height becomes
// h - y - height, x, height, width.
INSTANTIATE_TEST_SUITE_P(
    Boxes, PageBoxTest,
    ::testing::Values(
        BoxCase{"ContentBoxOfThePage", L"600", L"800", L"ContentBox", L"0,0,600,800",
                "ContentBox=\"0.00,0.00,800.00,600.00\""},
        BoxCase{"BleedBoxBeyondThePage", L"600", L"800", L"BleedBox", L"-10,-10,620,820",
                "BleedBox=\"-10.00,-10.00,820.00,620.00\""},
        BoxCase{"ContentBoxTallerThanTurnedHeight", L"600", L"800", L"ContentBox", L"0,0,700,100", nullptr},
        BoxCase{"ContentBoxWithNegativeOrigin", L"600", L"800", L"ContentBox", L"-1,0,10,10", nullptr},
        BoxCase{"BleedBoxSmallerThanThePage", L"600", L"800", L"BleedBox", L"0,0,500,700", nullptr},
        BoxCase{"BleedBoxWithPositiveOrigin", L"600", L"800", L"BleedBox", L"1,0,900,900", nullptr},
        BoxCase{"BoxOfThreeValues", L"600", L"800", L"BleedBox", L"0,0,600", nullptr},
        BoxCase{"BoxOfFiveValues", L"600", L"800", L"ContentBox", L"0,0,600,800,1", nullptr},
        BoxCase{"EmptyBox", L"600", L"800", L"ContentBox", L"", nullptr},
        BoxCase{"RunsOfCommasCountAsOne", L"600", L"800", L"ContentBox", L",0,,0,600,,800,",
                "ContentBox=\"0.00,0.00,800.00,600.00\""},
        BoxCase{"PieceThatIsNoNumberCountsAsZero", L"600", L"800", L"ContentBox", L"abc,0,600,800",
                "ContentBox=\"0.00,0.00,800.00,600.00\""},
        // A portrait letter page, 816 by 1056.
        BoxCase{"PortraitContentBoxWithUnequalMargins", L"816", L"1056", L"ContentBox", L"141,160,535,396",
                "ContentBox=\"500.00,141.00,396.00,535.00\""},
        BoxCase{"PortraitContentBoxInHundredths", L"816", L"1056", L"ContentBox", L"10.5,20.25,700,1000",
                "ContentBox=\"35.75,10.50,1000.00,700.00\""},
        BoxCase{"PortraitContentBoxOnTheTopAndLeftEdges", L"816", L"1056", L"ContentBox", L"0,0,400,300",
                "ContentBox=\"756.00,0.00,300.00,400.00\""},
        BoxCase{"PortraitContentBoxOnTheRightAndBottomEdges", L"816", L"1056", L"ContentBox", L"416,756,400,300",
                "ContentBox=\"0.00,416.00,300.00,400.00\""},
        BoxCase{"PortraitContentBoxAsWideAsThePage", L"816", L"1056", L"ContentBox", L"0,100,816,800",
                "ContentBox=\"156.00,0.00,800.00,816.00\""},
        BoxCase{"PortraitContentBoxWiderThanThePage", L"816", L"1056", L"ContentBox", L"0,0,817,1056", nullptr},
        BoxCase{"PortraitContentBoxPastTheBottomEdge", L"816", L"1056", L"ContentBox", L"100,100,400,957", nullptr},
        BoxCase{"PortraitBleedBoxWithUnequalMargins", L"816", L"1056", L"BleedBox", L"-20,-30,866,1096",
                "BleedBox=\"-10.00,-20.00,1096.00,866.00\""},
        BoxCase{"PortraitBleedBoxOfThePage", L"816", L"1056", L"BleedBox", L"0,0,816,1056",
                "BleedBox=\"0.00,0.00,1056.00,816.00\""},
        BoxCase{"PortraitBleedBoxShortOfTheBottomEdge", L"816", L"1056", L"BleedBox", L"-5,-5,826,1060", nullptr},
        // A landscape letter page, 1056 by 816.
        BoxCase{"LandscapeContentBoxWithUnequalMargins", L"1056", L"816", L"ContentBox", L"100,50,800,600",
                "ContentBox=\"166.00,100.00,600.00,800.00\""},
        BoxCase{"LandscapeContentBoxOnTheRightEdge", L"1056", L"816", L"ContentBox", L"656,0,400,816",
                "ContentBox=\"0.00,656.00,816.00,400.00\""},
        BoxCase{"LandscapeBleedBoxWithUnequalMargins", L"1056", L"816", L"BleedBox", L"-12,-8,1090,834",
                "BleedBox=\"-10.00,-12.00,834.00,1090.00\""}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

TEST_F(FixedPageSaxHandlerTest, BoxesOnThePageEdgesSurviveATurnAFloatsLastBitsOff) {
  // A turn that is not quite a quarter leaves what an inexact platform matrix would: edges a
  // thousandth of a unit beside the page's.
  MakeHandler(90.0001f, 1.0f);
  const std::string tag = PageTagFor({{L"Width", L"816"},
                                      {L"Height", L"1056"},
                                      {L"ContentBox", L"0,0,816,1056"},
                                      {L"BleedBox", L"0,0,816,1056"}});
  EXPECT_NE(std::string::npos, tag.find("BleedBox=\"0.00,0.00,1056.00,816.00\" ContentBox=\"0.00,0.00,1056.00,816.00\""))
      << tag;
}

TEST_F(FixedPageSaxHandlerTest, UnicodeStringIsEscapedWithAllFiveEntities) {
  ASSERT_EQ(S_OK, Start(L"FixedPage", {{L"Width", L"600"}, {L"Height", L"800"}}));
  ASSERT_EQ(S_OK, Start(L"Glyphs", {{L"UnicodeString", L"a<b&c\"d>e'f"}}));
  ASSERT_EQ(S_OK, End(L"Glyphs"));
  ASSERT_EQ(S_OK, End(L"FixedPage"));
  EXPECT_NE(std::string::npos,
            out.str().find("<Glyphs UnicodeString=\"a&lt;b&amp;c&quot;d&gt;e&apos;f\"></Glyphs>"))
      << out.str();
}

TEST_F(FixedPageSaxHandlerTest, OtherValuesAreEscapedSoTheOutputStaysWellFormed) {
  ASSERT_EQ(S_OK, Start(L"FixedPage", {{L"Width", L"600"}, {L"Height", L"800"}, {L"Name", L"a&b"}}));
  ASSERT_EQ(S_OK, Start(L"Path", {{L"Data", L"M<1&2\"3>4'5\t6\n7\r8"}}));
  ASSERT_EQ(S_OK, End(L"Path"));
  ASSERT_EQ(S_OK, End(L"FixedPage"));
  const std::string text = out.str();
  EXPECT_NE(std::string::npos, text.find("Name=\"a&amp;b\"")) << text;
  EXPECT_NE(std::string::npos, text.find("<Path Data=\"M&lt;1&amp;2&quot;3>4'5&#x9;6&#xA;7&#xD;8\"></Path>"))
      << text;
}

TEST_F(FixedPageSaxHandlerTest, TextBeyondAsciiIsWrittenAsUtf8) {
  ASSERT_EQ(S_OK, Start(L"FixedPage", {{L"Width", L"600"}, {L"Height", L"800"}}));
  // U+00E9, U+20AC, U+1F600 as one code point and again as a surrogate pair.
  ASSERT_EQ(S_OK, Start(L"Glyphs", {{L"UnicodeString", std::wstring{0xE9, 0x20AC, 0x1F600, 0xD83D, 0xDE00}}}));
  ASSERT_EQ(S_OK, End(L"Glyphs"));
  ASSERT_EQ(S_OK, End(L"FixedPage"));
  EXPECT_NE(std::string::npos,
            out.str().find("UnicodeString=\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF0\x9F\x98\x80\""))
      << out.str();
}

TEST_F(FixedPageSaxHandlerTest, EmptyElementIsWrittenAsStartAndEndTag) {
  ASSERT_EQ(S_OK, Start(L"FixedPage", {{L"Width", L"600"}, {L"Height", L"800"}}));
  ASSERT_EQ(S_OK, Start(L"Canvas"));
  ASSERT_EQ(S_OK, End(L"Canvas"));
  ASSERT_EQ(S_OK, End(L"FixedPage"));
  EXPECT_NE(std::string::npos, out.str().find("\"><Canvas></Canvas></Canvas></FixedPage>")) << out.str();
  EXPECT_EQ(std::string::npos, out.str().find("/>")) << out.str();
}

TEST_F(FixedPageSaxHandlerTest, CharacterDataAndInstructionsDoNotReachTheOutput) {
  ASSERT_EQ(S_OK, Start(L"FixedPage", {{L"Width", L"600"}, {L"Height", L"800"}}));
  EXPECT_EQ(S_OK, handler->characters(L"\n  text", 7));
  EXPECT_EQ(S_OK, handler->ignorableWhitespace(L"  ", 2));
  EXPECT_EQ(S_OK, handler->processingInstruction(L"pi", 2, L"data", 4));
  EXPECT_EQ(S_OK, handler->skippedEntity(L"e", 1));
  ASSERT_EQ(S_OK, End(L"FixedPage"));
  EXPECT_EQ("<FixedPage Height=\"600.00\" Width=\"800.00\">" + std::string(kTurn600x800) + "</Canvas></FixedPage>",
            out.str());
}

TEST_F(FixedPageSaxHandlerTest, PageWithoutHeightStopsTheParseWithTheLogicErrorAndWritesNoPage) {
  ASSERT_EQ(S_OK, StartDocument());
  const HRESULT hr = Start(L"FixedPage", {{L"Width", L"600"}});
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(kDeclaration, out.str());
  const std::exception_ptr error = handler->TakeException();
  ASSERT_TRUE(error);
  try {
    std::rethrow_exception(error);
  } catch (const std::logic_error& e) {
    EXPECT_STREQ("FixedPage Hegiht/Width attribute is required by XPS.", e.what());
  }
  EXPECT_FALSE(handler->TakeException()) << "taking the exception clears it";
}

TEST_F(FixedPageSaxHandlerTest, PageWithoutWidthStopsTheParse) {
  EXPECT_TRUE(FAILED(Start(L"FixedPage", {{L"Height", L"800"}})));
  EXPECT_TRUE(handler->TakeException());
}

TEST_F(FixedPageSaxHandlerTest, EndWithoutOpenElementFails) { EXPECT_EQ(E_FAIL, End(L"FixedPage")); }

TEST_F(FixedPageSaxHandlerTest, UnreadableAttributeEmptiesTheWholeAttributeText) {
  ASSERT_EQ(S_OK, Start(L"FixedPage", {{L"Width", L"600"}, {L"Height", L"800"}}));
  FakeSaxAttributes badValue{{L"A", L"1"}, {L"B", L"2"}};
  badValue.failGetValueAt = 1;
  ASSERT_EQ(S_OK, Start(L"Path", badValue));
  ASSERT_EQ(S_OK, End(L"Path"));
  FakeSaxAttributes badLength{{L"A", L"1"}};
  badLength.failGetLength = true;
  ASSERT_EQ(S_OK, Start(L"Glyphs", badLength));
  ASSERT_EQ(S_OK, End(L"Glyphs"));
  ASSERT_EQ(S_OK, End(L"FixedPage"));
  EXPECT_NE(std::string::npos, out.str().find("<Path></Path><Glyphs></Glyphs>")) << out.str();
}

TEST_F(FixedPageSaxHandlerTest, UnreadablePageAttributeKeepsTheAttributesBeforeIt) {
  FakeSaxAttributes attributes{{L"Width", L"600"}, {L"Height", L"800"}, {L"Name", L"x"}, {L"Tag", L"y"}};
  attributes.failGetNameAt = 3;
  ASSERT_EQ(S_OK, Start(L"FixedPage", attributes));
  ASSERT_EQ(S_OK, End(L"FixedPage"));
  EXPECT_EQ(0u, out.str().find("<FixedPage Height=\"600.00\" Name=\"x\" Width=\"800.00\">")) << out.str();

  FakeSaxAttributes cutShort{{L"Width", L"600"}, {L"Height", L"800"}};
  cutShort.failGetValueAt = 1;
  EXPECT_TRUE(FAILED(Start(L"FixedPage", cutShort))) << "Height was not entered";
}

TEST_F(FixedPageSaxHandlerTest, FractionalSizesAreReadAndWrittenWithTwoDecimals) {
  EXPECT_EQ("<FixedPage Height=\"793.70\" Width=\"1122.52\">", PageTagFor({{L"Width", L"  793.7px"},
                                                                             {L"Height", L"1122.52"}}));
}

TEST_F(FixedPageSaxHandlerTest, HalfTurnKeepsTheSizeAndMovesThePageBack) {
  MakeHandler(180.0f, 1.0f);
  ASSERT_EQ(S_OK, Start(L"FixedPage", {{L"Width", L"600"}, {L"Height", L"800"}}));
  ASSERT_EQ(S_OK, End(L"FixedPage"));
  EXPECT_EQ(
      "<FixedPage Height=\"800.00\" Width=\"600.00\"><Canvas "
      "RenderTransform=\"-1.0000,0.0000,0.0000,-1.0000,600.0000,800.0000\"></Canvas></FixedPage>",
      out.str());
}

TEST_F(FixedPageSaxHandlerTest, FailedWriteStopsTheParse) {
  ASSERT_EQ(S_OK, Start(L"FixedPage", {{L"Width", L"600"}, {L"Height", L"800"}}));
  out.setstate(std::ios::badbit);
  EXPECT_TRUE(FAILED(Start(L"Path", {{L"Data", L"M 0,0"}})));
  EXPECT_TRUE(FAILED(End(L"Path")));
}

TEST_F(FixedPageSaxHandlerTest, HandlerDestroyedMidPageWritesNoEndTags) {
  ASSERT_EQ(S_OK, Start(L"FixedPage", {{L"Width", L"600"}, {L"Height", L"800"}}));
  ASSERT_EQ(S_OK, Start(L"Canvas"));
  const std::string before = out.str();
  handler.Reset();
  EXPECT_EQ(before, out.str());
}

TEST_F(FixedPageSaxHandlerTest, HandlerKeepsGdiplusStartedForItsLife) {
  const ULONG withHandler = gdiplus_diagnostics::LiveStartupCount();
  EXPECT_GE(withHandler, 1u);
  handler.Reset();
  EXPECT_EQ(withHandler - 1, gdiplus_diagnostics::LiveStartupCount());
}

TEST_F(FixedPageSaxHandlerTest, AnswersOnlyItsTwoInterfaces) {
  void* p = nullptr;
  ASSERT_EQ(S_OK, handler->QueryInterface(IID_ISAXContentHandler, &p));
  EXPECT_EQ(static_cast<ISAXContentHandler*>(handler.Get()), p);
  static_cast<IUnknown*>(p)->Release();
  ASSERT_EQ(S_OK, handler->QueryInterface(IID_IUnknown, &p));
  static_cast<IUnknown*>(p)->Release();
  p = &p;
  EXPECT_EQ(E_NOINTERFACE, handler->QueryInterface(IID_ISAXAttributes, &p));
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(E_POINTER, handler->QueryInterface(IID_IUnknown, nullptr));
  EXPECT_EQ(2u, handler->AddRef());
  EXPECT_EQ(1u, handler->Release());
}
// Where the reader offers UTF-8 the writer escapes it straight; every character must come out as
// the wide path writes it.
TEST_F(FixedPageSaxHandlerTest, AttributesReadAsUtf8ComeOutAsTheirWideFormsDo) {
  struct Case {
    const wchar_t* name;
    const wchar_t* wide;
    const char* utf8;
  } cases[] = {
      {L"Data", L"M 0,0 L 10,10 L 20,20 L 30,30 L 40,40 Z", "M 0,0 L 10,10 L 20,20 L 30,30 L 40,40 Z"},
      {L"Fill", L"a&b<c\"d>e'f", "a&b<c\"d>e'f"},
      {L"UnicodeString", L"a&b<c\"d>e'f{}", "a&b<c\"d>e'f{}"},
      {L"Name", L"tab\there\nline\rcr and sixteen+ more plain bytes", "tab\there\nline\rcr and sixteen+ more plain bytes"},
      {L"x:Key", L"\x00E9\x20AC\x1F600 and more than sixteen bytes &", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 and more than sixteen bytes &"},
      {L"Empty", L"", ""},
  };
  for (const Case& c : cases) {
    const std::wstring wideName = c.name;
    const std::string utf8Name(wideName.begin(), wideName.end());
    MakeHandler(90.0f, 1.0f);
    ASSERT_EQ(S_OK, Start(L"Path", {{c.name, c.wide}}));
    const std::string wide = out.str();
    MakeHandler(90.0f, 1.0f);
    FakeSaxAttributesUtf8 utf8({{c.name, c.wide}}, {{utf8Name, c.utf8}});
    ASSERT_EQ(S_OK, Start(L"Path", utf8));
    EXPECT_GT(utf8.utf8Reads, 0) << "the UTF-8 attributes were not read";
    EXPECT_EQ(out.str(), wide) << utf8Name;
  }
}

TEST_F(FixedPageSaxHandlerTest, AnUnreadableUtf8AttributeEmptiesTheAttributeTextAsAWideOneDoes) {
  FakeSaxAttributesUtf8 utf8({{L"A", L"1"}, {L"B", L"2"}}, {{"A", "1"}, {"B", "2"}});
  utf8.failUtf8At = 1;
  ASSERT_EQ(S_OK, Start(L"Path", utf8));
  EXPECT_EQ(out.str(), "<Path>");
}

}  // namespace
