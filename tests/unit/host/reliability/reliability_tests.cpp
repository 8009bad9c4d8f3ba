// Whole jobs through the real filter modules, run in this process so that the platform's live
// object and string counters can be read afterwards: every job, whatever its end, gives back
// every part, stream, document and string, and leaves the module free to unload
// (DllCanUnloadNow S_OK). Cancellation at each step of a job ends it cleanly with no output.
#include <atomic>
#include <csignal>

#include "msxml/msxml6.h"
#include "reliability_fixture.h"

namespace {
using namespace reliability;

const char* const kChainConfig =
    "<Filters>"
    "<Filter dll=\"FeedDirectionFilter.dll\" clsid=\"{EACDEE4C-2721-4DDE-AC0F-F0C6AC5BD0C6}\" name=\"Feed direction\">"
    "<Input guid=\"{b8cf8530-5562-47c4-ab67-b1f69ecf961e}\"/><Output guid=\"{4368d8a2-4181-4a9f-b295-3d9a38bb9ba0}\"/>"
    "</Filter>"
    "<Filter dll=\"PassThroughFilter.so\" clsid=\"{cb6af841-9e61-476e-8486-858be3e35a30}\" name=\"Pass through\">"
    "<Input guid=\"{b8cf8530-5562-47c4-ab67-b1f69ecf961e}\"/><Output guid=\"{4368d8a2-4181-4a9f-b295-3d9a38bb9ba0}\"/>"
    "</Filter></Filters>";

using JobReliabilityTest = JobTest;

struct JobCase {
  const char* name;
  fixture::JobSpec spec;
  bool chain;
};

class EveryJobReleasesTest : public JobReliabilityTest, public testing::WithParamInterface<JobCase> {};

TEST_P(EveryJobReleasesTest, SuccessfulJobReleasesEveryObjectAndLetsTheModuleUnload) {
  pipeline::JobOptions options = Options(GetParam().spec);
  if (GetParam().chain) options.configText = kChainConfig;
  ASSERT_EQ(Run(options), S_OK);
  EXPECT_TRUE(fs::exists(options.output));
  ExpectEverythingReleased();
}

fixture::JobSpec WithTickets() {
  fixture::JobSpec spec;
  spec.documents = 2;
  spec.jobTicket = fixture::Ticket({{"psk:JobFeedDirection", "psk:ShortEdgeFirst"}});
  spec.documentTicket = fixture::Ticket({{"psk:PageOrientation", "psk:Landscape"}});
  spec.pageTickets[2] = fixture::Ticket({{"psk:PageOrientation", "psk:ReverseLandscape"}});
  return spec;
}
fixture::JobSpec OpenXps() {
  fixture::JobSpec spec;
  spec.openXps = true;
  return spec;
}

INSTANTIATE_TEST_SUITE_P(Jobs, EveryJobReleasesTest,
                         testing::Values(JobCase{"TwoPages", {}, false}, JobCase{"TicketsAtEveryScope", WithTickets(), false},
                                         JobCase{"OpenXps", OpenXps(), false}, JobCase{"ChainedWithPassThrough", WithTickets(), true}),
                         [](const testing::TestParamInfo<JobCase>& info) { return std::string(info.param.name); });

TEST_F(JobReliabilityTest, RefusedPageTicketReleasesEverythingAndLeavesNoOutput) {
  fixture::JobSpec spec;
  spec.pageTickets[2] = "<psf:PrintTicket";
  const pipeline::JobOptions options = Options(spec);
  EXPECT_TRUE(FAILED(Run(options)));
  ExpectNoOutput();
  ExpectEverythingReleased();
}

TEST_F(JobReliabilityTest, CancelBeforeTheFirstPartEndsTheJobWithoutOutput) {
  pipeline::JobOptions options = Options({});
  std::atomic<int> cancel{SIGINT};
  options.cancel = &cancel;
  std::string message;
  EXPECT_EQ(Run(options, &message), kCancelled);
  EXPECT_NE(message.find("cancelled by SIGINT"), std::string::npos) << message;
  ExpectNoOutput();
  ExpectEverythingReleased();
}

TEST_F(JobReliabilityTest, CancelBetweenPartsEndsTheJobWithoutOutput) {
  fixture::JobSpec spec;
  spec.pagesPerDocument = 4000;
  pipeline::JobOptions options = Options(spec);
  std::atomic<int> cancel{0};
  options.cancel = &cancel;
  size_t pagesAtCancel = 0;
  options.progress = [&](const pipeline::JobCounts& counts, std::chrono::steady_clock::duration) {
    if (counts.pages > 0 && cancel.load() == 0) {
      pagesAtCancel = counts.pages;
      cancel = SIGTERM;
    }
  };
  EXPECT_EQ(Run(options), kCancelled);
  EXPECT_GT(pagesAtCancel, 0u);
  EXPECT_LT(pagesAtCancel, 4000u) << "the job ended before it could be cancelled between parts";
  ExpectNoOutput();
  ExpectEverythingReleased();
}

TEST_F(JobReliabilityTest, CancelInsideAPageRewriteEndsTheJobWithoutOutput) {
  fixture::JobSpec spec;
  spec.pagesPerDocument = 1;
  spec.extraPathsPerPage = 1000000;  // a page of some 70 MB: its rewrite takes a while
  pipeline::JobOptions options = Options(spec);
  std::atomic<int> cancel{0};
  options.cancel = &cancel;
  size_t pagesAtCancel = 99;
  options.progress = [&](const pipeline::JobCounts& counts, std::chrono::steady_clock::duration) {
    if (cancel.load() == 0) {
      pagesAtCancel = counts.pages;
      cancel = SIGINT;
    }
  };
  EXPECT_EQ(Run(options), kCancelled);
  EXPECT_EQ(pagesAtCancel, 0u) << "the page was already written when the job was cancelled";
  ExpectNoOutput();
  ExpectEverythingReleased();
}

TEST_F(JobReliabilityTest, CancelAtTheEndLeavesEitherTheWholeOutputOrNone) {
  fixture::JobSpec spec;
  spec.pagesPerDocument = 400;
  pipeline::JobOptions options = Options(spec);
  std::atomic<int> cancel{0};
  options.cancel = &cancel;
  options.progress = [&](const pipeline::JobCounts& counts, std::chrono::steady_clock::duration) {
    if (counts.pages >= 400) cancel = SIGTERM;  // every page is with the writer: next comes the commit
  };
  const HRESULT hr = Run(options);
  if (hr == S_OK) {
    EXPECT_EQ(PageCount(fixture::ReadZip(options.output)), PageCount(fixture::ReadZip(options.input)))
        << "a committed output lacks pages";
  } else {
    EXPECT_EQ(hr, kCancelled);
    ExpectNoOutput();
  }
  ExpectEverythingReleased();
}

TEST_F(JobReliabilityTest, PageNestedDeeperThanTheParserAllowsFailsTheJobWithAClearMessage) {
  pipeline::JobOptions options = Options({});
  std::string page = "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06/fixedpage\" xml:lang=\"en-US\" "
                     "Width=\"816\" Height=\"1056\">";
  constexpr int kDepth = 50000;  // far past the limit, and under the reader's compression check
  for (int i = 0; i < kDepth; ++i) page += "<Canvas>";
  for (int i = 0; i < kDepth; ++i) page += "</Canvas>";
  page += "</FixedPage>";
  ReplaceEntry("Documents/1/Pages/1.fpage", page);
  std::string message;
  EXPECT_EQ(Run(options, &message), XML_E_TOO_DEEP) << "the failure does not carry the parser's reason";
  SCOPED_TRACE(message);
  EXPECT_NE(message.find("1.fpage"), std::string::npos) << "the message does not name the page: " << message;
  ExpectNoOutput();
  ExpectEverythingReleased();
}

// A part whose stored CRC does not hold fails the job, naming the part, with no output: a page
// the filter turns when its stream reaches the page's end, a part copied raw by the input check,
// whether that check runs beside the filters or, as on one processor, at the commit. Either way
// the input is at fault, not the filter that was reading it.
constexpr HRESULT kInvalidData = HRESULT_FROM_WIN32(13);  // ERROR_INVALID_DATA

struct CorruptPartCase {
  const char* name;
  const char* item;
  bool beside;
  const char* step;
  HRESULT hr;
};

class CorruptPartTest : public JobReliabilityTest, public testing::WithParamInterface<CorruptPartCase> {};

TEST_P(CorruptPartTest, BadCrcFailsTheJobNamingThePartWithoutOutput) {
  const CorruptPartCase& c = GetParam();
  pipeline::JobOptions options = Options({});
  options.checkInputBeside = c.beside;
  BreakCrc(c.item);
  std::string message;
  EXPECT_EQ(Run(options, &message), c.hr);
  SCOPED_TRACE(message);
  EXPECT_EQ(message.rfind(c.step, 0), 0u) << "failed in another step";
  EXPECT_NE(message.find(std::string("/") + c.item), std::string::npos) << "the message does not name the part";
  EXPECT_NE(message.find("CRC"), std::string::npos) << "the message does not give the reason";
  ExpectNoOutput();
  ExpectEverythingReleased();
}

INSTANTIATE_TEST_SUITE_P(
    Parts, CorruptPartTest,
    testing::Values(CorruptPartCase{"TurnedPageOneProcessor", "Documents/1/Pages/2.fpage", false, "reading the input package", kInvalidData},
                    CorruptPartCase{"RawCopyOneProcessor", "Resources/Shared.dict", false, "reading the input package", kInvalidData},
                    CorruptPartCase{"TurnedPageBeside", "Documents/1/Pages/2.fpage", true, "reading the input package", kInvalidData},
                    CorruptPartCase{"RawCopyBeside", "Resources/Shared.dict", true, "reading the input package", kInvalidData}),
    [](const testing::TestParamInfo<CorruptPartCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// What a package that inflates to far more than its size may cost is bounded by options, each
// named when it ends the job: the bytes inflated, the bytes written to temporary files.
struct JobLimitCase {
  const char* name;
  std::uint64_t maxInflated;
  std::uint64_t maxSpooled;
  HRESULT hr;
  const char* message;
  bool modulesLoaded;  // a limit found before the filters start leaves the modules unloaded
};

class JobLimitTest : public JobReliabilityTest, public testing::WithParamInterface<JobLimitCase> {};

TEST_P(JobLimitTest, AJobPastALimitFailsNamingTheLimitAndLeavesNoOutput) {
  fixture::JobSpec spec;
  spec.extraPathsPerPage = 20000;  // pages of about 1.4 MB each, turned: spooled beyond memory
  pipeline::JobOptions options = Options(spec);
  options.maxInflated = GetParam().maxInflated;
  options.maxSpooled = GetParam().maxSpooled;
  std::string message;
  EXPECT_EQ(Run(options, &message), GetParam().hr) << message;
  EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
  ExpectNoOutput();
  if (GetParam().modulesLoaded) {
    ExpectEverythingReleased();
  } else {
    EXPECT_EQ(com::LiveObjectCount(), m_objects);
    EXPECT_EQ(com::LiveStringCount(), m_strings);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, JobLimitTest,
    testing::Values(JobLimitCase{"Inflated", 1 << 20, pipeline::kDefaultSpoolLimit, kInvalidData,
                                 "over the limit of 1 MiB (--max-inflated)", false},
                    JobLimitCase{"Spooled", 16ull << 30, 1 << 20, HRESULT_FROM_WIN32(ERROR_DISK_QUOTA_EXCEEDED),
                                 "the job's temporary files would grow past 1 MiB, the limit of --max-spooled", true}),
    [](const testing::TestParamInfo<JobLimitCase>& info) { return std::string(info.param.name); });

// Only the input spool and stream spills were charged: a job of pages that pass through wrote
// its whole output package and the spool of its new parts past --max-spooled (20 MB let a job
// write 94 MB).
TEST_F(JobReliabilityTest, OutputPackageOfUnturnedPagesCountsWithinMaxSpooled) {
  fixture::JobSpec spec;
  spec.pagesPerDocument = 3;
  spec.extraPathsPerPage = 20000;
  pipeline::JobOptions options = Options(spec);
  options.userTicket = fixture::Ticket({{"psk:PageInputBin", "ns0000:Tray1"}});  // no page turns
  const std::uint64_t input = fs::file_size(options.input);
  options.maxSpooled = input / 2;
  std::string message;
  EXPECT_EQ(Run(options, &message), HRESULT_FROM_WIN32(ERROR_DISK_QUOTA_EXCEEDED)) << message;
  EXPECT_NE(message.find("the limit of --max-spooled"), std::string::npos) << message;
  ExpectNoOutput();
  ExpectEverythingReleased();
  // The package and its records fit in a little more than what it holds.
  options.maxSpooled = input + (64 << 10);
  ASSERT_EQ(Run(options, &message), S_OK) << message;
}

TEST_F(JobReliabilityTest, JobWithinItsLimitsComesThroughWithTheSameLimitsRaised) {
  fixture::JobSpec spec;
  spec.extraPathsPerPage = 20000;
  pipeline::JobOptions options = Options(spec);
  options.maxInflated = 64 << 20;
  options.maxSpooled = 64 << 20;
  ASSERT_EQ(Run(options), S_OK);
  ExpectEverythingReleased();
}

}  // namespace

namespace {

// A page ticket the filter cannot read stopped the job with "Unspecified error" or
// "Catastrophic failure"; the failure says what is wrong with which ticket.
struct UnreadableTicketCase {
  const char* name;
  std::string ticket;
  HRESULT hr;
  const char* message;
};

class UnreadableTicketTest : public JobReliabilityTest, public testing::WithParamInterface<UnreadableTicketCase> {};

TEST_P(UnreadableTicketTest, APageTicketTheFilterCannotReadIsNamedWithWhatIsWrongWithIt) {
  fixture::JobSpec spec;
  spec.pageTickets[2] = GetParam().ticket;
  pipeline::JobOptions options = Options(spec);
  std::string message;
  EXPECT_EQ(Run(options, &message), GetParam().hr) << message;
  EXPECT_NE(message.find("the print ticket /Documents/1/Metadata/Page2_PT.xml of /Documents/1/Pages/2.fpage " +
                         std::string(GetParam().message)),
            std::string::npos)
      << message;
  ExpectNoOutput();
  ExpectEverythingReleased();
}

const std::string kFramework = "http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework";

INSTANTIATE_TEST_SUITE_P(
    Tickets, UnreadableTicketTest,
    testing::Values(UnreadableTicketCase{"DocumentTypeDeclaration",
                                         "<!DOCTYPE psf:PrintTicket [<!ENTITY a \"b\">]><psf:PrintTicket xmlns:psf=\"" + kFramework +
                                             "\"/>",
                                         XML_E_DTD_PROHIBITED, "has a document type declaration"},
                    UnreadableTicketCase{"KeywordsPrefixBoundElsewhere",
                                         "<psf:PrintTicket xmlns:psf=\"" + kFramework + "\" xmlns:psk=\"urn:wrong\"/>",
                                         HRESULT_FROM_WIN32(ERROR_INVALID_DATA),
                                         "does not declare the Print Schema keywords namespace"}),
    [](const testing::TestParamInfo<UnreadableTicketCase>& info) { return std::string(info.param.name); });

}  // namespace
