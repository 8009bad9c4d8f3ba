// The filter's own files: nothing of the job is seen beside it or left after it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "cups/job_files.h"
#include "pipeline/job_error.h"
#include "cups_support.h"

using namespace cupsfilter;

namespace {

/// Puts a file descriptor in place of stdin or stdout while it lives.
class Redirect {
 public:
  // m_saved is a second descriptor for what target was, so the destructor can put it back. The fd
  // passed in stays the caller's, who closes it.
  Redirect(int target, int fd) : m_target(target), m_saved(dup(target)) {
    // What stdio still buffers must go out before the switch, or test output printed earlier would
    // end up in the test's file or pipe.
    std::fflush(stdout);
    dup2(fd, target);
  }
  ~Redirect() {
    std::fflush(stdout);
    dup2(m_saved, m_target);
    close(m_saved);
  }

 private:
  int m_target;
  int m_saved;
};

/// TMPDIR set to the directory while it lives.
class TmpDirIs {
 public:
  explicit TmpDirIs(const std::filesystem::path& dir) {
    // The text is copied because the pointer from getenv may no longer hold once setenv changes
    // the variable.
    if (const char* old = std::getenv("TMPDIR")) m_old = old;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TmpDirIs() {
    if (m_old.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", m_old.c_str(), 1);
  }

 private:
  std::string m_old;
};

}  // namespace

TEST(JobFiles, ThePrivateDirectoryIsInTmpdirClosedToOthersAndGoesWithItsContent) {
  cupstest::TempDir tmp;
  TmpDirIs env(tmp.Path());
  std::filesystem::path made;
  {
    // The inner scope ends the directory's life before the checks below, with a file still in it.
    PrivateDirectory directory;
    made = directory.Path();
    EXPECT_EQ(made.parent_path(), tmp.Path());
    struct stat info {};
    ASSERT_EQ(stat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    std::ofstream(made / "job.xps") << "partial";
  }
  EXPECT_FALSE(std::filesystem::exists(made));
  EXPECT_TRUE(tmp.Entries().empty());
}

TEST(JobFiles, AJobFromStandardInputIsKeptInAFileWithoutAName) {
  cupstest::TempDir dir;
  std::string job(300000, 'x');
  // Marks at steps of 997 let a lost or misplaced block show up: index 0 gets 'a', index 997 gets
  // 'j' (997 % 26 = 9).
  for (size_t i = 0; i < job.size(); i += 997) job[i] = static_cast<char>('a' + i % 26);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // 300000 bytes are more than a Linux pipe holds by default (64 KiB), so the writing needs its
  // own thread while SpooledInput reads. Closing the end afterwards is what tells the reader that
  // the job is complete.
  std::thread writer([&] {
    for (size_t done = 0; done < job.size();) done += static_cast<size_t>(write(fds[1], job.data() + done, job.size() - done));
    close(fds[1]);
  });
  std::atomic<int> cancel{0};
  {
    Redirect in(STDIN_FILENO, fds[0]);
    SpooledInput spooled(dir.Path(), cancel);
    writer.join();
    close(fds[0]);
    EXPECT_TRUE(spooled.Complete());
    // gtest evaluates the message only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(dir.Entries().empty()) << "the spooled job has a name: " << dir.Entries().front();
    EXPECT_EQ(cupstest::ReadFile(spooled.Path()), job);
  }
}

TEST(JobFiles, TheFinishedJobGoesToStandardOutputAndLeavesNoFile) {
  cupstest::TempDir dir;
  std::ofstream(dir / "job.xps") << "the finished package";
  std::atomic<int> cancel{0};
  int out = open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(out, 0);
  {
    Redirect redirect(STDOUT_FILENO, out);
    EXPECT_TRUE(CopyToStandardOutput(dir / "job.xps", cancel));
  }
  close(out);
  EXPECT_EQ(cupstest::ReadFile(dir / "stdout"), "the finished package");
  // job.xps is gone: the copy also removes its source.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"stdout"});
}

TEST(JobFiles, ACancelledJobWritesNothingToStandardOutputAndLeavesNoFile) {
  cupstest::TempDir dir;
  std::ofstream(dir / "job.xps") << "the finished package";
  // The flag holds the signal's number, as if SIGTERM had come before the copy began.
  std::atomic<int> cancel{SIGTERM};
  int out = open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(out, 0);
  {
    Redirect redirect(STDOUT_FILENO, out);
    EXPECT_FALSE(CopyToStandardOutput(dir / "job.xps", cancel));
  }
  close(out);
  EXPECT_EQ(cupstest::ReadFile(dir / "stdout"), "");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"stdout"});
}

TEST(JobFiles, AClosedOutputIsAFailureNotASilentEnd) {
  cupstest::TempDir dir;
  std::ofstream(dir / "job.xps") << std::string(1 << 20, 'p');
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  // With the reading end closed a write raises SIGPIPE, which would end the test program. Ignored,
  // it leaves the write to fail with EPIPE, which has to arrive here as a JobError.
  auto previous = signal(SIGPIPE, SIG_IGN);
  std::atomic<int> cancel{0};
  {
    Redirect redirect(STDOUT_FILENO, fds[1]);
    EXPECT_THROW(CopyToStandardOutput(dir / "job.xps", cancel), pipeline::JobError);
  }
  signal(SIGPIPE, previous);
  close(fds[1]);
  EXPECT_TRUE(dir.Entries().empty());
}
