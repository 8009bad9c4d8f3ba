// What the host does to OUTPUT and what it leaves behind: every kind of OUTPUT keeps its kind,
// a replaced file keeps its permissions, nothing is ever named beside it before the commit (so
// even kill -9 leaves nothing), and every cancelling signal cancels.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "host_harness.h"

using namespace harness;

namespace {

const std::vector<std::string> kTurn{"--input-bin", "Tray5"};

std::vector<std::string> JobArgs(const fs::path& in, const std::string& out) {
  std::vector<std::string> args = kTurn;
  args.push_back(in.string());
  args.push_back(out);
  return args;
}

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ExpectPackageOfPages(const fs::path& path, size_t pages) {
  auto entries = fixture::ReadZip(path);
  size_t found = 0;
  for (const auto& entry : entries) found += entry.first.ends_with(".fpage");
  EXPECT_EQ(found, pages) << path;
}

/// A job that runs for a second or so.
void WriteLongJob(const fs::path& path) {
  fixture::JobSpec spec;
  spec.documents = 4;
  spec.pagesPerDocument = 300;
  spec.extraPathsPerPage = 3000;
  fixture::WriteJob(path, spec);
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode;
}

}  // namespace

TEST(OutputKinds, ReplacingAFileKeepsItsPermissionBitsWhateverTheUmask) {
  Scratch scratch;
  fixture::WriteJob(scratch / "in.xps", {});
  for (mode_t mode : {0600, 0640, 0604, 0660}) {
    SCOPED_TRACE(mode);
    const fs::path out = scratch / "out.xps";
    { std::ofstream(out) << "previous"; }
    ASSERT_EQ(::chmod(out.c_str(), mode), 0);
    auto result = Host(JobArgs(scratch / "in.xps", out.string()));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ModeOf(out) & 07777, mode) << "the replaced file took the umask's mode";
    ExpectPackageOfPages(out, 2);
  }
}

TEST(OutputKinds, ASymbolicLinkIsFollowedAndItsTargetReplacedWhileTheLinkStays) {
  Scratch scratch;
  fixture::WriteJob(scratch / "in.xps", {});
  { std::ofstream(scratch / "real.xps") << "previous"; }
  fs::create_symlink("real.xps", scratch / "link.xps");
  fs::create_symlink(scratch / "new.xps", scratch / "dangling.xps");
  for (const char* name : {"link.xps", "dangling.xps"}) {
    auto result = Host(JobArgs(scratch / "in.xps", (scratch / name).string()));
    ASSERT_EQ(result.exitCode, 0) << name << ": " << result.err;
    EXPECT_TRUE(fs::is_symlink(scratch / name)) << name << " was replaced by a file";
  }
  ExpectPackageOfPages(scratch / "real.xps", 2);
  ExpectPackageOfPages(scratch / "new.xps", 2);
}

TEST(OutputKinds, AFifoIsWrittenThroughAndStaysAFifo) {
  Scratch scratch;
  fixture::WriteJob(scratch / "in.xps", {});
  const fs::path fifo = scratch / "out.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A second writer held open while the host runs lets the reader open the FIFO at once and
  // see its end only when both are done, whatever the host does with the name.
  const int keeper = ::open(fifo.c_str(), O_RDWR);
  ASSERT_GE(keeper, 0);
  std::string received;
  std::thread reader([&] { received = Bytes(fifo); });
  auto result = Host(JobArgs(scratch / "in.xps", fifo.string()));
  ::close(keeper);
  reader.join();
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(S_ISFIFO(ModeOf(fifo))) << "the FIFO was replaced by a file";
  { std::ofstream(scratch / "received.xps", std::ios::binary) << received; }
  ExpectPackageOfPages(scratch / "received.xps", 2);
  EXPECT_EQ(scratch.FilesExcept({"in.xps", "out.fifo", "received.xps"}), std::vector<std::string>{});
}

TEST(OutputKinds, ACharacterDeviceIsWrittenThroughAndStaysADevice) {
  Scratch scratch;
  fixture::WriteJob(scratch / "in.xps", {});
  // A private node of the null device: a host that replaced devices must not take the
  // machine's /dev/null with it.
  const fs::path null = scratch / "null";
  if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "cannot make a device node here";
  const int probe = ::open(null.c_str(), O_WRONLY);
  if (probe < 0) GTEST_SKIP() << "device nodes cannot be opened on this file system";
  ::close(probe);
  auto result = Host(JobArgs(scratch / "in.xps", null.string()));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(S_ISCHR(ModeOf(null))) << "the device was replaced by a file";
}

TEST(OutputKinds, DashWritesThePackageToStandardOutput) {
  Scratch scratch;
  fixture::WriteJob(scratch / "in.xps", {});
  auto result = Host(JobArgs(scratch / "in.xps", "-"));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  { std::ofstream(scratch / "stdout.xps", std::ios::binary) << result.out; }
  ExpectPackageOfPages(scratch / "stdout.xps", 2);
  EXPECT_FALSE(fs::exists(scratch / "-"));
}

TEST(OutputKinds, ADirectoryAnEmptyNameOrATrailingSlashIsAUsageErrorBeforeAnyWork) {
  Scratch scratch;
  fs::create_directories(scratch / "dir");
  // The INPUT does not exist: a job that started would fail with exit 1 instead.
  const fs::path missing = scratch / "missing.xps";
  for (const std::string& output : {(scratch / "dir").string(), (scratch / "dir").string() + "/", std::string(),
                                    (scratch / "new").string() + "/"}) {
    SCOPED_TRACE("OUTPUT '" + output + "'");
    auto result = Host({missing.string(), output});
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_EQ(result.err.rfind("xpsfilterpipe: OUTPUT ", 0), 0u) << result.err;
  }
  EXPECT_EQ(scratch.FilesExcept({"dir"}), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_empty(scratch / "dir"));
}

TEST(OutputKinds, AnOutputNameAsLongAsTheFileSystemAllowsIsWrittenAndReplaced) {
  Scratch scratch;
  fixture::WriteJob(scratch / "in.xps", {});
  for (size_t length : {248u, 255u}) {
    const std::string name = std::string(length - 4, 'n') + ".xps";
    for (int round = 0; round < 2; ++round) {  // a new name, then replacing it
      auto result = Host(JobArgs(scratch / "in.xps", (scratch / name).string()));
      EXPECT_EQ(result.exitCode, 0) << length << ": " << result.err;
    }
    ExpectPackageOfPages(scratch / name, 2);
  }
}

TEST(LeftBehind, KillDashNineMidJobLeavesNoFileBesideTheOutputNorInTheTemporaryDirectory) {
  Scratch scratch;
  WriteLongJob(scratch / "in.xps");
  fs::create_directories(scratch / "tmp");
  const std::string tmpdir = "TMPDIR=" + (scratch / "tmp").string();
  auto result = tool::Run({"/usr/bin/env", tmpdir, kHost.string(), "--input-bin", "Tray5", (scratch / "in.xps").string(),
                           (scratch / "out.xps").string()},
                          std::chrono::minutes(2), [&](pid_t pid) {
                            WaitUntilOpen(pid, scratch / "in.xps");
                            std::this_thread::sleep_for(std::chrono::milliseconds(300));
                            kill(pid, SIGKILL);
                          });
  EXPECT_EQ(result.signal, SIGKILL) << "the job ended before it was killed";
  EXPECT_EQ(scratch.FilesExcept({"in.xps", "tmp"}), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_empty(scratch / "tmp")) << "a spool file was left in TMPDIR";
}

namespace {

struct SignalCase {
  const char* name;
  int signal;
};

class CancellingSignal : public testing::TestWithParam<SignalCase> {};

}  // namespace

TEST_P(CancellingSignal, CancelsTheJobLeavingTheOldOutputAsItWas) {
  Scratch scratch;
  WriteLongJob(scratch / "in.xps");
  { std::ofstream(scratch / "out.xps") << "previous"; }
  auto result = tool::Run({kHost.string(), "--input-bin", "Tray5", (scratch / "in.xps").string(), (scratch / "out.xps").string()},
                          std::chrono::minutes(2), [&](pid_t pid) {
                            WaitUntilOpen(pid, scratch / "in.xps");
                            std::this_thread::sleep_for(std::chrono::milliseconds(150));
                            kill(pid, GetParam().signal);
                          });
  EXPECT_EQ(result.signal, 0) << "the host died of the signal instead of cancelling";
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.err.find(std::string("cancelled by ") + GetParam().name), std::string::npos) << result.err;
  EXPECT_EQ(Bytes(scratch / "out.xps"), "previous");
  EXPECT_EQ(scratch.FilesExcept({"in.xps", "out.xps"}), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, CancellingSignal,
                         testing::Values(SignalCase{"SIGHUP", SIGHUP}, SignalCase{"SIGPIPE", SIGPIPE},
                                         SignalCase{"SIGQUIT", SIGQUIT}, SignalCase{"SIGINT", SIGINT},
                                         SignalCase{"SIGTERM", SIGTERM}),
                         [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

class SecondSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(SecondSignal, EndsAJobWhoseFilterHangsAtOnce) {
  const int signal = GetParam().signal;
  Scratch scratch;
  fixture::WriteJob(scratch / "in.xps", {});
  {
    std::ofstream(scratch / "hang.xml")
        << "<?xml version=\"1.0\"?><Filters><Filter dll=\"PassThroughFilter.so\" "
           "clsid=\"{CB6AF842-9E61-476E-8486-858BE3E35A30}\" name=\"hangs\">"
           "<Input guid=\"{b8cf8530-5562-47c4-ab67-b1f69ecf961e}\"/><Output guid=\"{4368d8a2-4181-4a9f-b295-3d9a38bb9ba0}\"/>"
           "</Filter></Filters>";
  }
  // No core file of a SIGQUIT: the shell that sets the limit becomes the host.
  auto result = tool::Run({"/bin/sh", "-c", "ulimit -c 0 && exec \"$@\"", "sh", kHost.string(), "--pipeline",
                           (scratch / "hang.xml").string(), "--modules", kModules.string(),
                           (scratch / "in.xps").string(), (scratch / "out.xps").string()},
                          std::chrono::seconds(30), [&](pid_t pid) {
                            WaitUntilOpen(pid, scratch / "in.xps");
                            std::this_thread::sleep_for(std::chrono::milliseconds(200));
                            kill(pid, signal);
                            std::this_thread::sleep_for(std::chrono::milliseconds(500));
                            kill(pid, signal);
                          });
  EXPECT_FALSE(result.timedOut) << "a second " << GetParam().name << " did not end the process";
  // Dying of the signal is the second one's doing: the first ends a job with exit 1.
  EXPECT_EQ(result.signal, signal) << result.err;
  EXPECT_EQ(scratch.FilesExcept({"in.xps", "hang.xml"}), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, SecondSignal,
                         testing::Values(SignalCase{"SIGINT", SIGINT}, SignalCase{"SIGTERM", SIGTERM},
                                         SignalCase{"SIGHUP", SIGHUP}, SignalCase{"SIGQUIT", SIGQUIT}),
                         [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

namespace {

/// The host run by a shell script that sets up its descriptors: $H the host, $IN the job, the
/// working directory the scratch directory.
tool::Result HostInShell(const Scratch& scratch, const std::string& script) {
  return tool::Run({"/bin/sh", "-c", "cd \"$0\" && H=\"$1\" IN=in.xps && " + script, scratch.Dir().string(), kHost.string()});
}

}  // namespace

// The names of a descriptor are that descriptor: replacing the file behind it loses what the
// shell appended before, and a deleted file's name gains a " (deleted)".
TEST(OutputKinds, ADescriptorsNameIsWrittenThroughTheDescriptorWhereItStands) {
  struct Case {
    const char* name;
    const char* script;  // leaves the package's bytes on standard output, after what it says
  };
  const Case cases[] = {
      {"/dev/stdout appended to", "printf previous > log && \"$H\" -q $IN /dev/stdout >> log && cat log"},
      {"/dev/fd/N of a deleted file", "exec 7<>x && rm x && \"$H\" -q $IN /dev/fd/7 && printf previous && cat /dev/fd/7"},
      {"/proc/self/fd/N of a deleted file", "exec 7<>x && rm x && \"$H\" -q $IN /proc/self/fd/7 && printf previous && cat /dev/fd/7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    fixture::WriteJob(scratch / "in.xps", {});
    auto result = HostInShell(scratch, c.script);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_TRUE(result.out.starts_with("previous")) << "what was there before was lost";
    { std::ofstream(scratch / "got.xps", std::ios::binary) << result.out.substr(8); }
    ExpectPackageOfPages(scratch / "got.xps", 2);
    EXPECT_EQ(scratch.FilesExcept({"in.xps", "log", "got.xps"}), std::vector<std::string>{});
  }
}

TEST(OutputKinds, ADescriptorThatIsClosedOrOnlyReadIsAUsageErrorBeforeAnyWork) {
  struct Case {
    const char* name;
    const char* script;
    const char* said;
  };
  const Case cases[] = {
      // Descriptor 1 closed at the start is opened on /dev/null: the package must not vanish there.
      {"- on a closed standard output", "cat $IN | \"$H\" - - >&-", "OUTPUT - is descriptor 1, which was closed"},
      {"/dev/stdout closed", "\"$H\" $IN /dev/stdout >&-", "OUTPUT /dev/stdout is descriptor 1, which was closed"},
      {"/dev/fd/N not open", "\"$H\" $IN /dev/fd/9", "names descriptor 9, which is not open"},
      {"/dev/fd/N only read", "exec 7<in.xps && \"$H\" $IN /dev/fd/7", "names descriptor 7, which is open only for reading"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    fixture::WriteJob(scratch / "in.xps", {});
    auto result = HostInShell(scratch, c.script);
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    EXPECT_EQ(scratch.FilesExcept({"in.xps"}), std::vector<std::string>{});
  }
}

// A closed standard input or error is no reason to fail, but no file of the job may take its
// number either.
TEST(OutputKinds, ClosedStandardInputAndErrorLeaveTheJobAsItWas) {
  for (const char* script : {"\"$H\" -q $IN out.xps <&-", "\"$H\" -q $IN out.xps 2>&-"}) {
    SCOPED_TRACE(script);
    Scratch scratch;
    fixture::WriteJob(scratch / "in.xps", {});
    auto result = HostInShell(scratch, script);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    ExpectPackageOfPages(scratch / "out.xps", 2);
  }
}

TEST(OutputKinds, AReadOnlyOutputIsRefusedUnlessForced) {
  Scratch scratch;
  fixture::WriteJob(scratch / "in.xps", {});
  for (mode_t mode : {0444, 0400, 0500}) {
    SCOPED_TRACE(mode);
    const fs::path out = scratch / "out.xps";
    fs::remove(out);
    { std::ofstream(out) << "previous"; }
    ASSERT_EQ(::chmod(out.c_str(), mode), 0);
    auto refused = Host(JobArgs(scratch / "in.xps", out.string()));
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_NE(refused.err.find("is read-only"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_EQ(Bytes(out), "previous");
    std::vector<std::string> forced = {"--force"};
    for (const auto& arg : JobArgs(scratch / "in.xps", out.string())) forced.push_back(arg);
    auto result = Host(forced);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ExpectPackageOfPages(out, 2);
    EXPECT_EQ(ModeOf(out) & 07777, mode) << "the replaced file lost its mode";
  }
}

// Root writing into a shared folder must not be led by another user's link to a file of its
// choosing, whatever fs.protected_symlinks says.
TEST(OutputKinds, ASymbolicLinkInAStickyWorldWritableFolderIsFollowedOnlyWhenItsOwnerMayLead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files as other users";
  constexpr uid_t kOther = 65534;
  struct Case {
    const char* name;
    mode_t folderMode;
    uid_t folderOwner;
    uid_t linkOwner;
    bool followed;
  };
  const Case cases[] = {
      {"another user's link in a sticky folder", 01777, 0, kOther, false},
      {"the caller's link in a sticky folder", 01777, kOther, 0, true},
      {"the folder owner's link in a sticky folder", 01777, kOther, kOther, true},
      {"another user's link in a folder without the sticky bit", 0777, 0, kOther, true},
      {"another user's link in a sticky folder others cannot write", 01755, 0, kOther, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    fixture::WriteJob(scratch / "in.xps", {});
    { std::ofstream(scratch / "victim") << "previous"; }
    const fs::path shared = scratch / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, 0), 0);
    ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
    fs::create_symlink(scratch / "victim", shared / "out.xps");
    ASSERT_EQ(::lchown((shared / "out.xps").c_str(), c.linkOwner, 0), 0);
    for (const char* output : {"shared/out.xps", "shared/../shared/out.xps"}) {
      auto result = Host(JobArgs(scratch / "in.xps", (scratch / output).string()));
      if (c.followed) {
        EXPECT_EQ(result.exitCode, 0) << output << ": " << result.err;
        ExpectPackageOfPages(scratch / "victim", 2);
      } else {
        EXPECT_EQ(result.exitCode, 2) << output << ": " << result.err;
        EXPECT_NE(result.err.find("is not followed"), std::string::npos) << result.err;
        EXPECT_EQ(Bytes(scratch / "victim"), "previous");
      }
      EXPECT_TRUE(fs::is_symlink(shared / "out.xps"));
    }
    if (!c.followed) {  // the --trace FILE is emptied by name as OUTPUT is replaced
      auto traced = Host({"--trace", "0x1:" + (shared / "out.xps").string(), (scratch / "in.xps").string(),
                          (scratch / "other.xps").string()});
      EXPECT_EQ(traced.exitCode, 1) << traced.err;
      EXPECT_NE(traced.err.find("is not followed"), std::string::npos) << traced.err;
      EXPECT_EQ(Bytes(scratch / "victim"), "previous");
    }
  }
}

TEST(Messages, AVanishedReaderIsSaidAsSuchNotAsACancelByTheUser) {
  Scratch scratch;
  WriteLongJob(scratch / "in.xps");
  auto result = HostInShell(scratch, "{ \"$H\" -q $IN - 2>&1 >&3 | cat >&2; } 3>&1 | head -c 1 >/dev/null");
  EXPECT_NE(result.err.find("the reader of the output went away"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("canceled by the user"), std::string::npos) << result.err;
}

TEST(Messages, AFileSizeLimitIsAFailureSayingSoNotADeathBySignal) {
  Scratch scratch;
  fixture::WriteJob(scratch / "in.xps", {});
  auto result = HostInShell(scratch, "ulimit -f 2 && exec \"$H\" $IN out.xps");
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  ExpectOneFailureLine(result);
  EXPECT_NE(result.err.find("File too large"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(scratch / "out.xps"));
}

TEST(Messages, ATraceFileThatCannotBeWrittenWholeIsAWarningAndExitStatusThree) {
  Scratch scratch;
  fixture::WriteJob(scratch / "in.xps", {});
  auto result = Host({"--trace", "0xf:/dev/full", (scratch / "in.xps").string(), (scratch / "out.xps").string()});
  EXPECT_EQ(result.exitCode, 3) << result.err;
  EXPECT_NE(result.err.find("warning: the --trace file /dev/full was not written whole (No space left on device)"),
            std::string::npos)
      << result.err;
  ExpectPackageOfPages(scratch / "out.xps", 2);
}

// What stands in the way is said: a folder the user may not write, a file in a shared folder
// that is another user's, a folder that is not there, an INPUT the user may not read; never a
// disk that failed.
TEST(Messages, AFileTheUserMayNotWriteOrReadIsAccessDeniedAndAMissingFolderAPathNotFound) {
  const std::string setpriv = Which("setpriv");
  if (::geteuid() != 0 || setpriv.empty()) GTEST_SKIP() << "needs root and setpriv to run the host as another user";
  struct Case {
    const char* name;
    const char* input;
    const char* output;
    const char* said;
  };
  const Case cases[] = {
      {"a folder others may not write", "in.xps", "closed/out.xps", "0x80070005 Access is denied."},
      {"another user's file in a sticky folder", "in.xps", "shared/theirs.xps", "0x80070005 Access is denied."},
      {"a missing folder", "in.xps", "missing/out.xps", "0x80070003 The system cannot find the path specified."},
      {"an INPUT others may not read", "secret.xps", "shared/new.xps", "0x80070005 Access is denied."},
  };
  Scratch scratch;
  fixture::WriteJob(scratch / "in.xps", {});
  fixture::WriteJob(scratch / "secret.xps", {});
  ASSERT_EQ(::chmod((scratch / "secret.xps").c_str(), 0600), 0);
  ASSERT_EQ(::chmod(scratch.Dir().c_str(), 0755), 0);
  fs::create_directory(scratch / "closed");
  fs::create_directory(scratch / "shared");
  ASSERT_EQ(::chmod((scratch / "shared").c_str(), 01777), 0);
  { std::ofstream(scratch / "shared" / "theirs.xps") << "previous"; }
  ASSERT_EQ(::chmod((scratch / "shared" / "theirs.xps").c_str(), 0666), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = tool::Run({setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", kHost.string(),
                             (scratch / c.input).string(), (scratch / c.output).string()});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    ExpectOneFailureLine(result);
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
  }
  EXPECT_EQ(Bytes(scratch / "shared" / "theirs.xps"), "previous");
}
