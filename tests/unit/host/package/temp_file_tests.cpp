#include "package/temp_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "package/package_error.h"
#include "package_fixtures.h"

namespace xps {
namespace {

std::size_t files_in(const std::filesystem::path& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
}

void write_text(const TempFile& file, const std::string& text) {
    ASSERT_EQ(::pwrite(file.fd(), text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
}

// Both forms, unnamed and the named fallback: invisible or removed whatever happens, and
// given the target's name only by link_as, replacing what was there.
TEST(TempFile, NamedOnlyByLinkAsWhichCreatesOrReplacesTheTarget) {
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named fallback" : "unnamed");
        fixture::TempDir dir;
        for (bool existing : {false, true}) {
            if (existing) fixture::write_file(dir / "out.xps", "previous");
            TempFile file = named ? TempFile::create_named(dir.path()) : TempFile::create(dir.path());
            EXPECT_EQ(file.named(), named);
            EXPECT_EQ(files_in(dir.path()), (existing ? 1u : 0u) + (named ? 1u : 0u));
            write_text(file, "package");
            file.link_as(dir / "out.xps");
            EXPECT_EQ(fixture::file_bytes(dir / "out.xps"), "package");
            EXPECT_EQ(files_in(dir.path()), 1u) << "a temporary name was left beside the target";
        }
    }
}

TEST(TempFile, AnAbandonedFileLeavesNothingAndTheSignalPathRemovesNamedOnes) {
    fixture::TempDir dir;
    {
        TempFile unnamed = TempFile::create(dir.path());
        TempFile named = TempFile::create_named(dir.path());
        write_text(named, "x");
        EXPECT_EQ(files_in(dir.path()), 1u);
    }
    EXPECT_EQ(files_in(dir.path()), 0u);
    TempFile named = TempFile::create_named(dir.path());
    EXPECT_EQ(files_in(dir.path()), 1u);
    remove_named_temporaries();  // what a signal handler calls before the process dies
    EXPECT_EQ(files_in(dir.path()), 0u);
}

// The name it is given may be as long as the file system allows: no longer temporary name is
// made from it.
TEST(TempFile, LinksToANameOfTheLongestLength) {
    fixture::TempDir dir;
    const auto target = dir / std::string(255, 'n');
    for (int round = 0; round < 2; ++round) {
        TempFile file = TempFile::create(dir.path());
        write_text(file, "round " + std::to_string(round));
        file.link_as(target);
    }
    EXPECT_EQ(fixture::file_bytes(target), "round 1");
    EXPECT_EQ(files_in(dir.path()), 1u);
}

TEST(TempFile, AMissingDirectoryIsAnIoError) {
    fixture::TempDir dir;
    try {
        TempFile file = TempFile::create(dir / "missing");
        ADD_FAILURE() << "made a file in a missing directory";
    } catch (const PackageError& e) {
        EXPECT_EQ(e.rule(), PackageRule::Io);
    }
}

}  // namespace
}  // namespace xps
