/*
 * Checks that input which can be read only once is spooled to a file that can be opened by path,
 * without leaving a name in the temporary directory. A thread feeds a pipe while the spool drains
 * it, and the fixture points TMPDIR at its own directory so that anything left there belongs to
 * the spool. The size limit is checked with an input three times as large.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "pipeline/input_spool.h"
#include "pipeline/job_error.h"

namespace {

namespace fs = std::filesystem;

/// A pipe whose writer sends bytes, then closes; read once only, as standard input is.
class Pipe {
 public:
  // A pipe holds only a limited amount, so writing 300000 bytes on the test's own thread would
  // block before the spool began to read.
  explicit Pipe(std::string bytes) {
    EXPECT_EQ(pipe(m_fds), 0);
    m_writer = std::thread([this, bytes = std::move(bytes)] {
      for (size_t done = 0; done < bytes.size();) {
        ssize_t n = write(m_fds[1], bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      // The reader sees the end of input only once the write end is closed.
      close(m_fds[1]);
    });
  }
  ~Pipe() {
    // This has to come before the join, which could otherwise wait forever on a full pipe.
    close(m_fds[0]);  // a writer still writing gets EPIPE (ignored below) and ends
    m_writer.join();
  }
  int ReadEnd() const { return m_fds[0]; }

 private:
  int m_fds[2] = {-1, -1};
  std::thread m_writer;
};

class SpooledInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    // Worked out before TMPDIR is changed, so the directory is made under the original location.
    m_dir = fs::temp_directory_path() / ("fdf-spool-" + std::to_string(getpid()));
    fs::create_directories(m_dir);
    const char* old = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR are both kept as an empty string, and TearDown unsets the
    // variable for either.
    m_oldTmp = old ? old : "";
    setenv("TMPDIR", m_dir.c_str(), 1);
  }
  void TearDown() override {
    if (m_oldTmp.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", m_oldTmp.c_str(), 1);
    fs::remove_all(m_dir);
  }
  fs::path m_dir;
  std::string m_oldTmp;
};

}  // namespace

TEST_F(SpooledInputTest, ThePipesBytesOpenAsAFileThatHasNoNameInTheTemporaryDirectory) {
  std::string bytes(300000, 'x');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  Pipe pipe(bytes);
  pipeline::SpooledInput spool(pipe.ReadEnd(), "standard input", 1 << 20, nullptr);
  EXPECT_EQ(spool.Size(), bytes.size());
  std::ifstream in(spool.Path(), std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), bytes);
  EXPECT_TRUE(fs::is_empty(m_dir)) << "the spool has a name";
}

// Without a bound, an endless standard input would fill the temporary directory's disk.
TEST_F(SpooledInputTest, AnInputPastTheSpoolLimitIsRefusedNamingTheLimit) {
  Pipe pipe(std::string(3 << 20, '\0'));
  try {
    pipeline::SpooledInput spool(pipe.ReadEnd(), "standard input", 1 << 20, nullptr);
    FAIL() << "spooled past the limit";
  } catch (const pipeline::JobError& e) {
    EXPECT_EQ(e.Hresult(), HRESULT_FROM_WIN32(ERROR_DISK_QUOTA_EXCEEDED));
    EXPECT_NE(e.Detail().find("standard input holds more than 1 MiB, the limit for the job's temporary files (--max-spooled)"),
              std::string::npos)
        << e.Detail();
  }
  EXPECT_TRUE(fs::is_empty(m_dir));
}
