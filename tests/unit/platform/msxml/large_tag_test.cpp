// libxml2 waits for the whole of a start tag and scans all it holds again at every chunk it is
// fed; an attribute of hundreds of megabytes fed in 64 KB chunks took quadratic time (minutes).
// The reader now feeds ever larger chunks while a tag is incomplete: few reads, same content.
#include "msxml_test_support.h"

namespace msxml_test {
namespace {

class LargeTagTest : public MsxmlTest {};

TEST_F(LargeTagTest, HugeAttributeIsReadInBoundedPiecesAndArrivesWhole) {
  constexpr std::size_t kValueSize = 32u << 20;
  std::string document = "<r a=\"";
  document.append(kValueSize, 'x');
  document += "\"><c/></r>";

  ComPtr<ISAXXMLReader> reader = NewReader();
  ComPtr<RecordingHandler> handler;
  handler.Attach(new RecordingHandler);
  ASSERT_EQ(reader->putContentHandler(handler.Get()), S_OK);
  auto* source = new SequentialOnlyStream(document, ~ULONG{0});
  ComPtr<IUnknown> stream;
  stream.Attach(source);
  ASSERT_EQ(reader->parse(UnknownVariant(stream.Get())), S_OK);
  // Pieces of at most 64 KB, so that a failing read is met soon; the parser is still fed in
  // growing chunks (bench/run.sh times the 100 MB page).
  EXPECT_LE(source->largestRequest, 64u * 1024);
  std::size_t rootEventSize = 0;
  bool sawChild = false;
  for (const std::wstring& event : handler->events) {
    if (event.rfind(L"startElement {}r ", 0) == 0) rootEventSize = event.size();
    sawChild = sawChild || event.rfind(L"startElement {}c ", 0) == 0;
  }
  EXPECT_EQ(rootEventSize, std::wstring(L"startElement {}r r [{}a a=]").size() + kValueSize);
  EXPECT_TRUE(sawChild) << "the content after the huge tag was lost";
}

}  // namespace
}  // namespace msxml_test
