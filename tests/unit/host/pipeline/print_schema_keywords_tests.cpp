#include <gtest/gtest.h>

#include "pipeline/print_schema_keywords.h"

using namespace pipeline;

TEST(PaperSizeNames, HoldTheFiltersTwoVocabulariesWithoutTheirUnknownEntry) {
  size_t media = 0, output = 0;
  for (const auto& size : PaperSizeNames()) {
    media += size.media != NameKind::None;
    output += size.output != NameKind::None;
  }
  EXPECT_EQ(media, 262u);
  EXPECT_EQ(output, 275u);
}

struct KindCase {
  TicketFeature feature;
  const char* option;
  NameKind kind;
};

class NameKindOf : public ::testing::TestWithParam<KindCase> {};

// A keyword written with the driver's prefix, or a private name with the keywords prefix, is
// a ticket the driver reads otherwise than the user meant.
TEST_P(NameKindOf, TellsKeywordsFromTheFiltersPrivateNamesByFeature) {
  EXPECT_EQ(KindOf(GetParam().feature, GetParam().option), GetParam().kind) << GetParam().option;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameKindOf,
    ::testing::Values(KindCase{TicketFeature::PageMediaSize, "ISOA4", NameKind::Keyword},
                      KindCase{TicketFeature::PageMediaSize, "ISOA4Rotated", NameKind::Private},
                      KindCase{TicketFeature::JobOutputPaperSize, "ISOA4Rotated", NameKind::Keyword},
                      KindCase{TicketFeature::JobOutputPaperSize, "_16KAI_GCO", NameKind::Private},
                      KindCase{TicketFeature::JobOutputPaperSize, "SameAsPaperSize", NameKind::Keyword},
                      KindCase{TicketFeature::PageMediaSize, "SameAsPaperSize", NameKind::None},
                      KindCase{TicketFeature::PageMediaSize, "isoa4", NameKind::None},
                      KindCase{TicketFeature::PageInputBin, "Manual", NameKind::Keyword},
                      KindCase{TicketFeature::PageInputBin, "Tray5", NameKind::Private},
                      KindCase{TicketFeature::PageInputBin, "tray5", NameKind::None},
                      KindCase{TicketFeature::PageOrientation, "ReverseLandscape", NameKind::Keyword},
                      KindCase{TicketFeature::JobFeedDirection, "Portrait", NameKind::None}));

TEST(MediaSizeNear, GivesTheFirstNameWithinHalfAMillimetreBothWays) {
  ASSERT_NE(MediaSizeNear(215900, 279400), nullptr);
  EXPECT_EQ(MediaSizeNear(215900, 279400)->name, "NorthAmericaLetter");  // not NorthAmericaNote, of the same size
  EXPECT_EQ(MediaSizeNear(210400, 297500)->name, "ISOA4");
  EXPECT_EQ(MediaSizeNear(297000, 210000)->name, "ISOA4Rotated");
  EXPECT_EQ(MediaSizeNear(26501, 37000), nullptr);  // ISOA10 is 26000 wide
  EXPECT_EQ(MediaSizeNear(300, 300), nullptr) << "the names of no fixed size match no size";
}

// The filter's third rule compares the platform exactly: DelvanA in another letter case is
// another platform, and the rule never holds for it.
TEST(PlatformProblem, SuggestsTheFiltersPlatformForANameThatDiffersInLetterCaseOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"DelvanA", nullptr}, {"DelvanB", nullptr}, {"OtherPlatform", nullptr}, {"", nullptr},
      {"delvana", "did you mean DelvanA?"}, {"DELVANB", "did you mean DelvanB?"},
  };
  for (const auto& [value, problem] : cases) {
    auto found = PlatformProblem(value);
    if (!problem) {
      EXPECT_FALSE(found) << value << ": " << *found;
    } else {
      ASSERT_TRUE(found) << value << " was taken";
      EXPECT_NE(found->find(problem), std::string::npos) << value << ": " << *found;
    }
  }
}
