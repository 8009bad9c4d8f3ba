// The tag writer: one write per tag, end tags named by the first word of the start tag and
// written newest first, nothing written once dropped.
#include <gtest/gtest.h>

#include <sstream>

#include "xps/ElementTagWriter.h"

namespace {
// Counts the writes that reach it.
class CountingBuffer : public std::streambuf {
 public:
  std::string text;
  int writes = 0;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    ++writes;
    text.append(s, static_cast<std::size_t>(n));
    return n;
  }
  int_type overflow(int_type c) override {
    ++writes;
    if (!traits_type::eq_int_type(c, traits_type::eof())) text += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
  }
};

TEST(ElementTagWriterTest, StartTagIsTrimmedOfBlanksAndAngleBracketsAndWrittenInOneWrite) {
  CountingBuffer buffer;
  std::ostream out(&buffer);
  {
    ElementTagWriter writer(out);
    writer.WriteStartTag("  <Path Data=\"M 0,0\">  ");
    EXPECT_EQ("<Path Data=\"M 0,0\">", buffer.text);
    EXPECT_EQ(1, buffer.writes);
  }
  EXPECT_EQ("<Path Data=\"M 0,0\"></Path>", buffer.text);
  EXPECT_EQ(2, buffer.writes);
}

// A start tag of megabytes is written from where it stands (in three writes), not copied first.
TEST(ElementTagWriterTest, LargeStartTagComesOutWholeAndTrimmed) {
  CountingBuffer buffer;
  std::ostream out(&buffer);
  const std::string text = "Path Data=\"" + std::string(TagWriterBase::kLargeTagBytes, 'L') + "\"";
  {
    ElementTagWriter writer(out);
    writer.WriteStartTag(" <" + text + "> ");
    EXPECT_EQ("<" + text + ">", buffer.text);
  }
  EXPECT_EQ("<" + text + "></Path>", buffer.text);
}

TEST(ElementTagWriterTest, PendingEndTagsAreWrittenNewestFirst) {
  std::ostringstream out;
  {
    ElementTagWriter writer(out);
    writer.WriteStartTag("FixedPage Width=\"1\"");
    writer.WriteStartTag("Canvas RenderTransform=\"1,0,0,1,0,0\"");
    EXPECT_EQ(2u, writer.PendingEndTagCount());
  }
  EXPECT_EQ("<FixedPage Width=\"1\"><Canvas RenderTransform=\"1,0,0,1,0,0\"></Canvas></FixedPage>", out.str());
}

TEST(ElementTagWriterTest, DiscardedEndTagsAreNeverWritten) {
  std::ostringstream out;
  {
    ElementTagWriter writer(out);
    writer.WriteStartTag("Canvas");
    writer.DiscardEndTags();
  }
  EXPECT_EQ("<Canvas>", out.str());
}

TEST(ElementTagWriterTest, ResetWriterServesAnotherElement) {
  std::ostringstream first, second;
  ElementTagWriter writer(first);
  writer.WriteStartTag("A");
  writer.WriteEndTags();
  writer.Reset(second);
  writer.WriteStartTag("B x=\"1\"");
  writer.WriteEndTags();
  EXPECT_EQ("<A></A>", first.str());
  EXPECT_EQ("<B x=\"1\"></B>", second.str());
}

}  // namespace
