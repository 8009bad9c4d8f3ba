/*
 * Runs DOMUtility's load and save against in-memory print streams and checks the resulting trees
 * through DescribeDocument. Saved bytes are loaded again and compared as trees, so differences in
 * spelling do not count. The failure tests look at the exception type, its HRESULT or text and, in
 * places, the source location in the message. Reference counts and the closed flag show what a
 * call leaves behind on the caller's stream.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <thread>

#include "DomTestSupport.h"
#include "PipelineStreamDoubles.h"
#include "logging/HresultError.h"
#include "utility/DOMUtility.h"
#include "xml/XmlUtility.h"

using pipeline_doubles::MemoryPrintReadStream;
using pipeline_doubles::MemoryPrintWriteStream;
using pipeline_doubles::ThreeBytesPerReadStream;

namespace {

// A byte order mark, a declaration, a line break and a comment stand before the root, so the
// loader has to cope with a full prolog. None of these appears in kTicketDescription.
const char kTicket[] =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- user default -->\n"
    "<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\""
    " xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\" version=\"1\">"
    "<psf:Feature name=\"psk:PageOrientation\"><psf:Option name=\"psk:Portrait\"/></psf:Feature>"
    "<psf:Feature name=\"psk:JobFeedDirection\"><psf:Option name=\"psk:LongEdgeFirst\"/></psf:Feature>"
    "</psf:PrintTicket>";

// The form DescribeElement produces: attributes in brackets, child elements in parentheses,
// siblings with nothing between them. An option without children therefore ends in "]()".
const wchar_t kTicketDescription[] =
    L"psf:PrintTicket[xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\""
    L" xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\" version=\"1\"]("
    L"psf:Feature[name=\"psk:PageOrientation\"](psf:Option[name=\"psk:Portrait\"]())"
    L"psf:Feature[name=\"psk:JobFeedDirection\"](psf:Option[name=\"psk:LongEdgeFirst\"]()))";

using DOMUtilityTest = ApartmentFixture;

TEST_F(DOMUtilityTest, LoadsTicketDeliveredThreeBytesAtATime) {
  // The byte order mark alone fills the first three-byte read, and later reads cut through tags
  // and names. A loader that took a short read for the end of the data would fail here.
  auto stream = ThreeBytesPerReadStream::Create(kTicket);
  ComPtr<IXMLDOMDocument2> document = DOMUtility::LoadFromStream(stream.Get());
  ASSERT_TRUE(document);
  EXPECT_EQ(kTicketDescription, DescribeDocument(document));
}

struct BadBodyCase {
  const char* name;
  const char* body;
};

// WithParamInterface is used because ApartmentFixture already derives from testing::Test;
// TestWithParam would bring in a second Test base.
class DOMUtilityBadBody : public ApartmentFixture, public ::testing::WithParamInterface<BadBodyCase> {};

TEST_P(DOMUtilityBadBody, TicketStreamThatDoesNotParseRaisesEFail) {
  auto stream = MemoryPrintReadStream::Create(GetParam().body);
  try {
    DOMUtility::LoadFromStream(stream.Get());
    FAIL() << "no exception";
  } catch (const HresultError& error) {
    // MSXML reports text that does not parse with S_FALSE, which passes a FAILED check, so the
    // load needs a failure code of its own.
    EXPECT_EQ(E_FAIL, error.GetHresult());
    // The match stops at the opening parenthesis, so the position within the source file can
    // change without breaking the test.
    EXPECT_NE(nullptr, std::strstr(error.what(), "Base/utility/DOMUtility.cpp(")) << error.what();
  }
}

// The first two bodies have no root element, and the third breaks off inside a tag name. The
// generated names must be unique and free of spaces and punctuation, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Cases, DOMUtilityBadBody,
                         ::testing::Values(BadBodyCase{"Empty", ""},
                                           BadBodyCase{"DeclarationOnly", "<?xml version=\"1.0\"?>"},
                                           BadBodyCase{"Truncated", "<psf:PrintTicket xmlns:psf=\"urn:x\"><psf:Fea"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DOMUtilityTest, FailingReadStreamFailsTheLoad) {
  auto stream = MemoryPrintReadStream::Create(kTicket);
  stream->FailReadBytesWith(STG_E_READFAULT);
  try {
    DOMUtility::LoadFromStream(stream.Get());
    FAIL() << "no exception";
  } catch (const HresultError& error) {
    // Just the fact of failure is checked, since the stream's code passes through the parser on
    // its way out.
    EXPECT_TRUE(FAILED(error.GetHresult()));
  }
}

TEST_F(DOMUtilityTest, NullReaderRaisesLocatedInvalidArgument) {
  try {
    DOMUtility::LoadFromStream(nullptr);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(nullptr, std::strstr(error.what(), "Base/utility/DOMUtility.cpp(")) << error.what();
    EXPECT_NE(nullptr, std::strstr(error.what(), "pReader is null.")) << error.what();
  }
}

// This is a plain TEST, so the test itself opens no apartment. The suite also needs a name other
// than DOMUtilityTest, because gtest does not allow TEST and TEST_F in one suite.
TEST(DOMUtility, FailedDocumentCreationGivesBackTheAdaptersReference) {
  auto stream = MemoryPrintReadStream::Create(kTicket);
  // The lambda captures the stream by reference, so the thread is joined before the count is read
  // and before the stream goes out of scope.
  std::thread([&] {  // no apartment on this thread: CoCreateInstance fails
    try {
      DOMUtility::LoadFromStream(stream.Get());
      FAIL() << "no exception";
    } catch (const HresultError& error) {
      EXPECT_EQ(CO_E_NOTINITIALIZED, error.GetHresult());
    }
  }).join();
  // The one reference left is the test's own; a higher count would mean that the failed load kept
  // the stream alive.
  EXPECT_EQ(1u, stream->RefCount());
}

TEST_F(DOMUtilityTest, SavedDocumentLoadsBackWithTheSameElementsAndAttributes) {
  auto source = MemoryPrintReadStream::Create(kTicket);
  ComPtr<IXMLDOMDocument2> original = DOMUtility::LoadFromStream(source.Get());
  auto sink = MemoryPrintWriteStream::Create();
  DOMUtility::SaveToStream(original, sink.Get());
  // Saving leaves the stream open, so the caller can still write to it and has to close it.
  EXPECT_FALSE(sink->Closed());
  EXPECT_EQ(1u, sink->RefCount());  // the adapter gave its reference back
  // Stops here on empty output, because loading an empty body throws and would hide the real
  // cause.
  ASSERT_FALSE(sink->Bytes().empty());

  auto saved = MemoryPrintReadStream::Create(sink->Bytes());
  ComPtr<IXMLDOMDocument2> reloaded = DOMUtility::LoadFromStream(saved.Get());
  EXPECT_EQ(DescribeDocument(original), DescribeDocument(reloaded));
  // The comparison above would also pass if both trees had lost the same content; the fixed text
  // rules that out.
  EXPECT_EQ(kTicketDescription, DescribeDocument(reloaded));
}

// Covers a root without children whose xsd and xsi declarations are used by no element, and which
// starts as wide text instead of bytes.
TEST_F(DOMUtilityTest, TemplateTicketSurvivesSaveAndLoad) {
  ComPtr<IXMLDOMDocument2> original = XmlUtility::LoadFromText(kTicketTemplate);
  auto sink = MemoryPrintWriteStream::Create();
  DOMUtility::SaveToStream(original, sink.Get());
  auto saved = ThreeBytesPerReadStream::Create(sink->Bytes());
  ComPtr<IXMLDOMDocument2> reloaded = DOMUtility::LoadFromStream(saved.Get());
  EXPECT_EQ(DescribeDocument(original), DescribeDocument(reloaded));
}

TEST_F(DOMUtilityTest, SaveChecksTheDocumentBeforeTheWriter) {
  auto sink = MemoryPrintWriteStream::Create();
  ComPtr<IXMLDOMDocument2> document = XmlUtility::LoadFromText(kTicketTemplate);
  // With both pointers null the message must name the document, which fixes the order of the
  // checks. The other two rows make one pointer null at a time.
  struct Case {
    IXMLDOMDocument2* pDocument;
    IPrintWriteStream* pWriter;
    const char* text;
  } cases[] = {{nullptr, nullptr, "pDOMDocument is null."},
               {nullptr, sink.Get(), "pDOMDocument is null."},
               {document.Get(), nullptr, "pWriter is null."}};
  for (const Case& c : cases) {
    try {
      DOMUtility::SaveToStream(c.pDocument, c.pWriter);
      // ADD_FAILURE does not return from the test, so the remaining cases still run.
      ADD_FAILURE() << "no exception for " << c.text;
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(nullptr, std::strstr(error.what(), c.text)) << error.what();
      EXPECT_NE(nullptr, std::strstr(error.what(), "Base/utility/DOMUtility.cpp(")) << error.what();
    }
  }
  // Arguments are checked before output starts, so a rejected call leaves the stream unwritten.
  EXPECT_EQ(0, sink->WriteBytesCalls());
}

TEST_F(DOMUtilityTest, FailingWriteStreamFailsTheSave) {
  ComPtr<IXMLDOMDocument2> document = XmlUtility::LoadFromText(kTicketTemplate);
  auto sink = MemoryPrintWriteStream::Create();
  sink->FailWriteBytesWith(STG_E_MEDIUMFULL);
  try {
    DOMUtility::SaveToStream(document, sink.Get());
    FAIL() << "no exception";
  } catch (const HresultError& error) {
    EXPECT_TRUE(FAILED(error.GetHresult()));
  }
  EXPECT_FALSE(sink->Closed());
}

}  // namespace
