#include "package/part_spool.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <random>

#include "package/package_reader.h"
#include "package/package_writer.h"
#include "package/zip_reader.h"
#include "package/zip_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include "package_fixtures.h"

namespace xps {
namespace {

std::vector<std::string> sample_parts() {
    std::mt19937 rng(5);
    std::vector<std::string> data;
    for (std::size_t size : {0u, 1u, 100u, 4096u, 70000u, 300000u, 3000000u, 7u}) {
        std::string d(size, '\0');
        for (auto& c : d) c = static_cast<char>(rng() % 7 + 'a');  // compressible but not trivially
        data.push_back(std::move(d));
    }
    return data;
}

/// The parts deflated through a spool into an archive, and one part deflated by libzip.
std::filesystem::path spooled_archive(const fixture::TempDir& dir, DeflateLibrary library, int level,
                                      const std::vector<std::string>& data) {
    auto path = dir / ((library == DeflateLibrary::Isal ? "isal" : "zlib") + std::to_string(level) + ".zip");
    auto spool = std::make_shared<PartSpool>(dir.path(), library, level);
    std::vector<PartSpool::Part> parts;
    for (const auto& d : data) {
        PartSpool::Part part;
        auto deflater = spool->take_deflater();
        std::string deflated;
        deflater->compress(d.data(), d.size(), true, deflated);
        spool->give_back(std::move(deflater));
        spool->append(part, deflated.data(), deflated.size());
        part.size = d.size();
        part.crc = zip_crc32(0, d.data(), d.size());
        parts.push_back(part);
    }
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    {
        ZipWriter zip(fd, path.string(), {}, 4096);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const std::string name = "e" + std::to_string(i);
            zip.begin_entry(ZipEntryHeader{name, 8, 0, parts[i].crc, parts[i].size, parts[i].compressed, 0, 33});
            spool->copy(parts[i], [&](const char* bytes, std::size_t n) { zip.write(bytes, n); });
            zip.end_entry();
        }
        zip.finish();
    }
    ::close(fd);
    // libzip's own deflate of the same bytes at that level, in an archive of its own.
    fixture::ZipPtr theirs(zip_open((path.string() + ".libzip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, nullptr));
    zip_source_t* src = zip_source_buffer(theirs.get(), data[5].data(), data[5].size(), 0);
    zip_int64_t idx = zip_file_add(theirs.get(), "libzip", src, 0);
    EXPECT_GE(idx, 0);
    zip_set_file_compression(theirs.get(), static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(level));
    EXPECT_EQ(zip_close(theirs.get()), 0);
    (void)theirs.release();
    return path;
}

// Parts deflated into the spool by either library, at both ends of the level range, read back
// through libzip (which checks each CRC) as stored; zlib's within a few bytes of libzip's own
// deflate at that level, ISA-L's no larger than zlib's at its fastest.
TEST(PartSpool, PartsReadBackIntactWithTheirCrcFromEitherLibraryAtEitherLevel) {
    fixture::TempDir dir;
    const auto data = sample_parts();
    std::uint64_t zlib_fastest = 0;
    for (DeflateLibrary library : {DeflateLibrary::Zlib, DeflateLibrary::Isal}) {
        for (int level : {1, 9}) {
            SCOPED_TRACE((library == DeflateLibrary::Isal ? "ISA-L level " : "zlib level ") + std::to_string(level));
            auto path = spooled_archive(dir, library, level, data);
            ZipReader back = ZipReader::open(path);
            auto entries = back.entries();
            ASSERT_EQ(entries.size(), data.size());
            const zip_stat_t libzip = fixture::stat_entry(path.string() + ".libzip", "libzip");
            for (std::size_t i = 0; i < data.size(); ++i) {
                EXPECT_EQ(entries[i].method, ZIP_CM_DEFLATE) << i;
                EXPECT_EQ(entries[i].size, data[i].size()) << i;
                EXPECT_EQ(entries[i].crc, crc32_z(0, reinterpret_cast<const Bytef*>(data[i].data()), data[i].size())) << i;
                EXPECT_EQ(fixture::read_entry(path, entries[i].name), data[i]) << i;
            }
            if (library == DeflateLibrary::Zlib) {
                EXPECT_NEAR(static_cast<double>(entries[5].compressed_size), static_cast<double>(libzip.comp_size),
                            static_cast<double>(libzip.comp_size) * 0.02);
                if (level == 1) zlib_fastest = entries[6].compressed_size;
            } else if (level == 1) {
                EXPECT_LE(entries[6].compressed_size, zlib_fastest) << "ISA-L's fastest is larger than zlib's";
            }
        }
    }
}

// A part written in pieces reads back as the same bytes as one written whole.
TEST(PartSpool, APartWrittenInPiecesEqualsItsWholeBytes) {
    fixture::TempDir dir;
    const auto data = sample_parts();
    for (DeflateLibrary library : {DeflateLibrary::Zlib, DeflateLibrary::Isal}) {
        PackageWriter writer(dir / "out.xps", WriterOptions{Flavor::Xps, 1, library});
        writer.set_sequence({});
        writer.add_document({"/D.fdoc"});
        writer.add_page({"/P.fpage", PartSource::from_bytes("<FixedPage/>")});
        for (std::size_t i = 0; i < data.size(); ++i) {
            PartOutput out = writer.new_part_output();
            for (std::size_t at = 0; at < data[i].size(); at += 4099) out.write(data[i].substr(at, 4099));
            writer.add_part(NewPart{"/x" + std::to_string(i) + ".bin", "application/octet-stream", out.finish()});
        }
        writer.commit();
        PackageReader back(dir / "out.xps");
        for (std::size_t i = 0; i < data.size(); ++i)
            EXPECT_EQ(back.read_part("/x" + std::to_string(i) + ".bin", 1 << 24), data[i]) << i;
    }
}

}  // namespace
}  // namespace xps
