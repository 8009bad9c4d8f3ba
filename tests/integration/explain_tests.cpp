// --explain through the real host: which filter decided, and which ticket.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host_harness.h"

using namespace harness;

namespace {

// Runs the host with --explain and checks the lines it writes to stderr, picked out by a piece of
// their text. Lines keeps the matches in the order they were printed, so the match at index i can
// be held against page i + 1. Each test writes a small job into its own scratch directory,
// requires exit code 0 and then looks at how many lines matched and how they begin or end.
std::vector<std::string> Lines(const std::string& text, const std::string& containing) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(containing) != std::string::npos) lines.push_back(line);
  return lines;
}

// The two entries are identical down to the name, so only the position in the pipeline can tell
// their lines apart.
const char* const kTwice =
    "<Filters>"
    "<Filter dll=\"FeedDirectionFilter.dll\" clsid=\"{EACDEE4C-2721-4DDE-AC0F-F0C6AC5BD0C6}\" name=\"Feed direction\">"
    "<Input guid=\"{b8cf8530-5562-47c4-ab67-b1f69ecf961e}\"/><Output guid=\"{4368d8a2-4181-4a9f-b295-3d9a38bb9ba0}\"/></Filter>"
    "<Filter dll=\"FeedDirectionFilter.dll\" clsid=\"{EACDEE4C-2721-4DDE-AC0F-F0C6AC5BD0C6}\" name=\"Feed direction\">"
    "<Input guid=\"{b8cf8530-5562-47c4-ab67-b1f69ecf961e}\"/><Output guid=\"{4368d8a2-4181-4a9f-b295-3d9a38bb9ba0}\"/></Filter>"
    "</Filters>";

}  // namespace

// A 3-page document was explained as pages 1 to 6, no line saying which filter it was.
TEST(Explain, WithAFilterTwiceInThePipelineEachLineNamesItsFilterAndCountsItsOwnPages) {
  Scratch scratch;
  fixture::JobSpec spec;
  spec.pagesPerDocument = 3;
  fixture::WriteJob(scratch / "in.xps", spec);
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the host reads it.
  std::ofstream(scratch / "twice.xml") << kTwice;
  auto result = Host({"--explain", "-q", "--pipeline", (scratch / "twice.xml").string(), "--input-bin", "Tray5",
                      (scratch / "in.xps").string(), (scratch / "out.xps").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (int filter = 1; filter <= 2; ++filter) {
    auto lines = Lines(result.err, "filter " + std::to_string(filter) + " \"Feed direction\": page ");
    ASSERT_EQ(lines.size(), 3u) << result.err;
    // A result of 0 from rfind with position 0 means that the line starts with the text.
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].rfind("xpsfilterpipe: filter " + std::to_string(filter) + " \"Feed direction\": page " +
                                   std::to_string(i + 1) + ": ",
                               0),
                0u)
          << lines[i];
  }
  // A count carried on from the first filter to the second would number the second one's pages 4
  // to 6.
  EXPECT_TRUE(Lines(result.err, "page 4").empty()) << result.err;
}

// --input-bin Tray5 on a job whose page tickets select AutoSelect showed AutoTray without a word.
TEST(Explain, SaysWhenAPartsOwnTicketDecidedASettingInsteadOfTheUsersOption) {
  Scratch scratch;
  fixture::JobSpec spec;
  // The keys of pageTickets are page numbers counted from 1, so this gives a ticket to the first
  // page alone.
  spec.pageTickets[1] = fixture::Ticket({{"psk:PageInputBin", "psk:AutoSelect"}});
  fixture::WriteJob(scratch / "in.xps", spec);
  auto result = Host({"--explain", "-q", "--input-bin", "Tray5", (scratch / "in.xps").string(), (scratch / "out.xps").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto first = Lines(result.err, "page 1:"), second = Lines(result.err, "page 2:");
  // Stops the test here if a line is missing, since first[0] and second[0] are read below.
  ASSERT_EQ(first.size(), 1u) << result.err;
  ASSERT_EQ(second.size(), 1u) << result.err;
  // The ticket's AutoSelect is reported as AutoTray; the user's Tray5 must not show up as the
  // value.
  EXPECT_NE(first[0].find("PageInputBin=AutoTray"), std::string::npos) << first[0];
  EXPECT_TRUE(first[0].ends_with(
      "-> not turned (no rule holds); PageInputBin from the page's own ticket /Documents/1/Metadata/Page1_PT.xml, not from "
      "--input-bin Tray5"))
      << first[0];
  // The second page has no ticket of its own: the user's option decided, and nothing is said.
  EXPECT_TRUE(second[0].ends_with("-> turned by rule 1 (LongEdgeFirst, Portrait, Tray5)")) << second[0];
}
