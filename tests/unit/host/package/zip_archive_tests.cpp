/*
 * Writes archives through a small output buffer and reads them back, checking names, order and
 * contents. Data reaches the target path only through close; an archive dropped without it must
 * leave the previous file as it was.
 */
#include "package/zip_archive.h"

#include <gtest/gtest.h>

#include <random>

#include "package/package_error.h"
#include "package_fixtures.h"

namespace xps {
namespace {

// Entries smaller and larger than the output buffer, stored and deflated, so that header
// rewrites land both inside the buffer and on what was already written.
TEST(BufferedArchiveOutput, WritesWhatLibzipReadsBackIntact) {
    fixture::TempDir dir;
    auto path = dir / "out.zip";
    // The fixed seed gives the same bytes on every run.
    std::mt19937 rng(3);
    std::vector<std::string> data;
    // The sizes straddle the 4096-byte buffer by one byte each way, and include an empty entry and
    // a small one after the largest.
    for (std::size_t size : {0u, 1u, 100u, 4095u, 4096u, 4097u, 20000u, 70000u, 300u}) {
        std::string d(size, '\0');
        for (auto& c : d) c = static_cast<char>(rng() % 7 + 'a');  // compressible but not trivially
        data.push_back(std::move(d));
    }
    {
        ZipArchive zip = ZipArchive::create_buffered(path, 4096);
        for (std::size_t i = 0; i < data.size(); ++i) {
            // The last argument, 0, leaves the bytes owned by the caller. libzip reads them at
            // close, so data is declared outside this block.
            ZipSourcePtr src(zip_source_buffer(zip.get(), data[i].data(), data[i].size(), 0));
            zip_int64_t idx = zip_file_add(zip.get(), ("e" + std::to_string(i)).c_str(), src.get(), 0);
            // A successful add hands the source to the archive, hence the release below; on
            // failure src still frees it.
            ASSERT_GE(idx, 0);
            (void)src.release();
            zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(idx), i % 2 ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 1);
        }
        zip.close();
    }
    ZipArchive back = ZipArchive::open_read(path);
    auto entries = back.entries();
    ASSERT_EQ(entries.size(), data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        EXPECT_EQ(entries[i].name, "e" + std::to_string(i));
        EXPECT_EQ(fixture::read_entry(path, entries[i].name), data[i]) << entries[i].name;
    }
}

TEST(BufferedArchiveOutput, DiscardedArchiveWritesNothing) {
    fixture::TempDir dir;
    auto path = dir / "out.zip";
    fixture::write_file(path, "before");
    {
        ZipArchive zip = ZipArchive::create_buffered(path);
        static const char text[] = "x";
        ZipSourcePtr src(zip_source_buffer(zip.get(), text, 1, 0));
        ASSERT_GE(zip_file_add(zip.get(), "x", src.get(), 0), 0);
        (void)src.release();
    }
    EXPECT_EQ(fixture::file_bytes(path), "before");
}

}  // namespace
}  // namespace xps
