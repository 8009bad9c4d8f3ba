#include "package/zip_archive.h"

#include <gtest/gtest.h>

#include <zlib.h>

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
    std::mt19937 rng(3);
    std::vector<std::string> data;
    for (std::size_t size : {0u, 1u, 100u, 4095u, 4096u, 4097u, 20000u, 70000u, 300u}) {
        std::string d(size, '\0');
        for (auto& c : d) c = static_cast<char>(rng() % 7 + 'a');  // compressible but not trivially
        data.push_back(std::move(d));
    }
    {
        ZipArchive zip = ZipArchive::create_buffered(path, 4096);
        for (std::size_t i = 0; i < data.size(); ++i) {
            ZipSourcePtr src(zip_source_buffer(zip.get(), data[i].data(), data[i].size(), 0));
            zip_int64_t idx = zip_file_add(zip.get(), ("e" + std::to_string(i)).c_str(), src.get(), 0);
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

// Parts deflated by the writer's own stream, one after another and at both ends of the level
// range, read back through libzip (which checks each CRC) beside a part libzip deflated.
TEST(MemoryDeflater, EntriesReadBackIntactWithTheirCrcAndDeflatedAtTheirLevel) {
    fixture::TempDir dir;
    std::mt19937 rng(5);
    std::vector<std::string> data;
    for (std::size_t size : {0u, 1u, 100u, 4096u, 70000u, 300000u, 7u}) {
        std::string d(size, '\0');
        for (auto& c : d) c = static_cast<char>(rng() % 7 + 'a');
        data.push_back(std::move(d));
    }
    for (int level : {1, 9}) {
        auto path = dir / ("level" + std::to_string(level) + ".zip");
        {
            MemoryDeflater deflater(level);
            ZipArchive zip = ZipArchive::create_buffered(path, 4096);
            for (std::size_t i = 0; i < data.size(); ++i) {
                ZipSourcePtr src(deflater.source(zip.get(), data[i].data(), data[i].size()));
                ASSERT_TRUE(src);
                ASSERT_GE(zip_file_add(zip.get(), ("e" + std::to_string(i)).c_str(), src.get(), 0), 0);
                (void)src.release();
            }
            ZipSourcePtr theirs(zip_source_buffer(zip.get(), data[5].data(), data[5].size(), 0));
            zip_int64_t idx = zip_file_add(zip.get(), "libzip", theirs.get(), 0);
            ASSERT_GE(idx, 0);
            (void)theirs.release();
            zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(level));
            zip.close();
        }
        ZipArchive back = ZipArchive::open_read(path);
        auto entries = back.entries();
        ASSERT_EQ(entries.size(), data.size() + 1);
        for (std::size_t i = 0; i < data.size(); ++i) {
            EXPECT_EQ(entries[i].method, ZIP_CM_DEFLATE) << i;
            EXPECT_EQ(entries[i].size, data[i].size()) << i;
            EXPECT_EQ(entries[i].crc, crc32_z(0, reinterpret_cast<const Bytef*>(data[i].data()), data[i].size())) << i;
            EXPECT_EQ(fixture::read_entry(path, entries[i].name), data[i]) << i;
        }
        // Deflated at the level asked for: within a few bytes of libzip's own deflate.
        EXPECT_NEAR(static_cast<double>(entries[5].compressed_size), static_cast<double>(entries.back().compressed_size),
                    entries.back().compressed_size * 0.02);
    }
}

// The same ticket on every page: repeated small parts take the deflated form of the first,
// while a part that differs in one byte, or is longer, is deflated on its own.
TEST(MemoryDeflater, RepeatedSmallPartsReadBackIntactBesideOnesThatDifferSlightly) {
    fixture::TempDir dir;
    auto path = dir / "out.zip";
    const std::string ticket(900, 't');
    std::string changed = ticket;
    changed[450] = 'u';
    const std::vector<std::string> parts{ticket, changed, ticket, ticket + "t", ticket, std::string(5000, 't'),
                                         std::string(5000, 't')};
    {
        MemoryDeflater deflater(1);
        ZipArchive zip = ZipArchive::create_buffered(path);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            ZipSourcePtr src(deflater.source(zip.get(), parts[i].data(), parts[i].size()));
            ASSERT_GE(zip_file_add(zip.get(), ("p" + std::to_string(i)).c_str(), src.get(), 0), 0);
            (void)src.release();
        }
        zip.close();
    }
    ZipArchive back = ZipArchive::open_read(path);
    auto entries = back.entries();
    ASSERT_EQ(entries.size(), parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(fixture::read_entry(path, entries[i].name), parts[i]) << i;
    EXPECT_EQ(entries[2].compressed_size, entries[0].compressed_size);
    EXPECT_EQ(entries[4].crc, entries[0].crc);
    EXPECT_NE(entries[1].crc, entries[0].crc);
}

TEST(MemoryDeflater, ADiscardedArchiveFreesEntriesNeverRead) {
    fixture::TempDir dir;
    auto path = dir / "out.zip";
    fixture::write_file(path, "before");
    static const char text[] = "some text";
    MemoryDeflater deflater(1);
    {
        ZipArchive zip = ZipArchive::create_buffered(path);
        for (int i = 0; i < 3; ++i) {
            ZipSourcePtr src(deflater.source(zip.get(), text, sizeof text - 1));
            ASSERT_GE(zip_file_add(zip.get(), ("x" + std::to_string(i)).c_str(), src.get(), 0), 0);
            (void)src.release();
        }
    }
    EXPECT_EQ(fixture::file_bytes(path), "before");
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
