// What the filter says to CUPS.
#include <gtest/gtest.h>

#include "cups/filter_messages.h"

using namespace cupsfilter;

TEST(FilterMessages, AFailureIsOneErrorLineWithStepCodeTextDetailAndPartButNoProgramName) {
  // HRESULT_FROM_WIN32(13) is 0x8007000D: 0x8007 marks a Win32 error and 13 is 0xD. The line break
  // in the detail must become a space, or CUPS would read two messages.
  pipeline::JobError error("reading the input package", HRESULT_FROM_WIN32(13), "the part is not\nwell-formed",
                           "/Documents/1/Pages/2.fpage");
  EXPECT_EQ(ErrorLine(error),
            "ERROR: reading the input package failed: 0x8007000D The data is invalid.: the part is not well-formed "
            "(part /Documents/1/Pages/2.fpage)");
}

TEST(FilterMessages, TheProgramsLinesTakeTheCupsPrefixInsteadOfTheProgramName) {
  // The program's name goes, while "page 1: ", which also ends in a colon, has to stay.
  EXPECT_EQ(WithPrefix("DEBUG", "xpsfilterpipe: page 1: JobFeedDirection=LongEdgeFirst"),
            "DEBUG: page 1: JobFeedDirection=LongEdgeFirst");
  EXPECT_EQ(WithPrefix("INFO", "no program name here"), "INFO: no program name here");
}

TEST(FilterMessages, ALineBreakInAValueCannotSplitAMessageInTwo) {
  EXPECT_EQ(CupsLine("ERROR", "media-source \"tray\n-5\" is not known"), "ERROR: media-source \"tray -5\" is not known");
  // Each control character becomes a space of its own, so "\r\n" leaves two.
  EXPECT_EQ(CupsLine("DEBUG", "VP_Platform \"Delvan\r\nA\""), "DEBUG: VP_Platform \"Delvan  A\"");
}

TEST(FilterMessages, SuccessSetsThePageCountForAccountingAndSaysWhatWasTurned) {
  pipeline::JobCounts counts;
  counts.pages = 3;
  counts.pagesRewritten = 2;
  EXPECT_EQ(SuccessLines(counts), "PAGE: total 3\nINFO: 3 pages, 2 turned for the feed direction\n");
  // One page takes the singular, and the INFO line comes even when nothing was turned.
  counts.pages = 1;
  counts.pagesRewritten = 0;
  EXPECT_EQ(SuccessLines(counts), "PAGE: total 1\nINFO: 1 page, 0 turned for the feed direction\n");
}
