// Input on which libxml2 halts by itself (it guesses UCS-4 from "<\0\0\0" and then meets bytes
// that are no characters) leaves its well-formed flag set; neither reader may take that for a
// document. Found by the page rewrite fuzzer: the rewrite answered success with an empty page.
#include "msxml_test_support.h"

namespace msxml_test {
namespace {

std::string HaltingInput() {
  std::string bytes("<");
  bytes += std::string(118, '\0');
  bytes += "?Z<F";
  return bytes;
}

class HaltedParseTest : public MsxmlTest {};

TEST_F(HaltedParseTest, SaxReportsAHaltedParseAsNotWellFormed) {
  for (ULONG chunk : {1u, 3u, 1u << 20}) {
    ComPtr<ISAXXMLReader> reader = NewReader();
    ComPtr<RecordingHandler> handler;
    handler.Attach(new RecordingHandler);
    ASSERT_EQ(reader->putContentHandler(handler.Get()), S_OK);
    ComPtr<IUnknown> stream;
    stream.Attach(new SequentialOnlyStream(HaltingInput(), chunk));
    EXPECT_TRUE(FAILED(reader->parse(UnknownVariant(stream.Get())))) << "chunk " << chunk;
  }
}

TEST_F(HaltedParseTest, DomRefusesAHaltedParse) {
  ComPtr<IXMLDOMDocument2> doc = NewDocument();
  ComPtr<IUnknown> stream;
  stream.Attach(new SequentialOnlyStream(HaltingInput(), 1u << 20));
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_NE(doc->load(UnknownVariant(stream.Get()), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_FALSE);
}

TEST_F(HaltedParseTest, InputThatCannotBeConvertedWritesNothingToStderr) {
  const std::string sax = StderrOf([&] {
    ComPtr<ISAXXMLReader> reader = NewReader();
    ComPtr<RecordingHandler> handler;
    handler.Attach(new RecordingHandler);
    reader->putContentHandler(handler.Get());
    ComPtr<IUnknown> stream;
    stream.Attach(new SequentialOnlyStream(HaltingInput(), 1u << 20));
    reader->parse(UnknownVariant(stream.Get()));
  });
  EXPECT_EQ(sax, "");
  const std::string dom = StderrOf([&] {
    ComPtr<IXMLDOMDocument2> doc = NewDocument();
    ComPtr<IUnknown> stream;
    stream.Attach(new SequentialOnlyStream(HaltingInput(), 1u << 20));
    VARIANT_BOOL ok = VARIANT_FALSE;
    doc->load(UnknownVariant(stream.Get()), &ok);
  });
  EXPECT_EQ(dom, "");
}

}  // namespace
}  // namespace msxml_test
