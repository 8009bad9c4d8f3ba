// The filter program as CUPS runs it: its arguments, standard input and output, its lines on
// standard error, its exit status, SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "cups_support.h"
#include "run_tool.h"
#include "xps_fixture.h"

using namespace cupstest;

namespace {

/// The filter run as CUPS runs it: TMPDIR and PPD in its environment.
tool::Result RunFilter(const TempDir& tmp, const std::vector<std::string>& args, const std::string& ppd = kPpdSource.string(),
                       const std::function<void(pid_t)>& whileRunning = {}) {
  std::vector<std::string> argv{"/usr/bin/env", "TMPDIR=" + tmp.Path().string(), "PPD=" + ppd, kFilter.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return tool::Run(argv, std::chrono::minutes(1), whileRunning);
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& line : LinesOf(text))
    if (line.starts_with(prefix)) found.push_back(line);
  return found;
}

/// The filter run as CUPS runs a filter that is not the first: the job on standard input from
/// stdinPath (a FIFO, for a job still arriving), the result to stdoutPath when one is given.
tool::Result RunFilterOnStandardInput(const TempDir& tmp, const fs::path& stdinPath, const std::vector<std::string>& args,
                                      const std::function<void(pid_t)>& whileRunning = {}, const fs::path& stdoutPath = {}) {
  std::vector<std::string> argv{"/bin/sh", "-c",
                                stdoutPath.empty() ? "exec \"$@\" < \"$0\"" : "out=$1; shift; exec \"$@\" < \"$0\" > \"$out\"",
                                stdinPath.string()};
  if (!stdoutPath.empty()) argv.push_back(stdoutPath.string());
  for (const std::string& arg : {std::string("/usr/bin/env"), "TMPDIR=" + tmp.Path().string(), "PPD=" + kPpdSource.string(),
                                 kFilter.string()})
    argv.push_back(arg);
  argv.insert(argv.end(), args.begin(), args.end());
  return tool::Run(argv, std::chrono::seconds(30), whileRunning);
}

class FilterProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture::JobSpec spec;
    spec.pagesPerDocument = 2;
    fixture::WriteJob(m_work / "job.xps", spec);
  }
  std::string Job() const { return (m_work / "job.xps").string(); }
  std::string Output(const tool::Result& result) {
    auto path = m_work / "out.xps";
    std::ofstream(path, std::ios::binary) << result.out;
    return TurnedOrNot(path);
  }
  TempDir m_work;
  TempDir m_tmp;  // the filter's TMPDIR: empty after every run
};

}  // namespace

TEST_F(FilterProgram, AJobFromAFileComesOutTurnedWithPageAccountingAndADecisionPerPage) {
  auto result = RunFilter(m_tmp, {"7", "alice", "title", "1", "media-source=tray-5 feed-orientation=long-edge-first", Job()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Output(result), "turned");
  EXPECT_EQ(LinesStartingWith(result.err, "PAGE:"), std::vector<std::string>{"PAGE: total 2"});
  auto decisions = LinesStartingWith(result.err, "DEBUG: page ");
  ASSERT_EQ(decisions.size(), 2u) << result.err;
  EXPECT_NE(decisions[0].find("PageInputBin=Tray5"), std::string::npos) << decisions[0];
  EXPECT_NE(decisions[0].find("-> turned by rule 1"), std::string::npos) << decisions[0];
  EXPECT_TRUE(LinesStartingWith(result.err, "ERROR:").empty()) << result.err;
  EXPECT_TRUE(m_tmp.Entries().empty());
}

TEST_F(FilterProgram, AJobFromStandardInputIsTheSameJobAsFromAFile) {
  auto result = RunFilterOnStandardInput(m_tmp, Job(), {"7", "alice", "title", "1", "InputSlot=Tray5"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Output(result), "turned");
  EXPECT_TRUE(m_tmp.Entries().empty());
}

TEST_F(FilterProgram, AJobArrivingThroughAPipeIsKeptInTmpdirInAFileNoOneCanOpenByName) {
  auto fifo = m_work / "stdin";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Not inherited by the filter, which would then wait for its own writing end.
  int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string job = ReadFile(Job());
  std::vector<std::string> held, named;
  auto result = RunFilterOnStandardInput(m_tmp, fifo, {"7", "u", "t", "1", "media-source=tray-5"}, [&](pid_t pid) {
    // The filter waits for the rest of the job with what came so far in TMPDIR.
    EXPECT_EQ(write(writer, job.data(), job.size() / 2), static_cast<ssize_t>(job.size() / 2));
    if (WaitUntilHoldsFileIn(pid, m_tmp.Path())) {
      held = FilesHeldIn(pid, m_tmp.Path());
      named = m_tmp.Entries();
    }
    const size_t rest = job.size() - job.size() / 2;
    EXPECT_EQ(write(writer, job.data() + job.size() / 2, rest), static_cast<ssize_t>(rest));
    close(writer);
  });
  ASSERT_FALSE(held.empty()) << "the filter kept nothing in TMPDIR while the job arrived";
  for (const auto& file : held) EXPECT_TRUE(file.ends_with(" (deleted)")) << file << " has a name";
  EXPECT_EQ(named, std::vector<std::string>{});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Output(result), "turned");
  EXPECT_TRUE(m_tmp.Entries().empty());
}

TEST_F(FilterProgram, AnOutputThatCannotTakeTheJobIsOneErrorLineAndExitOneNotASilentEnd) {
  // More than a pipe holds, so that the output fails whenever its reader goes.
  fixture::JobSpec spec;
  spec.pagesPerDocument = 40;
  spec.extraPathsPerPage = 200;
  fixture::WriteJob(m_work / "big.xps", spec);
  auto fifo = m_work / "stdout";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    fs::path output;
    std::function<void(pid_t)> whileRunning;
    const char* error;
  };
  const Case cases[] = {
      {"a full disk", "/dev/full", {}, "No space left on device"},
      // SIGPIPE would end the filter without a word.
      {"a reader that went away", fifo, [&](pid_t) { close(open(fifo.c_str(), O_RDONLY)); }, "Broken pipe"},
  };
  for (const auto& c : cases) {
    auto result = RunFilterOnStandardInput(m_tmp, m_work / "big.xps", {"7", "u", "t", "1", "media-source=tray-5"}, c.whileRunning,
                                           c.output);
    EXPECT_EQ(result.exitCode, 1) << c.name << ": " << result.err;
    auto errors = LinesStartingWith(result.err, "ERROR:");
    ASSERT_EQ(errors.size(), 1u) << c.name << ": " << result.err;
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << c.name << ": " << errors[0];
    EXPECT_TRUE(LinesStartingWith(result.err, "PAGE:").empty()) << c.name;
    EXPECT_TRUE(m_tmp.Entries().empty()) << c.name;
  }
}

// The decision lines went through a copy of xpsfilterpipe's explanations that said nothing when
// the job's own ticket overruled the queue.
TEST_F(FilterProgram, TheDecisionLinesSayWhenTheJobsOwnTicketDecidedInsteadOfTheJobsAttributes) {
  fixture::JobSpec own;
  own.jobTicket = fixture::Ticket({{"psk:PageInputBin", "psk:Manual"}});
  fixture::WriteJob(m_work / "own-ticket.xps", own);
  auto result = RunFilter(m_tmp, {"7", "u", "t", "1", "media-source=tray-5", (m_work / "own-ticket.xps").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Output(result), "not turned");
  auto decisions = LinesStartingWith(result.err, "DEBUG: page ");
  ASSERT_EQ(decisions.size(), 2u) << result.err;
  for (const auto& line : decisions) {
    EXPECT_NE(line.find("PageInputBin=Manual"), std::string::npos) << line;
    EXPECT_NE(line.find("; PageInputBin from the job's own ticket "), std::string::npos) << line;
    EXPECT_NE(line.find(", not from media-source=tray-5"), std::string::npos) << line;
  }
}

TEST_F(FilterProgram, WithoutARuleThatHoldsEveryPageComesThroughAsItWas) {
  auto result = RunFilter(m_tmp, {"7", "alice", "title", "1", "media-source=tray-5 feed-orientation=short-edge-first", Job()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Output(result), "not turned");
}

TEST_F(FilterProgram, AFailingJobSaysOneErrorLineWritesNothingAndExitsOne) {
  std::ofstream(m_work / "not-a-package.xps") << "this is no zip";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string ppd;
    const char* error;
  };
  const Case cases[] = {
      {"unknown IPP value", {"7", "u", "t", "1", "feed-orientation=sideways", Job()}, kPpdSource.string(),
       "ERROR: feed-orientation \"sideways\" is not known"},
      {"PPD option the queue lacks", {"7", "u", "t", "1", "InputSlot=Tray9", Job()}, kPpdSource.string(),
       "ERROR: InputSlot \"Tray9\" is not a choice of the queue's PPD"},
      {"no package", {"7", "u", "t", "1", "", (m_work / "not-a-package.xps").string()}, kPpdSource.string(),
       "ERROR: reading the input package failed: 0x8007000D"},
      {"missing job file", {"7", "u", "t", "1", "", (m_work / "missing.xps").string()}, kPpdSource.string(),
       "ERROR: reading the input package failed"},
      {"missing PPD", {"7", "u", "t", "1", "", Job()}, (m_work / "missing.ppd").string(), "ERROR: the queue's PPD file"},
      {"bad copies", {"7", "u", "t", "many", "", Job()}, kPpdSource.string(), "ERROR: copies \"many\""},
      // A job file that is there but no regular file is not "cannot find the file".
      {"folder as the job file", {"7", "u", "t", "1", "", m_work.Path().string()}, kPpdSource.string(),
       "ERROR: reading the input package failed: 0x80070150"},
      {"/dev/null as the job file", {"7", "u", "t", "1", "", "/dev/null"}, kPpdSource.string(),
       "ERROR: reading the input package failed: 0x8007000D The data is invalid.: /dev/null: not a zip archive"},
      {"long option value", {"7", "u", "t", "1", "feed-orientation=" + std::string(120 * 1024, 'x'), Job()}, kPpdSource.string(),
       "ERROR: feed-orientation \"xxxxxxxx"},
  };
  for (const auto& c : cases) {
    auto result = RunFilter(m_tmp, c.args, c.ppd);
    EXPECT_EQ(result.exitCode, 1) << c.name << ": " << result.err;
    EXPECT_TRUE(result.out.empty()) << c.name;
    auto errors = LinesStartingWith(result.err, "ERROR:");
    ASSERT_EQ(errors.size(), 1u) << c.name << ": " << result.err;
    EXPECT_TRUE(errors[0].starts_with(c.error)) << c.name << ": " << errors[0].substr(0, 300);
    EXPECT_LT(errors[0].size(), 400u) << c.name << ": a value was echoed whole";
    EXPECT_TRUE(LinesStartingWith(result.err, "PAGE:").empty()) << c.name;
    EXPECT_TRUE(m_tmp.Entries().empty()) << c.name;
  }
}

TEST_F(FilterProgram, TheWrongNumberOfArgumentsIsAUsageLineAndExitOne) {
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"1", "u", "t", "1"}, {"1", "u", "t", "1", "", "a", "b"}}) {
    auto result = RunFilter(m_tmp, args);
    EXPECT_EQ(result.exitCode, 1) << args.size();
    EXPECT_NE(result.err.find("Usage: "), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty());
  }
}

TEST_F(FilterProgram, SigtermWhileTheJobIsStillArrivingEndsTheFilterAtOnceLeavingNothing) {
  // Standard input stays open and empty: the filter waits for the job until the signal. CUPS
  // sends SIGTERM; SIGINT (a filter run by hand) is taken the same way.
  auto fifo = m_work / "stdin";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (int signal : {SIGTERM, SIGINT}) {
    int keepOpen = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(keepOpen, 0);
    bool started = false;
    auto result = RunFilterOnStandardInput(m_tmp, fifo, {"7", "u", "t", "1", ""}, [&](pid_t pid) {
      started = WaitUntilHoldsFileIn(pid, m_tmp.Path());
      kill(pid, signal);
    });
    close(keepOpen);
    ASSERT_TRUE(started) << signal;
    EXPECT_FALSE(result.timedOut) << "the filter went on after signal " << signal;
    EXPECT_EQ(result.exitCode, 1) << signal << ": " << result.err;
    EXPECT_TRUE(result.out.empty()) << signal;
    EXPECT_TRUE(LinesStartingWith(result.err, "ERROR:").empty()) << result.err;
    EXPECT_EQ(m_tmp.Entries(), std::vector<std::string>{}) << signal;
  }
}

TEST_F(FilterProgram, SigtermWhilePagesAreTurnedStopsTheJobAndWritesNothing) {
  fixture::JobSpec spec;
  spec.pagesPerDocument = 400;
  spec.extraPathsPerPage = 2000;
  fixture::WriteJob(m_work / "big.xps", spec);
  bool started = false;
  auto result = RunFilter(m_tmp, {"7", "u", "t", "1", "media-source=tray-5", (m_work / "big.xps").string()}, kPpdSource.string(),
                          [&](pid_t pid) {
                            started = WaitUntilHoldsFileIn(pid, m_tmp.Path());
                            kill(pid, SIGTERM);
                          });
  ASSERT_TRUE(started);
  EXPECT_FALSE(result.timedOut) << "the filter went on after SIGTERM";
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_TRUE(result.out.empty());
  EXPECT_TRUE(LinesStartingWith(result.err, "PAGE:").empty()) << result.err;
  EXPECT_EQ(m_tmp.Entries(), std::vector<std::string>{});
}

TEST_F(FilterProgram, AJobFileThatIsAFifoIsReadAsStandardInputIs) {
  const fs::path fifo = m_work / "job.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    std::ifstream in(Job(), std::ios::binary);
    std::ofstream(fifo, std::ios::binary) << in.rdbuf();
  });
  auto result = RunFilter(m_tmp, {"7", "u", "t", "1", "media-source=tray-5", fifo.string()});
  writer.join();
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Output(result), "turned");
  EXPECT_TRUE(m_tmp.Entries().empty());
}

// A closed descriptor 1 would be taken by the first file the filter opens, and the job written
// into it.
TEST_F(FilterProgram, AClosedStandardOutputIsAnErrorLineNotAJobWrittenElsewhere) {
  auto result = tool::Run({"/bin/sh", "-c", "exec \"$@\" >&-", "sh", "/usr/bin/env", "TMPDIR=" + m_tmp.Path().string(),
                           "PPD=" + kPpdSource.string(), kFilter.string(), "7", "u", "t", "1", "media-source=tray-5", Job()});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_EQ(LinesStartingWith(result.err, "ERROR:"), std::vector<std::string>{"ERROR: standard output, where the job is written, is closed"});
  EXPECT_TRUE(LinesStartingWith(result.err, "PAGE:").empty()) << result.err;
}
