#include "package/zip_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <tuple>

#include "package/deflater.h"
#include "package/package_error.h"
#include "package/zip_reader.h"
#include "package_fixtures.h"

namespace xps {
namespace {

struct Written {
    std::string name;
    std::string data;
    bool deflate;
};

std::vector<Written> sample_entries() {
    std::mt19937 rng(3);
    std::vector<Written> out;
    std::size_t i = 0;
    for (std::size_t size : {0u, 1u, 100u, 4095u, 4096u, 4097u, 20000u, 70000u, 300u}) {
        std::string d(size, '\0');
        for (auto& c : d) c = static_cast<char>(rng() % 7 + 'a');  // compressible but not trivially
        out.push_back({"dir/e" + std::to_string(i), std::move(d), i % 2 == 0});
        ++i;
    }
    out.push_back({"Documents/1/Pages/caf\xC3\xA9.fpage", "<FixedPage/>", true});
    return out;
}

// spill: where the central records go beyond a few of them (nullptr: they stay in memory).
void write_archive(const std::filesystem::path& path, const std::vector<Written>& entries, bool zip64,
                   std::function<bool()> cancelled = {}, std::string* spill = nullptr) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    ZipWriter zip(fd, path.string(), std::move(cancelled), 4096);
    zip.force_zip64(zip64);
    if (spill)
        zip.spill_directory([spill](const char* data, std::size_t n) { spill->append(data, n); },
                            [spill](const ZipWriter::DirectorySink& sink) { sink(spill->data(), spill->size()); }, 100);
    Deflater deflater(DeflateLibrary::Zlib, 6);
    for (const auto& e : entries) {
        std::string stored = e.data;
        if (e.deflate) {
            stored.clear();
            deflater.reset();
            deflater.compress(e.data.data(), e.data.size(), true, stored);
        }
        zip.begin_entry(ZipEntryHeader{e.name, static_cast<std::uint16_t>(e.deflate ? 8 : 0), 0,
                                       zip_crc32(0, e.data.data(), e.data.size()), e.data.size(), stored.size(), 0, 33});
        zip.write(stored.data(), stored.size());
        zip.end_entry();
    }
    zip.finish();
}

// Entries stored and deflated, smaller and larger than the writer's buffer, with and without
// ZIP64 records, the central directory held or spilled: libzip (the reference) and our reader
// read the same names and bytes back.
class ZipWriterLayout : public testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(ZipWriterLayout, WritesWhatLibzipAndTheReaderReadBackIntact) {
    fixture::TempDir dir;
    const auto path = dir / "out.zip";
    const auto entries = sample_entries();
    std::string spilled;
    write_archive(path, entries, std::get<0>(GetParam()), {}, std::get<1>(GetParam()) ? &spilled : nullptr);
    EXPECT_EQ(spilled.empty(), !std::get<1>(GetParam())) << "spilled: " << spilled.size();
    ASSERT_EQ(fixture::entry_names(path).size(), entries.size());
    for (const auto& e : entries) EXPECT_EQ(fixture::read_entry(path, e.name), e.data) << e.name;
    ZipReader ours = ZipReader::open(path);
    ASSERT_EQ(ours.entries().size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(ours.entries()[i].name, entries[i].name);
        EXPECT_EQ(ours.entries()[i].size, entries[i].data.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Zip64, ZipWriterLayout, testing::Combine(testing::Bool(), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<bool, bool>>& info) {
                             return std::string(std::get<0>(info.param) ? "Zip64" : "Plain") +
                                    (std::get<1>(info.param) ? "DirectorySpilled" : "DirectoryHeld");
                         });

// The 16-bit entry count of the end record overflows: the ZIP64 end record must carry it.
TEST(ZipWriter, MoreEntriesThanTheEndRecordCountsGetAZip64EndRecord) {
    fixture::TempDir dir;
    const auto path = dir / "many.zip";
    std::vector<Written> entries;
    for (int i = 0; i < 70000; ++i) entries.push_back({"p" + std::to_string(i), i % 1000 == 0 ? "x" : "", false});
    write_archive(path, entries, false);
    auto zip = fixture::open_zip(path);
    EXPECT_EQ(zip_get_num_entries(zip.get(), 0), 70000);
    EXPECT_EQ(fixture::read_entry(path, "p69000"), "x");
    EXPECT_EQ(ZipReader::open(path).entries().size(), 70000u);
}

TEST(ZipWriter, ACancelStopsTheWritesWithAnError) {
    fixture::TempDir dir;
    const auto path = dir / "out.zip";
    int asked = 0;
    EXPECT_THROW(write_archive(path, sample_entries(), false, [&] { return ++asked > 2; }), PackageError);
    EXPECT_GT(asked, 2);
}

}  // namespace
}  // namespace xps
