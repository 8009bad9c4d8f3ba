/*
 * Checks that ReadWholeFile returns a file's bytes when they fit the limit, throws a JobError
 * naming the path and the reason when they don't, and gives up a blocked read once the cancel flag
 * is set. The fixture makes a scratch directory before each test and removes it afterwards. The
 * refusal cases share one parameterised body that looks for fragments of the error's text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <thread>

#include "pipeline/cancellation.h"
#include "pipeline/job_error.h"
#include "pipeline/whole_file.h"

using pipeline::ReadWholeFile;

namespace {

namespace fs = std::filesystem;

class WholeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time apart. Tests within one process
    // reuse the path, one after another.
    m_dir = fs::temp_directory_path() / ("fdf-whole-file-" + std::to_string(getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  /// The refusal's message, or "" when the file was read.
  static std::string Refusal(const fs::path& path, std::uint64_t limit, const std::atomic<int>* cancel = nullptr) {
    try {
      ReadWholeFile(path, {limit, "a print ticket"}, "the user's print ticket", "reading the user's print ticket", cancel);
    } catch (const pipeline::JobError& e) {
      return e.Detail();
    }
    return "";
  }

  fs::path m_dir;
};

}  // namespace

TEST_F(WholeFileTest, ReadsAFileUpToItsLimitWhole) {
  std::ofstream(m_dir / "t.xml") << std::string(4096, 'x');
  // The limit is inclusive: 4096 bytes pass under a limit of 4096, while the refusal cases use
  // 4097.
  EXPECT_EQ(ReadWholeFile(m_dir / "t.xml", {4096, "a print ticket"}, "the ticket", "step", nullptr), std::string(4096, 'x'));
}

struct RefusalCase {
  const char* name;
  const char* path;  // under the test's directory unless absolute
  const char* message;
};

class WholeFileRefusal : public WholeFileTest, public ::testing::WithParamInterface<RefusalCase> {};

// Without a bound, /dev/zero as a ticket grew the process by gigabytes in seconds.
TEST_P(WholeFileRefusal, NamesTheFileAndWhatIsWrongWithIt) {
  std::ofstream(m_dir / "big.xml") << std::string(4097, 'x');
  fs::create_directories(m_dir / "folder");
  std::string path = GetParam().path;
  // "big.xml" is placed under m_dir; "/dev/zero" stays as it is.
  if (path[0] != '/') path = (m_dir / path).string();
  std::string message = Refusal(path, 4096);
  EXPECT_NE(message.find(path), std::string::npos) << message;
  EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WholeFileRefusal,
    ::testing::Values(RefusalCase{"OverTheLimit", "big.xml", "holds more than 4 KiB, the limit for a print ticket"},
                      RefusalCase{"EndlessDevice", "/dev/zero", "holds more than 4 KiB, the limit for a print ticket"},
                      RefusalCase{"Directory", "folder", "is a directory"},
                      RefusalCase{"Missing", "missing.xml", "cannot open the user's print ticket"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WholeFileTest, ACancelEndsTheReadOfAFifoThatDeliversNothing) {
  const fs::path fifo = m_dir / "ticket.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Holding a write end keeps the reader from seeing end of file, and O_RDWR on a FIFO does not
  // wait for a peer on Linux.
  int writer = open(fifo.c_str(), O_RDWR);  // a writer that never writes
  ASSERT_GE(writer, 0);
  std::atomic<int> cancel{0};
  std::thread later([&] {
    // Gives the read time to start waiting, so that the cancel most likely arrives during it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel = SIGINT;
  });
  try {
    ReadWholeFile(fifo, {4096, "a print ticket"}, "the user's print ticket", "reading the user's print ticket", &cancel);
    ADD_FAILURE() << "read to an end that never came";
  } catch (const pipeline::JobError& e) {
    EXPECT_EQ(e.Hresult(), pipeline::kJobCancelled);
    EXPECT_EQ(e.Detail(), "the job was cancelled by SIGINT");
  }
  // The thread refers to the local cancel flag, and destroying a joinable std::thread would
  // terminate the program.
  later.join();
  close(writer);
}
