#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "package/package_reader.h"
#include "package/package_writer.h"
#include "pipeline/deflate_behind.h"
#include "pipeline/job_error.h"
#include "pipeline/read_ahead.h"
#include "pipeline/streams.h"

using namespace pipeline;

namespace {

std::string ReadAll(IPrintReadStream* stream, ULONG chunk = 3) {
  std::string out;
  for (;;) {
    char buffer[64];
    ULONG read = 0;
    BOOL end = FALSE;
    EXPECT_EQ(stream->ReadBytes(buffer, chunk, &read, &end), S_OK);
    out.append(buffer, read);
    if (end || read == 0) return out;
  }
}

/// A source that hides its size, as a stream of unknown length would.
class UnsizedSource final : public ByteSource {
 public:
  explicit UnsizedSource(std::string bytes) : m_inner(std::make_shared<const std::string>(std::move(bytes))) {}
  std::unique_ptr<ByteReader> Open() const override { return m_inner.Open(); }
  std::optional<std::uint64_t> Size() const override { return std::nullopt; }

 private:
  MemorySource m_inner;
};

}  // namespace

TEST(SourceReadStream, SeeksBackwardForwardAndFromTheEndLikeAFile) {
  auto source = std::make_shared<UnsizedSource>("0123456789");
  auto stream = MakeCom<SourceReadStream>(source);
  ULONGLONG position = 99;
  ASSERT_EQ(stream->Seek(-3, 2, &position), S_OK);
  EXPECT_EQ(position, 7u);
  EXPECT_EQ(ReadAll(stream.Get()), "789");
  ASSERT_EQ(stream->Seek(2, 0, &position), S_OK);
  EXPECT_EQ(position, 2u);
  char two[2];
  ULONG read = 0;
  ASSERT_EQ(stream->ReadBytes(two, 2, &read, nullptr), S_OK);
  EXPECT_EQ(std::string(two, read), "23");
  ASSERT_EQ(stream->Seek(1, 1, &position), S_OK);
  EXPECT_EQ(position, 5u);
  EXPECT_EQ(ReadAll(stream.Get()), "56789");
  EXPECT_EQ(stream->Seek(-1, 0, &position), STG_E_SEEKERROR);
  EXPECT_EQ(stream->Seek(0, 3, &position), STG_E_INVALIDFUNCTION);
}

TEST(SourceReadStream, ReportsTheEndOnlyOnceThereIsNothingLeft) {
  auto stream = MakeCom<SourceReadStream>(std::make_shared<MemorySource>(std::make_shared<const std::string>("abc")));
  char buffer[3];
  ULONG read = 0;
  BOOL end = TRUE;
  ASSERT_EQ(stream->ReadBytes(buffer, 3, &read, &end), S_OK);
  EXPECT_EQ(read, 3u);
  EXPECT_FALSE(end);
  ASSERT_EQ(stream->ReadBytes(buffer, 3, &read, &end), S_OK);
  EXPECT_EQ(read, 0u);
  EXPECT_TRUE(end);
}

TEST(SpoolWriteStream, CloseHandsOverExactlyWhatWasWrittenAndRefusesLaterWrites) {
  std::shared_ptr<SpoolFile> result;
  int calls = 0;
  auto stream = MakeCom<SpoolWriteStream>([&](std::shared_ptr<SpoolFile> file) {
    ++calls;
    result = std::move(file);
  });
  std::string big(200000, 'x');
  big[123456] = 'y';
  ULONG written = 0;
  ASSERT_EQ(stream->WriteBytes(big.data(), static_cast<ULONG>(big.size()), &written), S_OK);
  EXPECT_EQ(written, big.size());
  ASSERT_EQ(stream->WriteBytes("end", 3, &written), S_OK);
  EXPECT_EQ(calls, 0);
  stream->Close();
  stream->Close();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(stream->WriteBytes("more", 4, &written), E_ACCESSDENIED);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Size().value(), big.size() + 3);
  auto read = MakeCom<SourceReadStream>(result);
  EXPECT_EQ(ReadAll(read.Get(), 60), big + "end");
}

TEST(SpoolFile, KeepsSmallContentInMemoryAndMovesLargerContentToAFileUnchanged) {
  struct Case {
    size_t size;
    bool inFile;
  };
  for (Case c : {Case{0, false}, Case{100, false}, Case{SpoolFile::kMemoryLimit, false},
                 Case{SpoolFile::kMemoryLimit + 1, true}, Case{3 * SpoolFile::kMemoryLimit + 7, true}}) {
    std::string content(c.size, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 23);
    auto spool = std::make_shared<SpoolFile>();
    // Written in uneven pieces, so the move to the file falls inside one of them.
    for (size_t at = 0; at < content.size(); at += 1000)
      ASSERT_TRUE(spool->Append(content.data() + at, std::min<size_t>(1000, content.size() - at)));
    EXPECT_EQ(spool->InFile(), c.inFile) << c.size;
    EXPECT_EQ(spool->Size().value(), c.size);
    auto read = MakeCom<SourceReadStream>(spool);
    EXPECT_EQ(ReadAll(read.Get(), 60), content) << c.size;
    EXPECT_EQ(ReadAll(read.Get(), 60), "") << "read again after the end";
  }
}

TEST(SpoolFile, AReaderOpenedInMemoryStillReadsItsBytesAfterTheMoveToAFile) {
  auto spool = std::make_shared<SpoolFile>(8);
  ASSERT_TRUE(spool->Append("01234567", 8));
  auto read = MakeCom<SourceReadStream>(spool);
  char two[2];
  ULONG got = 0;
  ASSERT_EQ(read->ReadBytes(two, 2, &got, nullptr), S_OK);
  EXPECT_EQ(std::string(two, got), "01");
  ASSERT_TRUE(spool->Append("89", 2));
  ASSERT_TRUE(spool->InFile());
  EXPECT_EQ(ReadAll(read.Get()), "234567");
  auto again = MakeCom<SourceReadStream>(spool);
  EXPECT_EQ(ReadAll(again.Get()), "0123456789");
}

TEST(SpoolFile, TagSizedWritesAfterTheMoveAreGatheredYetEveryReaderSeesItsBytesInOrder) {
  auto spool = std::make_shared<SpoolFile>(16);
  std::string expected;
  auto append = [&](const std::string& piece) {
    ASSERT_TRUE(spool->Append(piece.data(), piece.size()));
    expected += piece;
  };
  for (int i = 0; expected.size() < SpoolFile::kFileBlock / 2; ++i) append("<Path Data=\"M " + std::to_string(i) + "\"/>");
  ASSERT_TRUE(spool->InFile());
  const std::string atFirstOpen = expected;
  // Opened (by its first read) while part of the content is still gathered.
  auto early = MakeCom<SourceReadStream>(spool);
  char first[5];
  ULONG got = 0;
  ASSERT_EQ(early->ReadBytes(first, 5, &got, nullptr), S_OK);
  ASSERT_EQ(std::string(first, got), "<Path");
  append(std::string(SpoolFile::kFileBlock + 5, 'B'));  // a block larger than the gathering
  for (int i = 0; expected.size() < 3 * SpoolFile::kFileBlock; ++i) append("</Canvas" + std::to_string(i) + ">");
  EXPECT_EQ(spool->Size().value(), expected.size());
  const std::string earlyRest = ReadAll(early.Get(), 60);
  EXPECT_EQ(earlyRest.size() + 5, atFirstOpen.size()) << "a reader reads what there was when it was opened";
  EXPECT_TRUE("<Path" + earlyRest == atFirstOpen);
  auto late = MakeCom<SourceReadStream>(spool);
  const std::string all = ReadAll(late.Get(), 60);
  EXPECT_EQ(all.size(), expected.size());
  EXPECT_TRUE(all == expected);
}

TEST(SpoolWriteStream, AStreamReleasedWithoutCloseHandsNothingOver) {
  bool called = false;
  {
    auto stream = MakeCom<SpoolWriteStream>([&](std::shared_ptr<SpoolFile>) { called = true; });
    ULONG written = 0;
    stream->WriteBytes("abc", 3, &written);
  }
  EXPECT_FALSE(called);
}

TEST(MemoryReadStream, ASeekPastTheEndReadsNothing) {
  auto stream = MakeCom<MemoryReadStream>(std::make_shared<const std::string>("abc"));
  ULONGLONG position = 0;
  ASSERT_EQ(stream->Seek(10, 0, &position), S_OK);
  char buffer[4];
  ULONG read = 9;
  BOOL end = FALSE;
  ASSERT_EQ(stream->ReadBytes(buffer, 4, &read, &end), S_OK);
  EXPECT_EQ(read, 0u);
  EXPECT_TRUE(end);
}

// A cancelled job reaches a filter inside one huge page: its next read or write of a part
// stream fails with the cancel code instead of going on to the page's end.
TEST(StreamCancel, ReadsSeeksAndWritesFailWithTheCancelCodeOnceCancelledAndWorkAgainAfterAReset) {
  const HRESULT cancelled = HRESULT_FROM_WIN32(ERROR_CANCELLED);
  auto read = MakeCom<SourceReadStream>(std::make_shared<MemorySource>(std::make_shared<const std::string>("abcdef")));
  auto write = MakeCom<SpoolWriteStream>([](std::shared_ptr<SpoolFile>) {});
  char buffer[2];
  ULONG done = 0;
  ASSERT_EQ(read->ReadBytes(buffer, 2, &done, nullptr), S_OK);
  CancelStreams(cancelled);
  EXPECT_EQ(read->ReadBytes(buffer, 2, &done, nullptr), cancelled);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(read->Seek(0, 0, nullptr), cancelled);
  EXPECT_EQ(write->WriteBytes("xy", 2, &done), cancelled);
  EXPECT_EQ(done, 0u);
  ResetStreamCancel();
  EXPECT_EQ(read->ReadBytes(buffer, 2, &done, nullptr), S_OK);
  EXPECT_EQ(std::string(buffer, done), "cd");
  EXPECT_EQ(write->WriteBytes("xy", 2, &done), S_OK);
}

namespace {

/// Gives count bytes (i % 251) in pieces of at most step, then fails if asked to.
class CountingReader final : public ByteReader {
 public:
  CountingReader(size_t count, size_t step, bool failAtEnd) : m_count(count), m_step(step), m_failAtEnd(failAtEnd) {}
  size_t Read(void* buffer, size_t size) override {
    size_t n = std::min({size, m_step, m_count - m_position});
    if (n == 0 && m_failAtEnd) throw JobError("reading a part", STG_E_READFAULT, "the disk went away");
    for (size_t i = 0; i < n; ++i) static_cast<char*>(buffer)[i] = static_cast<char>((m_position + i) % 251);
    m_position += n;
    return n;
  }

 private:
  size_t m_count, m_step, m_position = 0;
  bool m_failAtEnd;
};

}  // namespace

// Read ahead in small blocks: every byte arrives once and in order, whatever the sizes of the
// reads, and a failure of the inner reader comes after the bytes before it, not instead of them.
TEST(ReadAhead, DeliversEveryByteInOrderThenTheInnerReadersFailure) {
  for (bool fail : {false, true}) {
    ReadAhead reader(std::make_unique<CountingReader>(100000, 777, fail), 4096, 2);
    std::string got;
    char buffer[3001];
    try {
      while (size_t n = reader.Read(buffer, sizeof buffer)) got.append(buffer, n);
      EXPECT_FALSE(fail) << "the failure was lost";
    } catch (const JobError& e) {
      EXPECT_TRUE(fail) << e.what();
    }
    ASSERT_EQ(got.size(), 100000u);
    for (size_t i = 0; i < got.size(); i += 997) ASSERT_EQ(got[i], static_cast<char>(i % 251)) << i;
  }
}

TEST(ReadAhead, AReaderDroppedHalfwayStopsItsThread) {
  ReadAhead reader(std::make_unique<CountingReader>(10u << 20, 65536, false), 65536, 2);
  char buffer[100];
  EXPECT_EQ(reader.Read(buffer, sizeof buffer), sizeof buffer);
}  // the destructor must not wait for the rest to be read

// A part that outgrows memory is deflated while it is written, into the package's spool, and
// what the writer takes from there reads back as exactly the bytes written.
TEST(DeflateBehind, ALargePartWrittenInSmallPiecesIsDeflatedAsWrittenAndReadsBackWhole) {
  const auto dir = std::filesystem::temp_directory_path() / ("fdf-deflate-behind-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string content;
  for (int i = 0; content.size() < (3u << 20); ++i) content += "<Path Data=\"M " + std::to_string(i) + " 0 L 1 1\"/>";
  {
    auto writer = std::make_unique<xps::PackageWriter>(dir / "out.xps");
    SetDeflateBehindSpool(writer->spool());
    std::shared_ptr<SpoolFile> closed;
    auto stream = MakeCom<SpoolWriteStream>([&](std::shared_ptr<SpoolFile> file) { closed = std::move(file); });
    for (size_t at = 0; at < content.size(); at += 333) {
      ULONG written = 0;
      const auto n = static_cast<ULONG>(std::min<size_t>(333, content.size() - at));
      ASSERT_EQ(stream->WriteBytes(content.data() + at, n, &written), S_OK);
    }
    stream->Close();
    SetDeflateBehindSpool(nullptr);
    ASSERT_TRUE(closed);
    auto deflated = closed->Deflated(writer->spool().get());
    ASSERT_TRUE(deflated) << "the large part was not deflated while it was written";
    writer->set_sequence({});
    writer->add_document({"/D.fdoc"});
    writer->add_page({"/P.fpage", std::move(*deflated)});
    writer->commit();
  }
  EXPECT_TRUE(xps::PackageReader(dir / "out.xps").read_part("/P.fpage", 1 << 24) == content) << "the part came back changed";
  std::filesystem::remove_all(dir);
}
