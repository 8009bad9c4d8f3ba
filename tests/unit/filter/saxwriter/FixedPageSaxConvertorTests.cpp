// The SAX conversion with the real reader over in-memory pipeline streams: what reaches the
// write stream and when, how failures of the reader, the handler and the streams end it, and
// that it gives back every reference.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "PipelineStreamDoubles.h"
#include "com/combase.h"
#include "logging/HresultError.h"
#include "xps/DefaultSaxContentHandler.h"
#include "xps/FixedPageSaxConvertor.h"
#include "xps/FixedPageSaxHandlerBase.h"

namespace {
using pipeline_doubles::MemoryPrintReadStream;
using pipeline_doubles::MemoryPrintWriteStream;
using pipeline_doubles::ThreeBytesPerReadStream;

constexpr const char kPage[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06/fixedpage\" xml:lang=\"en-US\" Width=\"600\" "
    "Height=\"800\">\n  <FixedPage.Resources/>\n  <Glyphs UnicodeString=\"a&amp;b\" FontUri=\"/f.odttf\"/>\n"
    "</FixedPage>\n";
constexpr const char kTurnedPage[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<FixedPage Height=\"600.00\" Width=\"800.00\" xml:lang=\"en-US\" "
    "xmlns=\"http://schemas.microsoft.com/xps/2005/06/fixedpage\">"
    "<Canvas RenderTransform=\"0.0000,1.0000,-1.0000,0.0000,800.0000,0.0000\">"
    "<Canvas.Resources></Canvas.Resources><Glyphs UnicodeString=\"a&amp;b\" FontUri=\"/f.odttf\"></Glyphs>"
    "</Canvas></FixedPage>";

// A handler whose endElement fails, as a handler that cannot go on would.
class FailingEndHandler : public DefaultSaxContentHandler {
 public:
  HRESULT STDMETHODCALLTYPE endElement(const wchar_t*, int, const wchar_t*, int, const wchar_t*, int) override {
    return E_ABORT;
  }
};

class TestConvertor final : public FixedPageSaxConvertor {
 public:
  TestConvertor(IPrintReadStream* pRead, IPrintWriteStream* pWrite) : m_pRead(pRead), m_pWrite(pWrite) {}
  bool failingHandler = false;
  int handlersMade = 0;

 protected:
  void GetReadStream(ComPtr<IPrintReadStream>& pReadStream) override { pReadStream = m_pRead; }
  void GetWriteStream(ComPtr<IPrintWriteStream>& pWriteStream) override { pWriteStream = m_pWrite; }
  void CreateHandler(ComPtr<ISAXContentHandler>& pHandler, std::ostream& out) override {
    ++handlersMade;
    if (failingHandler) {
      pHandler.Attach(new FailingEndHandler);
    } else {
      pHandler.Attach(new FixedPageSaxHandlerBase(out, 90.0f, 1.0f));
    }
  }

 private:
  ComPtr<IPrintReadStream> m_pRead;
  ComPtr<IPrintWriteStream> m_pWrite;
};

template <class Call>
HRESULT CodeOfHresultError(Call&& call) {
  try {
    call();
  } catch (const HresultError& e) {
    return e.GetHresult();
  }
  return S_OK;
}

class FixedPageSaxConvertorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }

  ComPtr<MemoryPrintWriteStream> pOutput = MemoryPrintWriteStream::Create();
};

TEST_F(FixedPageSaxConvertorTest, PageIsTurnedClosedOnceAndItsReadStreamRewound) {
  auto pInput = MemoryPrintReadStream::Create(kPage);
  {
    TestConvertor convertor(pInput.Get(), pOutput.Get());
    convertor.Convert();
  }
  EXPECT_EQ(kTurnedPage, pOutput->Bytes());
  EXPECT_EQ(1, pOutput->CloseCalls());
  EXPECT_EQ(0, pOutput->WritesAfterClose());
  EXPECT_EQ(0u, pInput->Position());
  EXPECT_EQ(1u, pInput->RefCount()) << "every reference to the read stream is given back";
  EXPECT_EQ(1u, pOutput->RefCount()) << "every reference to the write stream is given back";
}

TEST_F(FixedPageSaxConvertorTest, MarkupTricklingInThreeBytesAtATimeGivesTheSamePage) {
  auto pInput = ThreeBytesPerReadStream::Create(kPage);
  TestConvertor convertor(pInput.Get(), pOutput.Get());
  convertor.Convert();
  EXPECT_EQ(kTurnedPage, pOutput->Bytes());
}

TEST_F(FixedPageSaxConvertorTest, EveryTagIsOneWriteOnThePipelineStream) {
  auto pInput = MemoryPrintReadStream::Create(kPage);
  TestConvertor convertor(pInput.Get(), pOutput.Get());
  convertor.Convert();
  const std::vector<std::string> expected = {
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>",
      "<FixedPage Height=\"600.00\" Width=\"800.00\" xml:lang=\"en-US\" "
      "xmlns=\"http://schemas.microsoft.com/xps/2005/06/fixedpage\">",
      "<Canvas RenderTransform=\"0.0000,1.0000,-1.0000,0.0000,800.0000,0.0000\">",
      "<Canvas.Resources>",
      "</Canvas.Resources>",
      "<Glyphs UnicodeString=\"a&amp;b\" FontUri=\"/f.odttf\">",
      "</Glyphs>",
      "</Canvas>",
      "</FixedPage>"};
  EXPECT_EQ(expected, pOutput->Writes());
}

TEST_F(FixedPageSaxConvertorTest, MalformedMarkupFailsWithTheReadersCodeAndLeavesTheStreamsAsTheyAre) {
  auto pInput = MemoryPrintReadStream::Create(
      "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06/fixedpage\" Width=\"1\" Height=\"1\"><a></b>");
  TestConvertor convertor(pInput.Get(), pOutput.Get());
  const HRESULT code = CodeOfHresultError([&] { convertor.Convert(); });
  EXPECT_TRUE(FAILED(code));
  EXPECT_EQ(0, pOutput->CloseCalls());
  EXPECT_NE(0u, pInput->Position()) << "a failed conversion does not rewind";
  EXPECT_EQ(0u, pOutput->Bytes().find("<?xml version=\"1.0\" encoding=\"utf-8\"?><FixedPage"))
      << "what the handler wrote before the error stays";
}

TEST_F(FixedPageSaxConvertorTest, HandlerThatFailsItsEndElementFailsTheParse) {
  auto pInput = MemoryPrintReadStream::Create(kPage);
  TestConvertor convertor(pInput.Get(), pOutput.Get());
  convertor.failingHandler = true;
  EXPECT_EQ(E_ABORT, CodeOfHresultError([&] { convertor.Convert(); }));
  EXPECT_EQ(0, pOutput->CloseCalls());
}

TEST_F(FixedPageSaxConvertorTest, FailingWriteFailsWithTheCodeOfTheWrite) {
  auto pInput = MemoryPrintReadStream::Create(kPage);
  pOutput->FailWriteBytesWith(STG_E_MEDIUMFULL);
  TestConvertor convertor(pInput.Get(), pOutput.Get());
  EXPECT_EQ(STG_E_MEDIUMFULL, CodeOfHresultError([&] { convertor.Convert(); }));
  EXPECT_EQ(0, pOutput->CloseCalls());
}

TEST_F(FixedPageSaxConvertorTest, WriteFailingMidPageStopsTheParse) {
  std::string page = "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06/fixedpage\" Width=\"1\" Height=\"1\">";
  for (int i = 0; i < 20000; ++i) page += "<Path Data=\"M 0,0 L 1,1\"/>";
  page += "</FixedPage>";
  auto pInput = MemoryPrintReadStream::Create(page);
  pOutput->FailWriteBytesWith(E_ACCESSDENIED);
  TestConvertor convertor(pInput.Get(), pOutput.Get());
  EXPECT_EQ(E_ACCESSDENIED, CodeOfHresultError([&] { convertor.Convert(); }));
  EXPECT_LT(pInput->Position(), page.size()) << "the rest of the page is not parsed after a failed write";
}

TEST_F(FixedPageSaxConvertorTest, PageWithoutHeightRaisesTheHandlersLogicError) {
  auto pInput = MemoryPrintReadStream::Create(
      "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06/fixedpage\" Width=\"600\"/>");
  TestConvertor convertor(pInput.Get(), pOutput.Get());
  try {
    convertor.Convert();
    ADD_FAILURE() << "converted a page without Height";
  } catch (const HresultError& e) {
    ADD_FAILURE() << "the reader's code replaced the handler's error: " << e.what();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ("FixedPage Hegiht/Width attribute is required by XPS.", e.what());
  }
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\"?>", pOutput->Bytes());
}

TEST_F(FixedPageSaxConvertorTest, MissingStreamIsRefusedByName) {
  auto pInput = MemoryPrintReadStream::Create(kPage);
  struct Case {
    IPrintReadStream* pRead;
    IPrintWriteStream* pWrite;
    const char* text;
  };
  for (const Case& c : {Case{nullptr, pOutput.Get(), "pReadStream is null."},
                        Case{pInput.Get(), nullptr, "pWriteStream is null."}}) {
    TestConvertor convertor(c.pRead, c.pWrite);
    try {
      convertor.Convert();
      ADD_FAILURE() << "converted without " << c.text;
    } catch (const std::invalid_argument& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.text));
    }
  }
  EXPECT_EQ(0, pOutput->CloseCalls());
}

// Unusual but well-formed pages through the real reader and writer: each comes out with its
// names, namespaces and values as the page meant them.
struct FidelityCase {
  const char* name;
  const char* page;
  const char* turned;
};

void PrintTo(const FidelityCase& c, std::ostream* os) { *os << c.name; }

#define FDF_XPS "http://schemas.microsoft.com/xps/2005/06/fixedpage"
#define FDF_TURN "RenderTransform=\"0.0000,1.0000,-1.0000,0.0000,800.0000,0.0000\""
#define FDF_DECLARATION "<?xml version=\"1.0\" encoding=\"utf-8\"?>"

const FidelityCase kFidelityCases[] = {
    {"AmpersandInANamespaceNameIsNotEscapedTwice",
     "<FixedPage xmlns=\"" FDF_XPS "\" xmlns:v=\"http://example.com/ext?a=1&amp;b=2\" Width=\"600\" Height=\"800\">"
     "<Path xmlns:w=\"urn:w?c&#38;d\" v:Tag=\"1\" w:Tag=\"2\"/></FixedPage>",
     FDF_DECLARATION "<FixedPage Height=\"600.00\" Width=\"800.00\" xmlns=\"" FDF_XPS
     "\" xmlns:v=\"http://example.com/ext?a=1&amp;b=2\"><Canvas " FDF_TURN ">"
     "<Path xmlns:w=\"urn:w?c&amp;d\" v:Tag=\"1\" w:Tag=\"2\"></Path></Canvas></FixedPage>"},
    {"AmpersandInTheDefaultNamespaceNameIsNotEscapedTwice",
     "<FixedPage xmlns=\"urn:page?a&amp;b\" Width=\"600\" Height=\"800\"><Canvas xmlns=\"urn:c?d&amp;e\"/></FixedPage>",
     FDF_DECLARATION "<FixedPage Height=\"600.00\" Width=\"800.00\" xmlns=\"urn:page?a&amp;b\"><Canvas " FDF_TURN ">"
     "<Canvas xmlns=\"urn:c?d&amp;e\"></Canvas></Canvas></FixedPage>"},
    {"WhiteSpaceReferencesInAUnicodeStringAreNotNormalisedToBlanks",
     "<FixedPage xmlns=\"" FDF_XPS "\" Width=\"600\" Height=\"800\">"
     "<Glyphs UnicodeString=\"a&#9;b&#xA;c&#xD;d&lt;&amp;\" Name=\"n&#9;m\"/></FixedPage>",
     FDF_DECLARATION "<FixedPage Height=\"600.00\" Width=\"800.00\" xmlns=\"" FDF_XPS "\"><Canvas " FDF_TURN ">"
     "<Glyphs UnicodeString=\"a&#x9;b&#xA;c&#xD;d&lt;&amp;\" Name=\"n&#x9;m\"></Glyphs></Canvas></FixedPage>"},
    {"PrefixedPageGetsACanvasAndResourcesInItsOwnNamespace",
     "<x:FixedPage xmlns:x=\"" FDF_XPS "\" Width=\"600\" Height=\"800\"><x:FixedPage.Resources>"
     "<x:ResourceDictionary/></x:FixedPage.Resources><x:Path Data=\"M 0,0\"/></x:FixedPage>",
     FDF_DECLARATION "<x:FixedPage Height=\"600.00\" Width=\"800.00\" xmlns:x=\"" FDF_XPS "\"><x:Canvas " FDF_TURN ">"
     "<x:Canvas.Resources><x:ResourceDictionary></x:ResourceDictionary></x:Canvas.Resources>"
     "<x:Path Data=\"M 0,0\"></x:Path></x:Canvas></x:FixedPage>"},
    // U+10400 is the pair D801 DC00, which comes before U+FF41 in UTF-16 though not as a code point.
    {"PageAttributesAreOrderedByUtf16CodeUnits",
     "<FixedPage xmlns=\"" FDF_XPS "\" p\xEF\xBD\x81=\"2\" Width=\"600\" Height=\"800\" p\xF0\x90\x90\x80=\"1\"/>",
     FDF_DECLARATION "<FixedPage Height=\"600.00\" Width=\"800.00\" p\xF0\x90\x90\x80=\"1\" p\xEF\xBD\x81=\"2\" "
     "xmlns=\"" FDF_XPS "\"><Canvas " FDF_TURN "></Canvas></FixedPage>"},
    {"NamespaceNamesThatAreNoUrisAreNotRefused",
     "<FixedPage xmlns=\"" FDF_XPS "\" xmlns:a=\"urn:\xC3\xA9\" xmlns:b=\"http://x/{y}\" xmlns:c=\"urn:a%zz\" "
     "xmlns:d=\"q&quot;r\" xmlns:e=\"s&lt;t\" xmlns:f=\"u&#9;v\" Width=\"600\" Height=\"800\">"
     "<Path xmlns:g=\"http://x/{z}\" g:Tag=\"1\"/></FixedPage>",
     FDF_DECLARATION "<FixedPage Height=\"600.00\" Width=\"800.00\" xmlns=\"" FDF_XPS "\" xmlns:a=\"urn:\xC3\xA9\" "
     "xmlns:b=\"http://x/{y}\" xmlns:c=\"urn:a%zz\" xmlns:d=\"q&quot;r\" xmlns:e=\"s&lt;t\" xmlns:f=\"u&#x9;v\">"
     "<Canvas " FDF_TURN "><Path xmlns:g=\"http://x/{z}\" g:Tag=\"1\"></Path></Canvas></FixedPage>"},
    {"DefaultNamespaceNameThatIsNoUriIsNotRefused",
     "<FixedPage xmlns=\"urn:\xC3\xA9\" Width=\"600\" Height=\"800\"/>",
     FDF_DECLARATION "<FixedPage Height=\"600.00\" Width=\"800.00\" xmlns=\"urn:\xC3\xA9\"><Canvas " FDF_TURN ">"
     "</Canvas></FixedPage>"},
};

#undef FDF_XPS
#undef FDF_TURN
#undef FDF_DECLARATION

class FixedPageFidelityTest : public FixedPageSaxConvertorTest, public ::testing::WithParamInterface<FidelityCase> {};

TEST_P(FixedPageFidelityTest, PageComesOutAsItMeantIt) {
  auto pInput = MemoryPrintReadStream::Create(GetParam().page);
  TestConvertor convertor(pInput.Get(), pOutput.Get());
  convertor.Convert();
  EXPECT_EQ(GetParam().turned, pOutput->Bytes());
}

INSTANTIATE_TEST_SUITE_P(Pages, FixedPageFidelityTest, ::testing::ValuesIn(kFidelityCases),
                         [](const ::testing::TestParamInfo<FidelityCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(FixedPageSaxConvertorWithoutComTest, ReaderThatCannotBeMadeFailsBeforeAnyStreamIsTaken) {
  auto pInput = MemoryPrintReadStream::Create(kPage);
  auto pOutput = MemoryPrintWriteStream::Create();
  TestConvertor convertor(pInput.Get(), pOutput.Get());
  EXPECT_EQ(CO_E_NOTINITIALIZED, CodeOfHresultError([&] { convertor.Convert(); }));
  EXPECT_EQ(0, convertor.handlersMade);
  EXPECT_EQ(0, pOutput->WriteBytesCalls());
}
}  // namespace
