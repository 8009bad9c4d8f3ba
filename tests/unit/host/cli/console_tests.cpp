#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/console.h"

namespace {

/// What was written to the console, through a file in memory.
class Written {
 public:
  Written() : m_file(open_memstream(&m_buffer, &m_size)) {}
  ~Written() {
    std::fclose(m_file);
    std::free(m_buffer);
  }
  std::FILE* File() { return m_file; }
  std::string Text() {
    std::fflush(m_file);
    return std::string(m_buffer, m_size);
  }

 private:
  char* m_buffer = nullptr;
  size_t m_size = 0;
  std::FILE* m_file;
};

}  // namespace

// Explanations from filter threads ran on after the progress text, on its line.
TEST(Console, ALineNeverRunsIntoTheProgressLineWhichIsDrawnAgainBelowIt) {
  Written out;
  cli::Console console(out.File());
  console.Line("first");
  console.Progress("10 pages");
  console.Line("second");
  console.Progress("20 pages");
  console.ClearProgress();
  console.Line("third");
  EXPECT_EQ(out.Text(),
            "first\n"
            "\r10 pages\033[K"
            "\r\033[Ksecond\n\r10 pages\033[K"
            "\r20 pages\033[K"
            "\r\033[K"
            "third\n");
}

TEST(Console, LinesFromManyThreadsStayWholeBetweenProgressLines) {
  Written out;
  cli::Console console(out.File());
  console.Progress("progress");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&console, t] {
      for (int i = 0; i < 200; ++i) console.Line("line " + std::to_string(t) + " " + std::to_string(i));
    });
  for (int i = 0; i < 200; ++i) console.Progress("progress");
  for (auto& thread : threads) thread.join();
  const std::string text = out.Text();
  size_t lines = 0;
  for (size_t at = text.find("line "); at != std::string::npos; at = text.find("line ", at + 1)) {
    ++lines;
    ASSERT_GE(at, 4u);
    EXPECT_EQ(text.compare(at - 4, 4, "\r\033[K"), 0) << "a line began after other text: " << text.substr(at - 20, 40);
  }
  EXPECT_EQ(lines, 800u);
}

// The CUPS filter's decision lines went through a copy of the explain path of their own, to
// get a prefix of their own.
TEST(Console, AShapedConsoleWritesEveryLineInItsShape) {
  Written out;
  cli::Console console(out.File(), [](const std::string& line) { return "DEBUG: " + line; });
  console.Line("page 1");
  console.Line("page 2");
  EXPECT_EQ(out.Text(), "DEBUG: page 1\nDEBUG: page 2\n");
}
