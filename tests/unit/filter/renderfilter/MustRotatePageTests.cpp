// The feed-direction decision as a table: the three rules, letter case, the platform test,
// SameAsPaperSize and the five output paper codes.
#include <gtest/gtest.h>

#include "RenderFilter.h"
#include "com/live_objects.h"
#include "oleaut/scoped_bstr.h"

namespace {
// One row of the decision table. All texts may be null, which one row uses to show that missing
// values turn nothing.
struct RotationCase {
  // Becomes part of the test's name, so it must be unique in the table and hold just letters,
  // digits and underscores.
  const char* name;
  // Matters together with Tray5: LongEdgeFirst turns a Portrait page and ShortEdgeFirst a
  // Landscape one, while the two crossed pairs stay as they are.
  const wchar_t* jobFeedDirection;
  // Exactly L"Tray5" leads to rules 1 and 2 and shuts out rule 3. Any other text goes to rule 3,
  // even L"TRAY5", which turns the page on DelvanA with ISOA4 output.
  const wchar_t* pageInputBin;
  // Compared as a whole word, so ReversePortrait does not count as Portrait. Under rule 3 a
  // ReverseLandscape page turns just as a Portrait one does.
  const wchar_t* pageOrientation;
  // Rule 3 needs exactly DelvanA or DelvanB. Another letter case, a trailing blank or an empty
  // text rules it out.
  const wchar_t* platform;
  // Counts just when the output size is SameAsPaperSize. With FitToImageSize an ISOA4 page stays
  // unturned, although ISOA4 is one of the five codes.
  const wchar_t* pageMediaSizeName;
  // Rule 3 turns the page for ISOA4, JISB5, NorthAmericaLetter, _16KAI_GCO and _16KAI. The match
  // is exact: isoa4 and NorthAmericaLetterRotated don't count.
  const wchar_t* jobOutputPaperSize;
  bool mustRotate;
};

class MustRotatePageTest : public ::testing::TestWithParam<RotationCase> {};

TEST_P(MustRotatePageTest, DecidesAsTheRulesSay) {
  const RotationCase& c = GetParam();
  // The system strings are made before the count is taken, so the comparison covers just what the
  // decision itself allocates.
  const ScopedBstr feed(c.jobFeedDirection), bin(c.pageInputBin), orientation(c.pageOrientation),
      platform(c.platform), media(c.pageMediaSizeName), output(c.jobOutputPaperSize);
  const long stringsBefore = com::LiveStringCount();
  // The decision is a static call that depends on these six texts alone as far as the table goes,
  // so no filter or pipeline has to be set up.
  EXPECT_EQ(c.mustRotate, RenderFilter::MustRotatePage(feed, bin, orientation, platform, media, output));
  EXPECT_EQ(stringsBefore, com::LiveStringCount()) << "the decision leaked a system string";
}

// An output size that is not among the five codes, so rows using it can't turn through rule 3 and
// isolate the first two rules.
constexpr const wchar_t* kNone = L"None";

// Neighbouring rows mostly differ in one value, so a failure points at the rule concerned. For
// example, LongEdgeFirst with AutoTray on DelvanB and SameAsPaperSize takes the media size as
// output: NorthAmericaLetter is one of the five codes and turns the page, ISOA3 is not and leaves
// it. A new output code or platform needs a row that turns and a near miss that doesn't. The
// lambda at the end uses the row's name in place of an index.
INSTANTIATE_TEST_SUITE_P(
    Rules, MustRotatePageTest,
    ::testing::Values(
        // Rule 1 and rule 2.
        RotationCase{"LongEdgePortraitTray5", L"LongEdgeFirst", L"Tray5", L"Portrait", L"", L"ISOA4", kNone, true},
        RotationCase{"ShortEdgeLandscapeTray5", L"ShortEdgeFirst", L"Tray5", L"Landscape", L"", L"ISOA4", kNone, true},
        RotationCase{"LongEdgeLandscapeTray5", L"LongEdgeFirst", L"Tray5", L"Landscape", L"", L"ISOA4", kNone, false},
        RotationCase{"ShortEdgePortraitTray5", L"ShortEdgeFirst", L"Tray5", L"Portrait", L"", L"ISOA4", kNone, false},
        RotationCase{"Tray5NeverLooksAtRule3", L"LongEdgeFirst", L"Tray5", L"Landscape", L"DelvanA", L"ISOA4",
                     L"ISOA4", false},
        RotationCase{"ReversePortraitIsNotPortrait", L"LongEdgeFirst", L"Tray5", L"ReversePortrait", L"", L"ISOA4",
                     kNone, false},
        RotationCase{"TicketDefaultsTurnNothing", L"LongEdgeFirst", L"AutoTray", L"Portrait", L"", L"ISOA4", kNone,
                     false},
        RotationCase{"NullTextsTurnNothing", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, false},
        // Letter case: exact comparisons.
        RotationCase{"BinInOtherCaseIsAnotherBin", L"LongEdgeFirst", L"tray5", L"Portrait", L"", L"ISOA4", kNone,
                     false},
        RotationCase{"BinInOtherCaseGoesToRule3", L"LongEdgeFirst", L"TRAY5", L"Portrait", L"DelvanA", L"ISOA4",
                     L"ISOA4", true},
        RotationCase{"FeedDirectionInOtherCase", L"longEdgeFirst", L"Tray5", L"Portrait", L"", L"ISOA4", kNone, false},
        RotationCase{"OrientationInOtherCase", L"ShortEdgeFirst", L"Tray5", L"landscape", L"", L"ISOA4", kNone, false},
        RotationCase{"OutputSizeInOtherCase", L"LongEdgeFirst", L"AutoTray", L"Portrait", L"DelvanA", L"ISOA4",
                     L"isoa4", false},
        // Rule 3: the platform test.
        RotationCase{"DelvanAWithISOA4", L"ShortEdgeFirst", L"AutoTray", L"ReverseLandscape", L"DelvanA", L"ISOA3",
                     L"ISOA4", true},
        RotationCase{"DelvanBWithISOA4", L"LongEdgeFirst", L"Manual", L"Portrait", L"DelvanB", L"ISOA3", L"ISOA4",
                     true},
        RotationCase{"EmptyPlatform", L"LongEdgeFirst", L"AutoTray", L"Portrait", L"", L"ISOA4", L"ISOA4", false},
        RotationCase{"PlatformInOtherCase", L"LongEdgeFirst", L"AutoTray", L"Portrait", L"delvanA", L"ISOA4",
                     L"ISOA4", false},
        RotationCase{"OtherPlatform", L"LongEdgeFirst", L"AutoTray", L"Portrait", L"DelvanC", L"ISOA4", L"ISOA4",
                     false},
        RotationCase{"PlatformWithBlank", L"LongEdgeFirst", L"AutoTray", L"Portrait", L"DelvanA ", L"ISOA4",
                     L"ISOA4", false},
        // Rule 3: the five output codes and their neighbours.
        RotationCase{"OutputJISB5", L"LongEdgeFirst", L"AutoTray", L"Portrait", L"DelvanA", L"", L"JISB5", true},
        RotationCase{"OutputLetter", L"LongEdgeFirst", L"AutoTray", L"Portrait", L"DelvanA", L"",
                     L"NorthAmericaLetter", true},
        RotationCase{"Output16KaiGco", L"LongEdgeFirst", L"AutoTray", L"Portrait", L"DelvanB", L"", L"_16KAI_GCO",
                     true},
        RotationCase{"Output16Kai", L"LongEdgeFirst", L"AutoTray", L"Portrait", L"DelvanB", L"", L"_16KAI", true},
        RotationCase{"OutputISOA3", L"LongEdgeFirst", L"AutoTray", L"Portrait", L"DelvanA", L"ISOA4", L"ISOA3", false},
        RotationCase{"OutputLetterRotated", L"LongEdgeFirst", L"AutoTray", L"Portrait", L"DelvanA", L"",
                     L"NorthAmericaLetterRotated", false},
        RotationCase{"OutputNoneNamesNoEntry", L"LongEdgeFirst", L"AutoTray", L"Portrait", L"DelvanA", L"ISOA4", kNone,
                     false},
        // Rule 3: SameAsPaperSize takes the page's media size, looked up among output sizes.
        RotationCase{"SameAsPaperSizeWithLetter", L"LongEdgeFirst", L"AutoTray", L"Portrait", L"DelvanB",
                     L"NorthAmericaLetter", L"SameAsPaperSize", true},
        RotationCase{"SameAsPaperSizeWithISOA3", L"LongEdgeFirst", L"AutoTray", L"Portrait", L"DelvanB", L"ISOA3",
                     L"SameAsPaperSize", false},
        RotationCase{"SameAsPaperSizeWith16Kai", L"LongEdgeFirst", L"AutoTray", L"Portrait", L"DelvanA", L"_16KAI",
                     L"SameAsPaperSize", true},
        RotationCase{"SameAsPaperSizeWithCustomSize", L"LongEdgeFirst", L"AutoTray", L"Portrait", L"DelvanA",
                     L"CustomMediaSize", L"SameAsPaperSize", false},
        RotationCase{"SameAsPaperSizeWithoutPlatform", L"LongEdgeFirst", L"AutoTray", L"Portrait", L"",
                     L"NorthAmericaLetter", L"SameAsPaperSize", false},
        RotationCase{"MediaSizeAloneDoesNotCount", L"LongEdgeFirst", L"AutoTray", L"Portrait", L"DelvanA", L"ISOA4",
                     L"FitToImageSize", false}),
    [](const ::testing::TestParamInfo<RotationCase>& info) { return std::string(info.param.name); });
}  // namespace
