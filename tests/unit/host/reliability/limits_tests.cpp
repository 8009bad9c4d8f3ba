// Jobs at the limits: an attribute of hundreds of megabytes, a user ticket of a million
// features, a job of 100,000 pages. Each either comes through or fails with a message naming
// what was too big; none crashes, and every object is given back either way. Slow: these run
// in their own test program (label "heavy"), once, outside the sanitizer stages.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "reliability_fixture.h"

namespace {
using namespace reliability;

using LimitsTest = JobTest;

TEST_F(LimitsTest, AttributeOfHundredsOfMegabytesFailsThePageWithAClearMessageOrComesThrough) {
  pipeline::JobOptions options = Options({});
  std::string page = "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06/fixedpage\" xml:lang=\"en-US\" "
                     "Width=\"816\" Height=\"1056\"><Path Data=\"M 0,0";
  // Coordinates that vary, so that the page does not compress past the reader's ratio limit.
  const std::size_t megabytes = std::getenv("FDF_ATTRIBUTE_MB") ? std::atoi(std::getenv("FDF_ATTRIBUTE_MB")) : 200;
  page.reserve(page.size() + (megabytes << 20) + 32);
  std::uint32_t state = 12345;
  char point[32];
  while (page.size() < (megabytes << 20)) {
    state = state * 1664525u + 1013904223u;
    const int n = std::snprintf(point, sizeof point, " L %u,%u", state >> 22, (state >> 12) & 1023u);
    page.append(point, static_cast<std::size_t>(n));
  }
  page += "\"/></FixedPage>";
  ReplaceEntry("Documents/1/Pages/1.fpage", std::move(page));
  std::string message;
  const HRESULT hr = Run(options, &message);
  SCOPED_TRACE(message);
  if (FAILED(hr)) {
    EXPECT_NE(message.find("1.fpage"), std::string::npos) << message;
    ExpectNoOutput();
  }
  ExpectEverythingReleased();
}

TEST_F(LimitsTest, UserTicketOfAMillionFeaturesComesThroughOrFailsWithAClearMessage) {
  pipeline::JobOptions options = Options({});
  std::vector<std::pair<std::string, std::string>> features;
  const int count = std::getenv("FDF_FEATURES") ? std::atoi(std::getenv("FDF_FEATURES")) : 1000000;
  features.reserve(count);
  for (int i = 0; i < count; ++i) features.emplace_back("ns0000:Feature" + std::to_string(i), "ns0000:On");
  features.emplace_back("psk:PageOrientation", "psk:Landscape");
  options.userTicket = fixture::Ticket(features);
  std::string message;
  const HRESULT hr = Run(options, &message);
  if (FAILED(hr)) {
    EXPECT_FALSE(message.empty());
    ExpectNoOutput();
  } else {
    EXPECT_TRUE(fs::exists(options.output));
  }
  ExpectEverythingReleased();
}

TEST_F(LimitsTest, JobOfAHundredThousandPagesComesThrough) {
  fixture::JobSpec spec;
  spec.documents = 10;
  spec.pagesPerDocument = 10000;
  pipeline::JobOptions options = Options(spec);
  ASSERT_EQ(Run(options), S_OK);
  EXPECT_EQ(PageCount(fixture::ReadZip(options.output)), 100000u);
  ExpectEverythingReleased();
}

}  // namespace
