#include "package/part_stream.h"

#include <gtest/gtest.h>

#include "package/package_error.h"
#include "package/package_reader.h"
#include "package_fixtures.h"

namespace xps {
namespace {

using fixture::Entry;

std::string read_in_chunks(PartStream& s, std::size_t chunk) {
    std::string out;
    std::string buf(chunk, '\0');
    for (;;) {
        std::size_t got = s.read(buf.data(), buf.size());
        if (got == 0) break;
        EXPECT_LE(got, chunk);
        out.append(buf.data(), got);
    }
    return out;
}

class PartStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture::JobLayout layout;
        layout.interleave_first_page = true;
        fixture::write_zip(path_, fixture::make_job(layout));
    }
    fixture::TempDir dir_;
    std::filesystem::path path_ = dir_ / "job.xps";
};

TEST_F(PartStreamTest, InterleavedPiecesReadAsOnePartInOrder) {
    PackageReader reader(path_);
    const std::string expected = fixture::page_markup(1, 1);
    const PartInfo& info = reader.part("/Documents/1/Pages/1.fpage");
    EXPECT_EQ(info.pieces.size(), 3u);
    EXPECT_TRUE(info.interleaved);
    EXPECT_FALSE(reader.part("/Documents/1/Pages/2.fpage").interleaved);
    EXPECT_EQ(info.size, expected.size());
    for (std::size_t chunk : {1u, 3u, 7u, 4096u}) {
        PartStream s = reader.open("/documents/1/pages/1.FPAGE");
        EXPECT_EQ(s.size(), expected.size());
        EXPECT_EQ(read_in_chunks(s, chunk), expected) << "chunk " << chunk;
        EXPECT_EQ(s.position(), expected.size());
    }
}

TEST_F(PartStreamTest, SeeksForwardBackwardAndPastTheEnd) {
    PackageReader reader(path_);
    const std::string expected = fixture::page_markup(1, 1);
    PartStream s = reader.open("/Documents/1/Pages/1.fpage");
    char buf[16];
    s.seek(10);
    ASSERT_EQ(s.read(buf, 5), 5u);
    EXPECT_EQ(std::string(buf, 5), expected.substr(10, 5));
    s.skip(expected.size() / 3);  // across a piece boundary
    std::size_t at = 15 + expected.size() / 3;
    ASSERT_EQ(s.read(buf, 8), 8u);
    EXPECT_EQ(std::string(buf, 8), expected.substr(at, 8));
    s.seek(2);  // backward
    ASSERT_EQ(s.read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), expected.substr(2, 4));
    s.rewind();
    EXPECT_EQ(s.position(), 0u);
    EXPECT_EQ(s.read_all(1 << 20), expected);
    s.seek(expected.size() + 100);
    EXPECT_EQ(s.read(buf, sizeof buf), 0u);
    s.seek(expected.size() - 3);
    EXPECT_EQ(s.read(buf, sizeof buf), 3u);
}

TEST_F(PartStreamTest, ReadAllRefusesOverTheLimit) {
    PackageReader reader(path_);
    PartStream s = reader.open("/Documents/1/Pages/2.fpage");
    try {
        s.read_all(10);
        FAIL() << "no limit";
    } catch (const PackageError& e) {
        EXPECT_EQ(e.rule(), PackageRule::SizeLimit);
        EXPECT_EQ(e.part(), "/Documents/1/Pages/2.fpage");
    }
}

TEST_F(PartStreamTest, StreamOutlivesTheReader) {
    std::optional<PartStream> s;
    {
        PackageReader reader(path_);
        s.emplace(reader.open("/Documents/1/Pages/2.fpage"));
    }
    EXPECT_EQ(s->read_all(1 << 20), fixture::page_markup(1, 2));
}

// A flipped byte in a stored entry keeps the archive readable but breaks the CRC.
void write_job_with_corrupt_page(const std::filesystem::path& path) {
    auto entries = fixture::make_job({});
    const std::string marker = "M 0,0 L 1,2";
    for (auto& e : entries)
        if (e.name == fixture::page_name(1, 2)) e.compress = false;
    fixture::write_zip(path, entries);
    std::string bytes = fixture::file_bytes(path);
    auto at = bytes.find(marker);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 2] = 'X';
    fixture::write_file(path, bytes);
}

TEST(PartStreamCorruption, CrcMismatchIsReportedNotDelivered) {
    fixture::TempDir dir;
    auto path = dir / "job.xps";
    write_job_with_corrupt_page(path);

    PackageReader reader(path);  // structure parts are intact
    PartStream s = reader.open(std::string("/") + fixture::page_name(1, 2));
    try {
        s.read_all(1 << 20);
        FAIL() << "corrupt data delivered";
    } catch (const PackageError& e) {
        EXPECT_EQ(e.rule(), PackageRule::CorruptZip);
        EXPECT_EQ(e.part(), "/" + fixture::page_name(1, 2));
        EXPECT_NE(std::string(e.what()).find("CRC"), std::string::npos) << e.what();
    }
    ReaderOptions verify;
    verify.verify_all_parts = true;
    EXPECT_THROW(PackageReader(path, verify), PackageError);
}

// verify_unread leaves out only entries a stream read to their end: a part read partway, or
// not at all, is still checked, and a corrupt one is refused by name.
TEST(PartStreamCorruption, VerifyUnreadChecksEveryPartNotReadToItsEnd) {
    fixture::TempDir dir;
    const std::string corrupt = "/" + fixture::page_name(1, 2);
    const std::string other = "/" + fixture::page_name(1, 1);
    auto path = dir / "corrupt.xps";
    write_job_with_corrupt_page(path);
    for (int read_first : {0, 1, 2}) {  // nothing; the other page whole; the corrupt page partway
        SCOPED_TRACE(read_first);
        PackageReader reader(path);
        if (read_first == 1) reader.open(other).read_all(1 << 20);
        if (read_first == 2) {
            char head[16];
            EXPECT_EQ(reader.open(corrupt).read(head, sizeof head), sizeof head);
        }
        try {
            reader.verify_unread();
            FAIL() << "corrupt part not found";
        } catch (const PackageError& e) {
            EXPECT_EQ(e.rule(), PackageRule::CorruptZip);
            EXPECT_EQ(e.part(), corrupt);
            EXPECT_NE(std::string(e.what()).find("CRC"), std::string::npos) << e.what();
        }
    }

    // Every part of an intact package passes, whether some were read first or none.
    auto intact = dir / "intact.xps";
    fixture::write_zip(intact, fixture::make_job({}));
    PackageReader fresh(intact);
    EXPECT_NO_THROW(fresh.verify_unread());
    PackageReader read(intact);
    EXPECT_EQ(read.open(corrupt).read_all(1 << 20), fixture::page_markup(1, 2));
    EXPECT_NO_THROW(read.verify_unread());
    EXPECT_NO_THROW(read.verify_unread());
}

}  // namespace
}  // namespace xps
