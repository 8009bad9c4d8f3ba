// The filter installed as a print server operator installs it, run by CUPS: cupsfilter with the
// installed PPD, and a scheduler of the test's own with queues that print to files.
#include <gtest/gtest.h>

#include <cups/ipp.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "cups_support.h"
#include "run_tool.h"
#include "scheduler.h"
#include "xps_fixture.h"

using namespace cupstest;
using namespace std::chrono_literals;

namespace {

/// The tree installed from the build, the jobs, and the scheduler: made once for all tests.
struct World {
  // Members are destroyed in reverse order, so the scheduler goes before the directory it works
  // in. Keep root ahead of scheduler.
  std::unique_ptr<TempDir> root;
  fs::path prefix;
  std::unique_ptr<Scheduler> scheduler;
  std::string skip;     // why the tests cannot run here
  std::string failure;  // why the set-up failed
  fs::path job, openXpsJob, ownTicketJob, bigJob, notAPackage;
};

// Set by CupsEnvironment::SetUp and deleted in TearDown. The helpers below read it without a
// check, so they may be called only between the two.
World* g_world = nullptr;

// Gives the first tool that cannot be run, or an empty string when they are all there.
std::string MissingTool() {
  for (const char* tool : {"/usr/sbin/cupsd", "/usr/sbin/cupsfilter", "/usr/sbin/lpadmin", "/usr/bin/lp", "/usr/bin/cancel",
                           "/usr/bin/lpstat", "/usr/bin/cupstestppd"})
    if (access(tool, X_OK) != 0) return tool;
  return {};
}

// Builds the World step by step: checks, installation, jobs, changed PPD, scheduler, queues. A
// step that cannot go on leaves its reason in skip or failure and returns, and REQUIRE_WORLD then
// reports it in the tests, which would otherwise use members that were not set.
class CupsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Made ahead of the checks, because the tests read skip even when nothing else could be built.
    g_world = new World;
    World& w = *g_world;
    if (geteuid() != 0) {
      w.skip = "CUPS runs filters only as root installs them: run as root";
      return;
    }
    if (auto missing = MissingTool(); !missing.empty()) {
      w.skip = missing + " is not installed (scripts/install-deps.sh installs cups and cups-client)";
      return;
    }
    w.root = std::make_unique<TempDir>();
    w.prefix = w.root->Path() / "usr";
    // Installing with CMake's own command tests the install rules too, as the tests use nothing
    // but what lands under this prefix.
    auto installed = tool::Run({FDF_CMAKE_COMMAND, "--install", FDF_BUILD_DIR, "--prefix", w.prefix.string()}, 2min);
    if (installed.exitCode != 0) {
      w.failure = "cmake --install failed: " + installed.out + installed.err;
      return;
    }
    fs::create_directories(w.root->Path() / "jobs");
    fixture::JobSpec spec;
    w.job = w.root->Path() / "jobs" / "job.xps";
    fixture::WriteJob(w.job, spec);
    // The same job a second time, differing in nothing but the OpenXPS form.
    spec.openXps = true;
    w.openXpsJob = w.root->Path() / "jobs" / "job.oxps";
    fixture::WriteJob(w.openXpsJob, spec);
    // A fresh spec, so that openXps set above does not carry over.
    fixture::JobSpec own;
    own.jobTicket = fixture::Ticket({{"psk:PageInputBin", "psk:Manual"}});
    w.ownTicketJob = w.root->Path() / "jobs" / "own-ticket.xps";
    fixture::WriteJob(w.ownTicketJob, own);
    fixture::JobSpec big;
    // 1500 pages with 2000 extra paths each make 3000000 paths, so the filter is still at work
    // when the test for cancelling gets to it.
    big.pagesPerDocument = 1500;
    big.extraPathsPerPage = 2000;
    w.bigJob = w.root->Path() / "jobs" / "big.xps";
    fixture::WriteJob(w.bigJob, big);
    w.notAPackage = w.root->Path() / "jobs" / "broken.xps";
    std::ofstream(w.notAPackage) << "not a zip";

    // The same printer on the Delvan A platform: the PPD's example line taken in.
    std::string ppd = ReadFile(InstalledPpd());
    // "*%" starts a comment in a PPD, so cutting it off puts the property in force, with the rest
    // of the line kept. The installed PPD must hold this text: otherwise find gives npos and
    // replace throws std::out_of_range.
    const std::string example = "*% *xpsDriverProperty VP_Platform";
    ppd.replace(ppd.find(example), example.size(), "*xpsDriverProperty VP_Platform");
    std::ofstream(w.root->Path() / "delvan.ppd") << ppd;

    w.scheduler = std::make_unique<Scheduler>(w.root->Path() / "cups", w.prefix);
    // Queues can be added only to a scheduler that came up, so its failure is looked at before the
    // first AddQueue.
    if (!w.scheduler->Failure().empty()) {
      w.failure = w.scheduler->Failure();
      return;
    }
    w.scheduler->AddQueue("xps", InstalledPpd());
    w.scheduler->AddQueue("delvan", w.root->Path() / "delvan.ppd");
    // Read once more, to take in what went wrong while the queues were added.
    w.failure = w.scheduler->Failure();
  }

  void TearDown() override {
    // Ends the scheduler and then removes the directory, in the order set by World's members.
    delete g_world;
    g_world = nullptr;
  }

  static fs::path InstalledPpd() { return g_world->prefix / "share/ppd/xpsfeeddirection.ppd"; }
};

// Registered during static initialisation, before the tests run. gtest owns the environment from
// here on, so it must not be deleted.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new CupsEnvironment);

// A macro because GTEST_SKIP and ASSERT_EQ return from the function they stand in; in a helper
// function they would leave the test running. It has to come first in a test, before g_world's
// other members are used.
#define REQUIRE_WORLD()                                       \
  do {                                                        \
    if (!g_world->skip.empty()) GTEST_SKIP() << g_world->skip; \
    ASSERT_EQ(g_world->failure, "");                          \
  } while (false)

fs::path InstalledFilter() { return g_world->prefix / "lib/cups/filter/xpsfeeddirection"; }

/// The job through the queue: what came out ("turned", "not turned", "no output", ...).
struct Printed {
  // Stays as default-constructed when the job was refused, in which case output holds the reason.
  JobOutcome outcome;
  std::string output;
};

Printed Print(const std::string& queue, std::vector<std::string> options, const fs::path& job,
              const std::string& format = "application/vnd.ms-xpsdocument") {
  Scheduler& s = *g_world->scheduler;
  std::error_code ec;
  // Removes what an earlier job left, so that its output cannot pass for this one's. It is no
  // error if there is no file, hence the ec that nobody reads.
  fs::remove(s.DeviceFile(queue), ec);
  // Tells the scheduler the type outright, so that it does not have to be found from the file.
  options.insert(options.begin(), "document-format=" + format);
  std::string why;
  int id = s.Submit(queue, options, job, &why);
  Printed printed;
  // A negative id means that the job was not taken. The reason goes into output, where the
  // comparison with the expected text prints it.
  if (id < 0) {
    printed.output = why;
    return printed;
  }
  // The device file is read after the wait, as it is complete only when the job has ended.
  printed.outcome = s.WaitForJob(id);
  printed.output = TurnedOrNot(s.DeviceFile(queue));
  return printed;
}

struct QueueCase {
  // Also serves as the test's name, for which gtest accepts letters, digits and underscores, and
  // selects the job: "OpenXps" or "OwnTicket" in it picks another file than the plain job.
  const char* name;  // the fault the case would catch
  const char* queue;
  std::vector<std::string> options;
  const char* expected;
};

class QueueJobs : public ::testing::TestWithParam<QueueCase> {};

}  // namespace

TEST(InstalledTree, TheFilterIsWhereCupsLooksOwnedByRootAndWritableByNoOneElse) {
  REQUIRE_WORLD();
  // Goes up from the filter through lib/cups/filter, lib/cups and lib to usr, and stops short of
  // the temporary directory itself. One directory open to others would be enough to swap the
  // filter, so the parents count as much as the file.
  for (fs::path path = InstalledFilter(); path != g_world->root->Path(); path = path.parent_path()) {
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_uid, 0u) << path;
    // 022 are the write bits of group and others, and 055 in the next check their read and execute
    // bits. Mode 0755 passes both, 0775 fails here and 0700 fails there.
    EXPECT_EQ(info.st_mode & 022, 0u) << path << " may be written by group or others";
    EXPECT_EQ(info.st_mode & 055, 055u) << path << " cannot be reached by the scheduler's user";
  }
  for (const char* file : {"share/cups/mime/xpsfeeddirection.types", "share/cups/mime/xpsfeeddirection.convs",
                           "share/ppd/xpsfeeddirection.ppd", "bin/xpsfilterpipe", "lib/FeedDirectionFilter.so",
                           "lib/libwinplatform.so", "lib/pkgconfig/feeddirectionfilter.pc"})
    EXPECT_TRUE(fs::exists(g_world->prefix / file)) << file;
  // cupstestppd finds the PPD's filter under the root it is given.
  auto check = tool::Run({"/usr/bin/cupstestppd", "-R", g_world->root->Path().string(), CupsEnvironment::InstalledPpd().string()});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  // Warnings are searched for separately, as the exit status alone does not tell of them.
  EXPECT_EQ(check.out.find("WARN"), std::string::npos) << check.out;
}

TEST(InstalledTree, TheProgramsFindTheirModulesFromWhereTheyAreWithoutLibraryPath) {
  REQUIRE_WORLD();
  // env -i starts with an empty environment, so no LD_LIBRARY_PATH can help: the modules must be
  // found from the program's own place. PPD is the one variable handed over.
  auto filter = tool::Run({"/usr/bin/env", "-i", "PPD=" + CupsEnvironment::InstalledPpd().string(), InstalledFilter().string(), "1",
                           "u", "t", "1", "media-source=tray-5", g_world->job.string()});
  EXPECT_EQ(filter.exitCode, 0) << filter.err;
  auto out = g_world->root->Path() / "by-hand.xps";
  auto host = tool::Run({"/usr/bin/env", "-i", (g_world->prefix / "bin/xpsfilterpipe").string(), "--input-bin", "Tray5",
                         g_world->job.string(), out.string()});
  EXPECT_EQ(host.exitCode, 0) << host.err;
  EXPECT_EQ(TurnedOrNot(out), "turned");
  // The pkg-config file names the module that is there, from wherever the tree is.
  auto variable = tool::Run({"/usr/bin/env", "PKG_CONFIG_PATH=" + (g_world->prefix / "lib/pkgconfig").string(), "pkg-config",
                             "--variable=module", "feeddirectionfilter"});
  // 127 is env's status for a command that it did not find. The skip stands last, so the checks
  // above have already been made.
  if (variable.exitCode == 127) GTEST_SKIP() << "pkg-config is not installed";
  ASSERT_EQ(variable.exitCode, 0) << variable.err;
  std::string module = variable.out.substr(0, variable.out.find('\n'));
  // equivalent compares the files and not the spelling, so a path written with ".." is accepted.
  EXPECT_TRUE(fs::equivalent(module, g_world->prefix / "lib/FeedDirectionFilter.so")) << module;
}

TEST(Cupsfilter, RunsTheInstalledPpdsFilterOnTheJobWithTheOptionsGiven) {
  REQUIRE_WORLD();
  struct Case {
    const char* options;
    const char* expected;
  };
  // The first two cases differ in the edge alone. The third keeps the short edge but asks for
  // landscape (4 in IPP), which turns the page again.
  const Case cases[] = {{"media-source=tray-5", "turned"},
                        {"media-source=tray-5 feed-orientation=short-edge-first", "not turned"},
                        {"InputSlot=Tray5 orientation-requested=4 feed-orientation=short-edge-first", "turned"}};
  for (const auto& c : cases) {
    // printer/NAME as the destination type: the PPD's own filters, ending in the printer's format.
    std::vector<std::string> argv{"/usr/sbin/cupsfilter", "-c", g_world->scheduler->FilesConf().string(), "-p",
                                  CupsEnvironment::InstalledPpd().string(), "-m", "printer/xps", "-e"};
    std::string options = c.options;
    // Cuts the options at the spaces and gives each its own -o. In the second case the first space
    // is at 19, so substr(0, 19) gives "media-source=tray-5" and the next search starts at 20. At
    // the last option space is npos: substr stops at the end of the text, and start becomes the
    // size, which ends the loop.
    for (size_t start = 0; start < options.size();) {
      size_t space = options.find(' ', start);
      argv.push_back("-o");
      argv.push_back(options.substr(start, space - start));
      start = space == std::string::npos ? options.size() : space + 1;
    }
    argv.push_back(g_world->job.string());
    auto result = tool::Run(argv);
    ASSERT_EQ(result.exitCode, 0) << c.options << ": " << result.err;
    auto out = g_world->root->Path() / "cupsfilter.xps";
    std::ofstream(out, std::ios::binary) << result.out;
    EXPECT_EQ(TurnedOrNot(out), c.expected) << c.options;
    // Needed besides the result: an untouched job would also count as "not turned", so the log
    // must show that the filter took part.
    EXPECT_NE(result.err.find("xpsfeeddirection"), std::string::npos) << "the filter did not run: " << result.err;
  }
}

TEST(Cupsfilter, AnUnknownValueFailsTheConversionWithTheFiltersErrorLine) {
  REQUIRE_WORLD();
  auto result = tool::Run({"/usr/sbin/cupsfilter", "-c", g_world->scheduler->FilesConf().string(), "-p",
                           CupsEnvironment::InstalledPpd().string(), "-m", "printer/xps", "-e", "-o", "media-source=drawer-3",
                           g_world->job.string()});
  EXPECT_NE(result.exitCode, 0);
  // cupsfilter passes the filter's standard error on, so the line is found in its own.
  EXPECT_NE(result.err.find("ERROR: media-source \"drawer-3\" is not known"), std::string::npos) << result.err;
  EXPECT_TRUE(result.out.empty());
}

TEST_P(QueueJobs, ComeOutTurnedOrNotAsTheRulesSay) {
  REQUIRE_WORLD();
  const QueueCase& c = GetParam();
  // The name decides on the file and the media type together, as an OpenXPS job has to be sent
  // under its own type for CUPS to choose the right conversion.
  Printed printed = Print(c.queue, c.options, std::string(c.name).find("OpenXps") != std::string::npos ? g_world->openXpsJob
                                              : std::string(c.name).find("OwnTicket") != std::string::npos
                                                  ? g_world->ownTicketJob
                                                  : g_world->job,
                          std::string(c.name).find("OpenXps") != std::string::npos ? "application/oxps"
                                                                                   : "application/vnd.ms-xpsdocument");
  // The state comes first, since its message explains an output that is missing.
  EXPECT_EQ(printed.outcome.state, IPP_JSTATE_COMPLETED) << printed.outcome.message;
  EXPECT_EQ(printed.output, c.expected);
}

// The "delvan" cases use the PPD with the platform property and turn A4 and Letter without a tray
// being named, while on "xps" a page turns only when Tray5 is asked for. The function at the end
// names each test after its case, so a failure shows which rule broke.
INSTANTIATE_TEST_SUITE_P(
    Cupsd, QueueJobs,
    ::testing::Values(
        QueueCase{"Tray5LongEdgeFirstPortraitTurns", "xps", {"media-source=tray-5", "feed-orientation=long-edge-first"}, "turned"},
        QueueCase{"Tray5ShortEdgeFirstPortraitStays", "xps", {"media-source=tray-5", "feed-orientation=short-edge-first"}, "not turned"},
        QueueCase{"Tray5ShortEdgeFirstLandscapeTurns", "xps",
                  {"media-source=tray-5", "feed-orientation=short-edge-first", "orientation-requested=4"}, "turned"},
        QueueCase{"PpdInputSlotTray5Turns", "xps", {"InputSlot=Tray5"}, "turned"},
        QueueCase{"OtherTrayStays", "xps", {"media-source=tray-2", "feed-orientation=long-edge-first"}, "not turned"},
        QueueCase{"QueueDefaultsTurnNothing", "xps", {}, "not turned"},
        QueueCase{"PlatformA4FromAnyTrayTurns", "delvan", {"media=iso_a4_210x297mm"}, "turned"},
        QueueCase{"PlatformA3Stays", "delvan", {"media=iso_a3_297x420mm"}, "not turned"},
        QueueCase{"PlatformPpdDefaultLetterTurns", "delvan", {}, "turned"},
        QueueCase{"PlatformRulesNotForTray5", "delvan", {"media-source=tray-5", "orientation-requested=4"}, "not turned"},
        QueueCase{"OwnTicketOfTheJobKeepsItsBin", "xps", {"media-source=tray-5"}, "not turned"},
        QueueCase{"OpenXpsByItsOwnMediaType", "xps", {"media-source=tray-5"}, "turned"}),
    [](const ::testing::TestParamInfo<QueueCase>& info) { return std::string(info.param.name); });

TEST(Cupsd, AFailingJobIsReportedWithItsErrorLineAndTheNextJobPrints) {
  REQUIRE_WORLD();
  struct Case {
    // A pointer into g_world, valid because the cases are built inside the test, after the set-up.
    const fs::path* job;
    std::vector<std::string> options;
    const char* message;
  };
  // One failure comes from an option with a good job, the other from a bad job without options.
  const Case cases[] = {{&g_world->job, {"feed-orientation=sideways"}, "feed-orientation \"sideways\" is not known"},
                        {&g_world->notAPackage, {}, "reading the input package failed"}};
  for (const auto& c : cases) {
    Printed failed = Print("xps", c.options, *c.job);
    // CUPS stops a job whose filter failed (printer-error-policy is for backends) and goes on.
    EXPECT_EQ(failed.outcome.state, IPP_JSTATE_STOPPED) << c.message;
    EXPECT_EQ(failed.output, "no output") << c.message;
    EXPECT_NE(failed.outcome.message.find(c.message), std::string::npos) << failed.outcome.message;
    // A queue that stopped would hold back the jobs of other users, so the printer's state is
    // checked as well as the job's.
    EXPECT_NE(g_world->scheduler->PrinterState("xps"), IPP_PSTATE_STOPPED) << "the queue stopped after " << c.message;
    // Print removes the device file first, so "turned" can only come from this second job.
    Printed next = Print("xps", {"media-source=tray-5"}, g_world->job);
    EXPECT_EQ(next.outcome.state, IPP_JSTATE_COMPLETED) << next.outcome.message;
    EXPECT_EQ(next.output, "turned") << "after " << c.message;
  }
}

TEST(Cupsd, TheDecisionOnEveryPageReachesTheLogAtLogLevelDebug) {
  REQUIRE_WORLD();
  Scheduler& s = *g_world->scheduler;
  int id = s.Submit("xps", {"document-format=application/vnd.ms-xpsdocument", "media-source=tray-5"}, g_world->job);
  ASSERT_GT(id, 0);
  ASSERT_EQ(s.WaitForJob(id).state, IPP_JSTATE_COMPLETED);
  std::string log = ReadFile(s.ErrorLog());
  // With the id in front, lines that other jobs left in the same log do not match.
  std::string job = "[Job " + std::to_string(id) + "] ";
  for (const char* line : {"page 1: JobFeedDirection=LongEdgeFirst PageInputBin=Tray5", "page 2: JobFeedDirection=LongEdgeFirst",
                           "PageInputBin Tray5 (media-source=tray-5)"})
    EXPECT_NE(log.find(job + line), std::string::npos) << line;
  EXPECT_NE(log.find(job + "page 1: ") , std::string::npos);
  EXPECT_NE(log.find("turned by rule 1 (LongEdgeFirst, Portrait, Tray5)"), std::string::npos);
}

TEST(Cupsd, ACancelledJobLeavesNoOutputNoFilesAndNoFilterRunning) {
  REQUIRE_WORLD();
  Scheduler& s = *g_world->scheduler;
  std::error_code ec;
  // Without this, the output of an earlier test would be measured as this job's further down.
  fs::remove(s.DeviceFile("xps"), ec);
  auto entriesOfTempDir = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(s.TempDir(), ec)) names.insert(entry.path().filename().string());
    return names;
  };
  // Taken before the job is sent, so that files the scheduler already had are not counted against
  // it.
  const std::set<std::string> before = entriesOfTempDir();
  int id = s.Submit("xps", {"document-format=application/vnd.ms-xpsdocument", "media-source=tray-5"}, g_world->bigJob);
  ASSERT_GT(id, 0);
  // Cancelled while the filter is at work on its pages.
  const std::string firstPage = "[Job " + std::to_string(id) + "] page 1: ";
  auto deadline = std::chrono::steady_clock::now() + 30s;
  // Waits until the first page is logged, but gives up when the job has ended or 30 seconds have
  // passed. The IPP states are ordered: pending, held and processing lie below IPP_JSTATE_STOPPED,
  // the ended ones above it.
  while (ReadFile(s.ErrorLog()).find(firstPage) == std::string::npos && s.JobState(id) < IPP_JSTATE_STOPPED &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  // Checked whichever way the loop ended: with no filter running, the cancelling would prove
  // nothing.
  ASSERT_FALSE(ProcessesOf(InstalledFilter()).empty()) << "the filter was not at work on the job";
  auto cancelled = s.Command("cancel", {std::to_string(id)});
  ASSERT_EQ(cancelled.exitCode, 0) << cancelled.err;
  EXPECT_EQ(s.WaitForJob(id).state, IPP_JSTATE_CANCELED);
  // Well before the scheduler would kill it (30 s after its SIGTERM), the filter has ended.
  deadline = std::chrono::steady_clock::now() + 10s;
  // The job may count as cancelled while the filter is still shutting down, so its end is waited
  // for separately.
  while (!ProcessesOf(InstalledFilter()).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ProcessesOf(InstalledFilter()).empty()) << "the filter went on after SIGTERM";
  // The device file may have been created without anything being written to it, so a missing file
  // and an empty one both count as no output.
  EXPECT_EQ(fs::exists(s.DeviceFile("xps"), ec) ? fs::file_size(s.DeviceFile("xps"), ec) : 0u, 0u);
  // The scheduler's own files of the job go with it; the filter's never had names.
  for (const auto& name : entriesOfTempDir()) EXPECT_TRUE(before.count(name)) << name << " was left in the scheduler's TMPDIR";
  // And the queue goes on.
  Printed next = Print("xps", {"media-source=tray-5"}, g_world->job);
  EXPECT_EQ(next.outcome.state, IPP_JSTATE_COMPLETED) << next.outcome.message;
  EXPECT_EQ(next.output, "turned");
}
