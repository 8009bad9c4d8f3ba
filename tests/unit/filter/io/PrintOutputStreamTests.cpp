/*
 * Pins down how standard stream output turns into IPrintWriteStream::WriteBytes calls. The first
 * tests write through PrintOutputStream and compare the calls and bytes recorded by an in-memory
 * stream; later ones drive PrintStreamBuffer directly. A failure looks different at the two
 * levels: the buffer returns end-of-file or throws, while the output stream goes bad, Flush
 * returns false and GetLastError holds the code. After a failed write, nothing more may reach the
 * target, even if it would accept data again.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "PipelineStreamDoubles.h"
#include "io/PrintOutputStream.h"
#include "io/PrintStreamBuffer.h"

using pipeline_doubles::MemoryPrintWriteStream;

namespace {

TEST(PrintOutputStream, EveryCharacterIsOneWriteBytesAndThePositionCountsThem) {
  auto stream = MemoryPrintWriteStream::Create();
  {
    PrintOutputStream output(stream.Get());
    for (int i = 0; i < 100; ++i) output.GetStream().put('x');
    EXPECT_EQ(100, static_cast<long long>(output.GetStream().tellp()));
    // Checked before Flush, so all 100 calls must have been made by put itself. The same count
    // after the scope shows that neither Flush nor the destructor writes anything more.
    EXPECT_EQ(100, stream->WriteBytesCalls());
    EXPECT_EQ(std::string(100, 'x'), stream->Bytes()) << "nothing waits in the output stream";
    EXPECT_TRUE(output.Flush());
  }
  EXPECT_EQ(100, stream->WriteBytesCalls());
}

TEST(PrintOutputStream, EveryBlockIsOneWriteBytesWholeAndInOrder) {
  auto stream = MemoryPrintWriteStream::Create();
  // 3 * 65536 + 17 = 196625 bytes, which must arrive in one call and not be cut into pieces.
  const std::string large(3 * 65536 + 17, 'L');
  {
    PrintOutputStream output(stream.Get());
    output.GetStream() << "<a>" << large << "</a>" << 'z';
  }
  EXPECT_EQ((std::vector<std::string>{"<a>", large, "</a>", "z"}), stream->Writes());
}

TEST(PrintOutputStream, DestructionReleasesTheStreamButNeverClosesIt) {
  auto stream = MemoryPrintWriteStream::Create();
  {
    PrintOutputStream output(stream.Get());
    output.GetStream() << "written";
    // One reference is the test's and one the output stream's; after the scope only the first is
    // left.
    EXPECT_EQ(2u, stream->RefCount());
    EXPECT_EQ("written", stream->Bytes());
  }
  EXPECT_FALSE(stream->Closed());
  EXPECT_EQ(1u, stream->RefCount());
}

TEST(PrintOutputStream, FailedWriteBytesReportsItsCodeAndStopsFurtherWrites) {
  auto stream = MemoryPrintWriteStream::Create();
  PrintOutputStream output(stream.Get());
  EXPECT_EQ(S_OK, output.GetLastError());
  stream->FailWriteBytesWith(STG_E_MEDIUMFULL);
  // The insertion itself does not throw: standard output functions catch an exception from their
  // buffer and set badbit, so the caller has to check the state.
  output.GetStream() << "lost";
  EXPECT_FALSE(output.Flush());
  EXPECT_EQ(STG_E_MEDIUMFULL, output.GetLastError());
  EXPECT_TRUE(output.GetStream().bad());
  const int calls = stream->WriteBytesCalls();
  // The target works again from here, so the unchanged call count proves that the output stream
  // itself holds back the later write.
  stream->FailWriteBytesWith(S_OK);
  output.GetStream() << "more";
  EXPECT_FALSE(output.Flush());
  EXPECT_EQ(calls, stream->WriteBytesCalls());
  EXPECT_EQ("", stream->Bytes());
}

TEST(PrintOutputStream, WriteBytesFailingOnLargeBlockSetsBadStateWithTheCode) {
  auto stream = MemoryPrintWriteStream::Create();
  PrintOutputStream output(stream.Get());
  stream->FailWriteBytesWith(E_ACCESSDENIED);
  const std::string large(2 * 65536, 'x');
  // Uses the unformatted write, a different route from the operator<< in the test above, and must
  // end in the same bad state.
  output.GetStream().write(large.data(), static_cast<std::streamsize>(large.size()));
  EXPECT_TRUE(output.GetStream().bad());
  EXPECT_EQ(E_ACCESSDENIED, output.GetLastError());
}

// The stream buffer's own operations, reached through its public interface.
class StreamBufferFixture : public ::testing::Test {
 protected:
  ComPtr<MemoryPrintWriteStream> m_stream = MemoryPrintWriteStream::Create();
  // Built from m_stream, so it must stay declared after it.
  PrintStreamBuffer m_buffer{m_stream.Get()};
  static constexpr auto kOut = std::ios_base::out;
  static constexpr auto kIn = std::ios_base::in;
};

// The target can only be appended to, so moving forward means writing zeros: from position 2, an
// offset of 5 writes five of them and gives 7. An offset of 0 writes nothing and just reports the
// position.
TEST_F(StreamBufferFixture, SeekForwardWritesZerosAndReturnsTheNewPosition) {
  m_buffer.sputn("ab", 2);
  EXPECT_EQ(2, m_buffer.pubseekoff(0, std::ios_base::cur, kOut));
  EXPECT_EQ(7, m_buffer.pubseekoff(5, std::ios_base::cur, kOut));
  // The length is given because the literal would otherwise end at its first null character and
  // compare as "ab".
  EXPECT_EQ(std::string("ab\0\0\0\0\0", 7), m_stream->Bytes());
}

struct FailingSeekCase {
  const char* name;
  long long offset;
  std::ios_base::seekdir dir;
};

// Each row is a seek that appending cannot carry out or that is not relative to the current
// position. Offset 0 from the end is refused too, although three bytes written put the end at
// position 3.
class FailingSeekTable : public StreamBufferFixture, public ::testing::WithParamInterface<FailingSeekCase> {};

TEST_P(FailingSeekTable, SeekThatCannotBeDoneByWritingFailsWithMinusOne) {
  m_buffer.sputn("abc", 3);
  EXPECT_EQ(-1, m_buffer.pubseekoff(GetParam().offset, GetParam().dir, kOut));
  EXPECT_EQ(3, m_buffer.pubseekoff(0, std::ios_base::cur, kOut));  // nothing was written
}

INSTANTIATE_TEST_SUITE_P(Cases, FailingSeekTable,
                         ::testing::Values(FailingSeekCase{"NegativeFromCurrent", -1, std::ios_base::cur},
                                           FailingSeekCase{"FromStart", 0, std::ios_base::beg},
                                           FailingSeekCase{"FromStartForward", 2, std::ios_base::beg},
                                           FailingSeekCase{"FromEnd", 0, std::ios_base::end}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamBufferFixture, SeekToAnAbsolutePositionFails) {
  // Position 0 is where the empty buffer already stands, and it is still refused.
  EXPECT_EQ(-1, m_buffer.pubseekpos(0, kOut));
}

TEST_F(StreamBufferFixture, SeekInReadModeRaisesEvenWhenWriteModeIsAskedToo) {
  EXPECT_THROW(m_buffer.pubseekoff(0, std::ios_base::cur, kIn), std::logic_error);
  EXPECT_THROW(m_buffer.pubseekoff(1, std::ios_base::cur, kIn | kOut), std::logic_error);
  // Still 0, so the refused forward seek by 1 wrote no zero before it threw.
  EXPECT_EQ(0, m_buffer.pubseekoff(0, std::ios_base::cur, kOut));
}

TEST_F(StreamBufferFixture, UnknownSeekOriginRaisesInvalidArgument) {
  try {
    // A value outside beg, cur and end raises an exception, unlike the known but unsupported
    // origins, which return -1.
    m_buffer.pubseekoff(0, static_cast<std::ios_base::seekdir>(42), kOut);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ("invalide std::ios_base::seekdir", error.what());
  }
}

TEST_F(StreamBufferFixture, EveryReadOperationRaisesLogicError) {
  char c;
  // The unary plus turns each lambda into a plain function pointer; without it the three would
  // have different types and could not share one list. They cover peeking, taking one character
  // and reading a block.
  for (auto read : {+[](PrintStreamBuffer& b, char*) { b.sgetc(); }, +[](PrintStreamBuffer& b, char*) { b.sbumpc(); },
                    +[](PrintStreamBuffer& b, char* p) { b.sgetn(p, 1); }}) {
    try {
      read(m_buffer, &c);
      ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& error) {
      EXPECT_STREQ("read data from buffer which to use for write.", error.what());
    }
  }
}

// A block write reports failure by throwing, whereas a single character returns end-of-file, so
// callers of the buffer have to handle both.
TEST_F(StreamBufferFixture, FailedBlockWriteRaisesOverflowError) {
  m_stream->FailWriteBytesWith(STG_E_WRITEFAULT);
  try {
    m_buffer.sputn("<Path/>", 7);
    FAIL() << "no exception";
  } catch (const std::overflow_error& error) {
    EXPECT_STREQ("IPrintWriteStream::WriteBytes failed.", error.what());
  }
  EXPECT_EQ(STG_E_WRITEFAULT, m_buffer.GetLastError());
}

TEST_F(StreamBufferFixture, FailedCharacterWriteShowsAsEndOfFileAndNothingFollowsIt) {
  ASSERT_EQ('a', m_buffer.sputc('a'));
  m_stream->FailWriteBytesWith(STG_E_WRITEFAULT);
  EXPECT_EQ(std::char_traits<char>::eof(), m_buffer.sputc('b'));
  EXPECT_EQ(STG_E_WRITEFAULT, m_buffer.GetLastError());
  // Once a write is lost, later ones would leave a gap in the part: they fail without a call.
  m_stream->FailWriteBytesWith(S_OK);
  const int calls = m_stream->WriteBytesCalls();
  EXPECT_EQ(std::char_traits<char>::eof(), m_buffer.sputc('c'));
  EXPECT_THROW(m_buffer.sputn("de", 2), std::overflow_error);
  EXPECT_EQ(calls, m_stream->WriteBytesCalls());
  EXPECT_EQ("a", m_stream->Bytes());
  // Counts accepted bytes only: 'a' is in, while 'b', 'c' and "de" are not.
  EXPECT_EQ(1u, m_buffer.GetBytesWritten());
}

// With no stream the block write raises std::logic_error, not the std::overflow_error of a failed
// WriteBytes. The two types are unrelated below std::exception, so the catch tells them apart.
TEST(PrintStreamBuffer, BufferWithoutStreamFailsEveryWrite) {
  PrintStreamBuffer buffer(nullptr);
  EXPECT_EQ(std::char_traits<char>::eof(), buffer.sputc('a'));
  try {
    buffer.sputn("abc", 3);
    FAIL() << "no exception";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ("write data from buffer which to use for read.", error.what());
  }
}

// The target reports S_OK but takes 0 of 3 bytes. A loop that retries until nothing is left would
// never end, so no progress has to count as a failure, with E_FAIL as the code because the call
// itself supplied none.
TEST(PrintStreamBuffer, WriteBytesAcceptingNothingIsAFailureNotALoop) {
  class AcceptsNothing : public pipeline_doubles::RefCountedDouble<IPrintWriteStream> {
   public:
    HRESULT STDMETHODCALLTYPE WriteBytes(const void*, ULONG, ULONG* pcbWritten) override {
      *pcbWritten = 0;
      return S_OK;
    }
    void STDMETHODCALLTYPE Close() override {}
  };
  ComPtr<AcceptsNothing> stream;
  stream.Attach(new AcceptsNothing);
  PrintOutputStream output(stream.Get());
  output.GetStream() << "abc";
  EXPECT_FALSE(output.Flush());
  EXPECT_EQ(E_FAIL, output.GetLastError());
}

}  // namespace
