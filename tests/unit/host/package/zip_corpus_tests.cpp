// The reference documents beside the project, read by our zip reader and by libzip, and
// copied by the package layer into archives that libzip, unzip and Python's zipfile check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "package/package_error.h"
#include "package/package_reader.h"
#include "package/package_writer.h"
#include "package_fixtures.h"
#include "zip_readings.h"

namespace xps {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(FDF_SOURCE_DIR) / ".." / "shared" / "corpus";

std::vector<fs::path> corpus_files() {
    std::vector<fs::path> files;
    std::error_code ec;
    if (!fs::is_directory(kCorpus, ec)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
        const auto ext = entry.path().extension();
        if (entry.is_regular_file() && (ext == ".xps" || ext == ".oxps")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool have(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

// Every entry we read is one libzip reads as the same bytes; an archive we refuse is one of the
// documents of rule violations, never a valid one.
TEST(ZipCorpus, EveryDocumentReadsAsLibzipReadsIt) {
    const auto files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << kCorpus;
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        const Reading ours = read_ours(file), theirs = read_libzip(file);
        if (ours.refusal) {
            EXPECT_NE(file.string().find("Violation"), std::string::npos) << "a valid document refused: " << *ours.refusal;
            continue;
        }
        EXPECT_EQ(theirs.refusal.value_or(""), "");
        EXPECT_TRUE(ours.parts == theirs.parts) << "the readers disagree on the entries' bytes";
    }
}

// What the package layer writes of each document it opens passes every other reader's check.
TEST(ZipCorpus, CopiesOfTheDocumentsPassLibzipUnzipAndZipfile) {
    const auto files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << kCorpus;
    const bool unzip = have("unzip"), python = have("python3");
    fixture::TempDir dir;
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        const fs::path out = dir / "out.xps";
        try {
            PackageReader reader(file);
            PackageWriter writer(out, WriterOptions{reader.flavor()});
            copy_unchanged(reader, writer);
            writer.commit();
        } catch (const PackageError&) {
            continue;  // refused: nothing written
        }
        const Reading theirs = read_libzip(out), ours = read_ours(out);
        EXPECT_EQ(theirs.refusal.value_or(""), "");
        EXPECT_TRUE(ours.parts == theirs.parts);
        if (unzip) {
            EXPECT_EQ(std::system(("unzip -tqq '" + out.string() + "' >/dev/null 2>&1").c_str()), 0) << "unzip -t";
        }
        if (python) {
            const std::string check = "python3 -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' '";
            EXPECT_EQ(std::system((check + out.string() + "'").c_str()), 0) << "zipfile";
        }
        fs::remove(out);
    }
}

}  // namespace
}  // namespace xps
