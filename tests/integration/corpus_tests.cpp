// Every reference document beside the project either comes through with an output the
// renderers read or is refused with a clear message; none crashes, hangs or leaves output.
#include <gtest/gtest.h>

#include <algorithm>

#include "host_harness.h"

using namespace harness;

namespace {

// Gathers the packages below the corpus directory and runs the host on each with two input bins.
// The exit code decides which checks follow: 1 must come with one failure line and no file left, 0
// with an output of as many pages as the input. A missing directory gives an empty list, which
// skips the test.
const fs::path kCorpus = fs::path(FDF_SOURCE_DIR) / ".." / "shared" / "corpus";

std::vector<fs::path> CorpusFiles() {
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(kCorpus, ec)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
    auto ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".xps" || ext == ".oxps")) files.push_back(entry.path());
  }
  // The order of a directory walk is unspecified; sorting makes runs comparable.
  std::sort(files.begin(), files.end());
  return files;
}

int MutoolPageCount(const fs::path& job, const fs::path& dir) {
  try {
    return static_cast<int>(RenderWithMutool(job, dir).size());
  } catch (const std::exception&) {
    // Kept apart from 0, a document that rendered without pages.
    return -1;
  }
}

}  // namespace

TEST(Corpus, EveryDocumentComesThroughOrIsRefusedCleanly) {
  auto files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << kCorpus;
  for (const auto& file : files) {
    for (const char* bin : {"Tray5", "AutoSelect"}) {
      SCOPED_TRACE(file.string() + " --input-bin " + bin);
      // A fresh directory for each run, so whatever is found in it afterwards was left by this
      // run.
      Scratch scratch;
      fs::path out = scratch / ("out" + file.extension().string());
      auto result = Host({"-q", "--input-bin", bin, file.string(), out.string()}, std::chrono::seconds(120));
      ASSERT_FALSE(result.timedOut) << "hung";
      ASSERT_EQ(result.signal, 0) << "crashed: " << result.err;
      ASSERT_TRUE(result.exitCode == 0 || result.exitCode == 1) << result.exitCode << ": " << result.err;
      if (result.exitCode == 1) {
        ExpectOneFailureLine(result);
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(scratch.FilesExcept({}), std::vector<std::string>{});
        continue;
      }
      EXPECT_TRUE(result.err.empty()) << result.err;
      // A correct output: readable wherever the input is, with as many pages.
      int inputPages = MutoolPageCount(file, scratch.Dir() / "in");
      int outputPages = MutoolPageCount(out, scratch.Dir() / "out");
      // An input that mutool cannot render (-1) sets no page count for the output to match.
      if (inputPages > 0) {
        EXPECT_EQ(outputPages, inputPages);
      }
      EXPECT_EQ(scratch.FilesExcept({out.filename().string(), "in", "out"}), std::vector<std::string>{});
    }
  }
}
