// Hostile archives and concurrent use: what the reader must survive without crashing,
// hanging or delivering data it has not checked.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "package/package_error.h"
#include "package/package_reader.h"
#include "package_fixtures.h"

namespace xps {
namespace {

// Overwrites the declared uncompressed size of one entry in both its local and central headers.
void patch_declared_size(std::string& zip, const std::string& name, std::uint32_t size) {
    int patched = 0;
    for (const auto& [signature, name_offset, size_offset] :
         {std::tuple<std::string, std::size_t, std::size_t>{std::string("PK\x03\x04", 4), 30, 22},
          std::tuple<std::string, std::size_t, std::size_t>{std::string("PK\x01\x02", 4), 46, 24}}) {
        for (std::size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 4)) {
            if (zip.compare(at + name_offset, name.size(), name) != 0) continue;
            std::memcpy(zip.data() + at + size_offset, &size, 4);  // little-endian host
            ++patched;
        }
    }
    ASSERT_EQ(patched, 2);
}

TEST(HostileArchive, DataBeyondTheDeclaredSizeIsRefusedNotDelivered) {
    fixture::TempDir dir;
    auto entries = fixture::make_job({});
    const std::string big = fixture::page_markup(1, 1, 50000);
    for (auto& e : entries)
        if (e.name == fixture::page_name(1, 1)) e.data = big;
    fixture::write_zip(dir / "job.xps", entries);
    std::string bytes = fixture::file_bytes(dir / "job.xps");
    patch_declared_size(bytes, fixture::page_name(1, 1), 100);
    fixture::write_file(dir / "job.xps", bytes);

    PackageReader reader(dir / "job.xps");
    PartStream s = reader.open("/" + fixture::page_name(1, 1));
    EXPECT_EQ(s.size(), 100u);
    try {
        std::string got = s.read_all(1 << 20);
        FAIL() << "delivered " << got.size() << " bytes of an entry that lies about its size";
    } catch (const PackageError& e) {
        EXPECT_EQ(e.rule(), PackageRule::CorruptZip) << e.what();
    }
}

TEST(HostileArchive, EncryptedEntriesAreRefused) {
    fixture::TempDir dir;
    auto path = dir / "job.xps";
    fixture::write_zip(path, fixture::make_job({}));
    {
        int err = 0;
        fixture::ZipPtr zip(zip_open(path.c_str(), 0, &err));
        ASSERT_TRUE(zip);
        static const char secret[] = "secret data";
        zip_source_t* src = zip_source_buffer(zip.get(), secret, sizeof secret - 1, 0);
        zip_int64_t idx = zip_file_add(zip.get(), "Resources/secret.png", src, 0);
        ASSERT_GE(idx, 0);
        if (zip_file_set_encryption(zip.get(), static_cast<zip_uint64_t>(idx), ZIP_EM_AES_256, "pw") != 0)
            GTEST_SKIP() << "libzip built without encryption support";
        ASSERT_EQ(zip_close(zip.get()), 0);
        (void)zip.release();
    }
    try {
        PackageReader reader(path);
        FAIL() << "accepted";
    } catch (const PackageError& e) {
        EXPECT_EQ(e.rule(), PackageRule::EncryptedEntry) << e.what();
        EXPECT_EQ(e.part(), "/Resources/secret.png");
    }
}

TEST(Concurrency, StreamsOverOneArchiveReadFromSeveralThreads) {
    fixture::TempDir dir;
    fixture::write_zip(dir / "job.xps", fixture::make_job(fixture::JobLayout{Flavor::Xps, 2, 8}));
    PackageReader reader(dir / "job.xps");
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 25; ++round) {
                for (int d = 1; d <= 2; ++d) {
                    for (int p = 1; p <= 8; ++p) {
                        PartStream s = reader.open("/" + fixture::page_name(d, p));
                        std::string got;
                        char buf[7];
                        while (std::size_t n = s.read(buf, sizeof buf)) got.append(buf, n);
                        if (got != fixture::page_markup(d, p)) ++mismatches[t];
                    }
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace xps

namespace xps {
namespace {

// The stated limit of structural markup is the reader's own (64 MiB), not libxml2's 10 MB for
// one text node.
TEST(HostileArchive, StructuralMarkupWithATextOverTenMegabytesIsReadWithinTheLimit) {
    fixture::TempDir dir;
    auto entries = fixture::make_job({});
    for (auto& e : entries) {
        if (e.name != "FixedDocumentSequence.fdseq") continue;
        const std::size_t close = e.data.find("<DocumentReference");
        ASSERT_NE(close, std::string::npos);
        e.data.insert(close, std::string(11u << 20, 't'));
    }
    fixture::write_zip(dir / "job.xps", entries);
    PackageReader reader(dir / "job.xps");
    EXPECT_EQ(reader.sequence().documents.size(), 1u);
}

}  // namespace
}  // namespace xps
