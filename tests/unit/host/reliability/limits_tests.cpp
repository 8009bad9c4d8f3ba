// Jobs at the limits: an attribute of hundreds of megabytes, a user ticket of a million
// features, a job of 100,000 pages. Each either comes through or fails with a message naming
// what was too big; none crashes, and every object is given back either way. Slow: these run
// in their own test program (label "heavy"), once, outside the sanitizer stages.
#include "reliability_fixture.h"

namespace {
using namespace reliability;

using LimitsTest = JobTest;

TEST_F(LimitsTest, AttributeOfHundredsOfMegabytesFailsThePageWithAClearMessageOrComesThrough) {
  pipeline::JobOptions options = Options({});
  std::string page = "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06/fixedpage\" xml:lang=\"en-US\" "
                     "Width=\"816\" Height=\"1056\"><Path Data=\"M 0,0";
  page.reserve(page.size() + (300u << 20));
  while (page.size() < (300u << 20)) page += " L 1,1";
  page += "\"/></FixedPage>";
  ReplaceEntry("Documents/1/Pages/1.fpage", std::move(page));
  std::string message;
  const HRESULT hr = Run(options, &message);
  if (FAILED(hr)) {
    EXPECT_NE(message.find("1.fpage"), std::string::npos) << message;
    ExpectNoOutput();
  }
  ExpectEverythingReleased();
}

TEST_F(LimitsTest, UserTicketOfAMillionFeaturesComesThroughOrFailsWithAClearMessage) {
  pipeline::JobOptions options = Options({});
  std::vector<std::pair<std::string, std::string>> features;
  features.reserve(1000000);
  for (int i = 0; i < 1000000; ++i) features.emplace_back("ns0000:Feature" + std::to_string(i), "ns0000:On");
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
