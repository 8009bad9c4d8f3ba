// The pass-through module, alone and chained, through the real host: nothing changes.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "host_harness.h"

using namespace harness;

namespace {

// These two constants must stay above kPassThrough and kFeedDirection. Those are built by
// FilterEntry at program start, in order of definition, and FilterEntry reads both ids.
const std::string kProvider = "{b8cf8530-5562-47c4-ab67-b1f69ecf961e}";
const std::string kConsumer = "{4368d8a2-4181-4a9f-b295-3d9a38bb9ba0}";

// Returns one Filter element without the surrounding Filters, so entries can be joined with + to
// form a chain. The values go in unescaped and must not contain quotes, ampersands or angle
// brackets.
std::string FilterEntry(const std::string& dll, const std::string& clsid, const std::string& name) {
  return "<Filter dll=\"" + dll + "\" clsid=\"" + clsid + "\" name=\"" + name + "\"><Input guid=\"" + kProvider +
         "\" comment=\"IXpsDocumentProvider\"/><Output guid=\"" + kConsumer + "\" comment=\"IXpsDocumentConsumer\"/></Filter>";
}
// The entry names the module with .dll, while the file SetUp looks for ends in .so, so these tests
// also depend on the host finding the one by the other's name.
const std::string kPassThrough = FilterEntry("PassThroughFilter.dll", "{CB6AF841-9E61-476E-8486-858BE3E35A30}", "pass-through");
const std::string kFeedDirection = FilterEntry("FeedDirectionFilter.dll", "{EACDEE4C-2721-4DDE-AC0F-F0C6AC5BD0C6}", "feed direction");

// SetUp writes in.xps, RunPipeline turns it into out.xps, and ExpectUnchanged compares the two.
// The order matters: a test asserts exit code 0 before comparing, since there may be no output to
// open otherwise.
class PassThrough : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so a build without the module reports
    // skipped tests and not failures.
    if (!fs::exists(kModules / "PassThroughFilter.so")) GTEST_SKIP() << "PassThroughFilter.so is not built";
    fixture::JobSpec spec;
    spec.documents = 2;
    // Tickets are set at job, document and page level, so that a filter which loses or merges one
    // level is noticed.
    spec.jobTicket = fixture::Ticket({{"psk:JobFeedDirection", "psk:LongEdgeFirst"}});
    spec.documentTicket = fixture::Ticket({{"psk:PageInputBin", "psk:Manual"}});
    spec.pageTickets[3] = fixture::Ticket({{"psk:PageOrientation", "psk:Landscape"}});
    fixture::WriteJob(m_scratch / "in.xps", spec);
  }

  tool::Result RunPipeline(const std::string& filters, const std::vector<std::string>& extra = {}) {
    // Each call overwrites pipeline.xml, and the unnamed stream closes at the end of the
    // statement, before the host opens the file.
    std::ofstream(m_scratch / "pipeline.xml") << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Filters>" << filters << "</Filters>";
    std::vector<std::string> args{"--pipeline", (m_scratch / "pipeline.xml").string()};
    // Extra options go in front of the two file names, which stay last as INPUT and OUTPUT.
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back((m_scratch / "in.xps").string());
    args.push_back((m_scratch / "out.xps").string());
    return Host(args);
  }

  void ExpectUnchanged() {
    auto in = fixture::ReadZip(m_scratch / "in.xps");
    auto out = fixture::ReadZip(m_scratch / "out.xps");
    size_t compared = 0;
    for (const auto& [name, content] : in) {
      if (name == "[Content_Types].xml" || name.ends_with(".rels")) continue;  // generated for what was written
      // Fatal because at() on the next line would throw for a missing name, and this message says
      // which part it was.
      ASSERT_TRUE(out.count(name)) << name << " is missing";
      EXPECT_EQ(out.at(name), content) << name << " changed";
      ++compared;
    }
    // Guards against a loop that compared too little: 1 + 2 + 4 + 1 + 4 = 12. The tickets are one
    // for the job, one for each of the 2 documents and one for a single page.
    EXPECT_EQ(compared, 12u);  // sequence, 2 documents, 4 pages, 1 resource, 4 tickets
    // The lambdas give both renderers the same signature. The second also passes the 2 documents,
    // because by default only the first one would be rendered.
    auto mutool = [](const fs::path& job, const fs::path& dir) { return RenderWithMutool(job, dir); };
    auto xpstopng = [](const fs::path& job, const fs::path& dir) { return RenderWithXpstopng(job, dir, 2); };
    for (const std::function<std::vector<raster::Image>(const fs::path&, const fs::path&)>& render :
         {std::function<std::vector<raster::Image>(const fs::path&, const fs::path&)>(mutool),
          std::function<std::vector<raster::Image>(const fs::path&, const fs::path&)>(xpstopng)}) {
      auto before = render(m_scratch / "in.xps", m_scratch.Dir());
      auto after = render(m_scratch / "out.xps", m_scratch.Dir());
      // Both sizes are fixed before the loop, which indexes the two vectors together. This also
      // stops two empty renderings from counting as equal.
      ASSERT_EQ(before.size(), 4u);
      ASSERT_EQ(after.size(), 4u);
      for (size_t i = 0; i < before.size(); ++i) {
        auto d = raster::Compare(before[i], after[i]);
        // The difference must be exactly 0: identical parts drawn by the same program leave no
        // room for rounding.
        EXPECT_TRUE(d.sameSize && d.meanAbsolute == 0) << "page " << i + 1 << ": " << raster::Describe(d);
      }
    }
  }

  // Googletest builds a new fixture object for each test, so each gets its own directory and
  // SetUp's job is not shared.
  Scratch m_scratch;
};

}  // namespace

TEST_F(PassThrough, OneFilterLeavesEveryPartByteIdenticalAndTheRenderingTheSame) {
  auto result = RunPipeline(kPassThrough, {"--input-bin", "Tray5"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The tray option is given on purpose: with no filter in the pipeline that acts on it, the count
  // of rewritten pages must stay 0.
  EXPECT_NE(result.err.find("4 pages, 0 rewritten"), std::string::npos) << result.err;
  ExpectUnchanged();
}

TEST_F(PassThrough, AChainOfTwoFiltersOnTheirOwnThreadsLeavesEveryPartByteIdentical) {
  // The same entry twice means two filters of one class in one process, so state shared between
  // instances would show up as changed parts.
  auto result = RunPipeline(kPassThrough + kPassThrough);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  ExpectUnchanged();
}

TEST_F(PassThrough, NewTicketPartsMadeMidChainCrossThreadsToTheOutput) {
  // The feed-direction filter first: its new ticket parts come from a channel, not the writer.
  fixture::WriteJob(m_scratch / "in.xps", {});  // no tickets of its own: the user's Tray5 decides
  auto result = RunPipeline(kFeedDirection + kPassThrough, {"--input-bin", "Tray5"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The default job has two pages, so both must have been rewritten by the first filter before the
  // pass-through sees them.
  EXPECT_NE(result.err.find("2 rewritten"), std::string::npos) << result.err;
  auto zip = fixture::ReadZip(m_scratch / "out.xps");
  // at() throws when the page has no relationships part, which fails the test at once. That part
  // has to refer to the new ticket by its generated name.
  std::string rels = zip.at("Documents/1/Pages/_rels/1.fpage.rels");
  EXPECT_NE(rels.find("fixedpagefeeddirectionvalidator_"), std::string::npos) << rels;
  auto before = RenderWithMutool(m_scratch / "in.xps", m_scratch.Dir());
  auto after = RenderWithMutool(m_scratch / "out.xps", m_scratch.Dir());
  ASSERT_EQ(before.size(), after.size());
  // The filter turns the pages, so the original image is turned clockwise before comparing. Close
  // is used and not equality, because drawing turned content does not give exactly the pixels of a
  // turned image.
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_TRUE(raster::Close(raster::Compare(raster::TurnClockwise(before[i]), after[i]))) << "page " << i + 1;
}
