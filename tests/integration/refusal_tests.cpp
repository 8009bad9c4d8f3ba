// Jobs the host refuses: exit 1, one line saying why, no output and nothing left behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "host_harness.h"

using namespace harness;

namespace {

const std::string kProvider = "{b8cf8530-5562-47c4-ab67-b1f69ecf961e}";
const std::string kConsumer = "{4368d8a2-4181-4a9f-b295-3d9a38bb9ba0}";
const std::string kFilterClsid = "{EACDEE4C-2721-4DDE-AC0F-F0C6AC5BD0C6}";

std::string Config(const std::string& dll, const std::string& clsid, const std::string& in = kProvider,
                   const std::string& out = kConsumer) {
  return "<?xml version=\"1.0\"?><Filters><Filter dll=\"" + dll + "\" clsid=\"" + clsid + "\" name=\"under test\"><Input guid=\"" +
         in + "\"/><Output guid=\"" + out + "\"/></Filter></Filters>";
}

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void ExpectRefused(const Scratch& scratch, const tool::Result& result, const std::string& message,
                   const std::vector<std::string>& inputs) {
  EXPECT_EQ(result.exitCode, 1) << result.err;
  ExpectOneFailureLine(result);
  EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(scratch / "out.xps"));
  EXPECT_EQ(scratch.FilesExcept(inputs), std::vector<std::string>{}) << "something was left behind";
}

struct ConfigCase {
  const char* name;
  std::string config;
  const char* message;
};

class RefusedConfiguration : public ::testing::TestWithParam<ConfigCase> {};

}  // namespace

TEST_P(RefusedConfiguration, GivesExit1ItsMessageAndNoOutput) {
  Scratch scratch;
  fixture::WriteJob(scratch / "in.xps", {});
  WriteText(scratch / "pipeline.xml", GetParam().config);
  auto result = Host({"--pipeline", (scratch / "pipeline.xml").string(), "--modules", kModules.string(),
                      (scratch / "in.xps").string(), (scratch / "out.xps").string()});
  ExpectRefused(scratch, result, GetParam().message, {"in.xps", "pipeline.xml"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedConfiguration,
    ::testing::Values(
        ConfigCase{"StreamInterfaces",
                   Config("FeedDirectionFilter.dll", kFilterClsid, "{4d47a67c-66cc-4430-850e-daf466fe5bc4}",
                          "{65bb7f1b-371e-4571-8ac7-912f510c1a38}"),
                   "asks for a stream interface"},
        ConfigCase{"UnknownInterface", Config("FeedDirectionFilter.dll", kFilterClsid, "{11111111-2222-3333-4444-555555555555}"),
                   "unknown interface {11111111-2222-3333-4444-555555555555}"},
        ConfigCase{"MissingModule", Config("NoSuchFilter.dll", kFilterClsid), "NoSuchFilter.dll not found"},
        ConfigCase{"ModuleWithoutDllGetClassObject", Config("libwinplatform.so", kFilterClsid),
                   "does not export DllGetClassObject"},
        ConfigCase{"ClassTheModuleRefuses", Config("FeedDirectionFilter.dll", "{00000000-0000-0000-0000-000000000001}"),
                   "DllGetClassObject refused"},
        ConfigCase{"NotXml", "<Filters><Filter", "not well-formed"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

/// Flips a byte in the middle of an entry's compressed data, so that its CRC no longer holds.
void CorruptEntry(const fs::path& zip, const std::string& item) {
  std::fstream file(zip, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  size_t header = bytes.find(std::string("PK\x03\x04", 4));
  while (header != std::string::npos) {
    auto u16 = [&](size_t at) { return static_cast<size_t>(static_cast<unsigned char>(bytes[at])) | (static_cast<size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8); };
    size_t nameLength = u16(header + 26), extraLength = u16(header + 28);
    if (bytes.compare(header + 30, nameLength, item) == 0) {
      size_t data = header + 30 + nameLength + extraLength;
      size_t compressed = u16(header + 18) | (u16(header + 20) << 16);
      size_t at = data + compressed / 2;
      file.seekp(static_cast<std::streamoff>(at));
      file.put(static_cast<char>(bytes[at] ^ 0x55));
      return;
    }
    header = bytes.find(std::string("PK\x03\x04", 4), header + 4);
  }
  FAIL() << item << " not found in " << zip;
}

}  // namespace

TEST(RefusedPackage, EachBrokenPackageGivesExit1AMessageNamingTheProblemAndNoOutput) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* message;
  };
  const std::vector<Case> cases{
      {"not a zip", [](const fs::path& p) { WriteText(p, "this is not a package"); }, "reading the input package failed"},
      {"no content types",
       [](const fs::path& p) { fixture::WriteZip(p, {{"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>"}}); },
       "reading the input package failed"},
      {"no start part",
       [](const fs::path& p) {
         fixture::WriteZip(p, {{"[Content_Types].xml",
                                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
                                "Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/></Types>"},
                               {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>"}});
       },
       "reading the input package failed"},
      {"a corrupt page",
       [](const fs::path& p) {
         fixture::JobSpec spec;
         spec.extraPathsPerPage = 200;
         fixture::WriteJob(p, spec);
         CorruptEntry(p, "Documents/1/Pages/2.fpage");
       },
       "Documents/1/Pages/2.fpage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    c.make(scratch / "in.xps");
    auto result = Host({"--input-bin", "Tray5", (scratch / "in.xps").string(), (scratch / "out.xps").string()});
    ExpectRefused(scratch, result, c.message, {"in.xps"});
  }
}

TEST(RefusedJob, AMissingInputOrATicketThatIsNoTicketGivesExit1AndNoOutput) {
  Scratch scratch;
  auto missing = Host({(scratch / "in.xps").string(), (scratch / "out.xps").string()});
  ExpectRefused(scratch, missing, "cannot open", {});
  fixture::WriteJob(scratch / "in.xps", {});
  WriteText(scratch / "ticket.xml", "<notATicket/>");
  auto badTicket = Host({"--ticket", (scratch / "ticket.xml").string(), (scratch / "in.xps").string(), (scratch / "out.xps").string()});
  ExpectRefused(scratch, badTicket, "is not a print ticket", {"in.xps", "ticket.xml"});
}

TEST(RefusedJob, AnOutputThatCannotBeCreatedGivesExit1SayingSo) {
  Scratch scratch;
  fixture::WriteJob(scratch / "in.xps", {});
  auto result = Host({(scratch / "in.xps").string(), (scratch / "missing" / "out.xps").string()});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  ExpectOneFailureLine(result);
  // The folder is missing, not the disk failing.
  EXPECT_NE(result.err.find("creating the output package failed: 0x80070003 The system cannot find the path specified."),
            std::string::npos)
      << result.err;
  EXPECT_EQ(scratch.FilesExcept({"in.xps"}), std::vector<std::string>{});
}

TEST(UsageError, GivesExit2AMessageAndNoOutput) {
  Scratch scratch;
  fixture::WriteJob(scratch / "in.xps", {});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{(scratch / "in.xps").string()},
        std::vector<std::string>{"--bogus", (scratch / "in.xps").string(), (scratch / "out.xps").string()},
        std::vector<std::string>{"--trace", "lots", (scratch / "in.xps").string(), (scratch / "out.xps").string()},
        std::vector<std::string>{(scratch / "in.xps").string(), (scratch / "in.xps").string()}}) {
    auto result = Host(args);
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_EQ(result.err.rfind("xpsfilterpipe: ", 0), 0u) << result.err;
    EXPECT_FALSE(fs::exists(scratch / "out.xps"));
  }
  EXPECT_EQ(Host({"--help"}).exitCode, 0);
}

namespace {

/// Runs a job long enough to be interrupted and sends it the signal once it is under way.
tool::Result InterruptedJob(const Scratch& scratch, int signal) {
  fixture::JobSpec spec;
  spec.documents = 4;
  spec.pagesPerDocument = 300;
  spec.extraPathsPerPage = 3000;
  fixture::WriteJob(scratch / "in.xps", spec);
  return tool::Run({kHost.string(), "--input-bin", "Tray5", (scratch / "in.xps").string(), (scratch / "out.xps").string()},
                   std::chrono::minutes(2), [&](pid_t pid) {
                     // Under way once it has the input open.
                     WaitUntilOpen(pid, scratch / "in.xps");
                     std::this_thread::sleep_for(std::chrono::milliseconds(150));
                     kill(pid, signal);
                   });
}

}  // namespace

TEST(Cancellation, SigintMidJobEndsItWithoutOutput) {
  Scratch scratch;
  auto result = InterruptedJob(scratch, SIGINT);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, 0) << "the host died of the signal instead of cancelling";
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.err.find("cancelled by SIGINT"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(scratch / "out.xps"));
  EXPECT_EQ(scratch.FilesExcept({"in.xps"}), std::vector<std::string>{});
}

TEST(Cancellation, SigtermMidJobEndsItWithoutOutput) {
  Scratch scratch;
  auto result = InterruptedJob(scratch, SIGTERM);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.err.find("cancelled by SIGTERM"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(scratch / "out.xps"));
  EXPECT_EQ(scratch.FilesExcept({"in.xps"}), std::vector<std::string>{});
}

// A ticket or configuration with no end (a device, a FIFO nobody writes) is bounded, and a
// cancel ends the wait for one.
TEST(RefusedJob, AnEndlessTicketOrConfigurationIsRefusedNamingTheLimit) {
  Scratch scratch;
  fixture::WriteJob(scratch / "in.xps", {});
  for (const auto& [option, message] :
       {std::pair{"--ticket", "the user's print ticket /dev/zero holds more than 16 MiB, the limit for a print ticket"},
        std::pair{"--pipeline", "the pipeline configuration /dev/zero holds more than 1 MiB, the limit for a pipeline configuration"}}) {
    auto result = Host({option, "/dev/zero", (scratch / "in.xps").string(), (scratch / "out.xps").string()});
    ExpectRefused(scratch, result, message, {"in.xps"});
  }
}

TEST(Cancellation, SigintWhileTheTicketIsAwaitedFromAFifoEndsTheJob) {
  Scratch scratch;
  fixture::WriteJob(scratch / "in.xps", {});
  const fs::path fifo = scratch / "ticket.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto result = tool::Run({kHost.string(), "--ticket", fifo.string(), (scratch / "in.xps").string(), (scratch / "out.xps").string()},
                          std::chrono::seconds(30), [](pid_t pid) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(300));
                            kill(pid, SIGINT);
                          });
  EXPECT_FALSE(result.timedOut) << "the wait for the ticket ignored SIGINT";
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.err.find("cancelled by SIGINT"), std::string::npos) << result.err;
  EXPECT_EQ(scratch.FilesExcept({"in.xps", "ticket.fifo"}), std::vector<std::string>{});
}
