#include "package/temp_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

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

std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

/// The name of a named fallback that a process made in dir and left there as kill -9 leaves it:
/// the process gone without removing it.
std::pair<std::string, pid_t> left_by_a_process_that_died(const std::filesystem::path& dir) {
    const auto before = names_in(dir);
    const pid_t child = ::fork();
    if (child == 0) {
        TempFile file = TempFile::create_named(dir);
        std::_Exit(0);  // no destructor runs, as under kill -9
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    for (const auto& name : names_in(dir))
        if (!before.count(name)) return {name, child};
    return {"", child};
}

// Where O_TMPFILE is missing (FUSE, NFS, SMB, vfat) a killed run leaves its named files; the
// next run removes those whose maker is gone, and nothing else.
TEST(TempFile, AFallbackLeftByADeadProcessIsRemovedByTheNextRunAndNoOtherFileIs) {
    fixture::TempDir dir;
    const auto [stale, maker] = left_by_a_process_that_died(dir.path());
    ASSERT_FALSE(stale.empty()) << "the child made no file";
    EXPECT_TRUE(stale.starts_with(".xps-")) << stale;
    EXPECT_NE(stale.find("-" + std::to_string(maker) + "-"), std::string::npos) << stale << ": the name does not say its maker";
    TempFile alive = TempFile::create_named(dir.path());  // this process's own: at work
    const std::string others[] = {".xps-AbCdEf", ".xps-00000000-1-abcdef", "out.xps", ".xps-notes"};
    for (const auto& name : others) fixture::write_file(dir / name, "someone else's");

    TempFile next = TempFile::create(dir.path());  // the next run's first file in the folder
    auto left = names_in(dir.path());
    EXPECT_FALSE(left.count(stale)) << "the dead process's file was left";
    EXPECT_TRUE(left.count(alive.path().filename().string())) << "a live process's file was removed";
    for (const auto& name : others) EXPECT_TRUE(left.count(name)) << name << " is not this tool's, or not stale";
    EXPECT_EQ(remove_stale_temporaries(dir.path()), 0u);
}

}  // namespace
}  // namespace xps
