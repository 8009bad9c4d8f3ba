#include <gtest/gtest.h>

#include "pipeline/text.h"

using pipeline::Utf8ToWide;
using pipeline::WideToUtf8;

TEST(Text, RoundTripsEveryPlaneOfUnicode) {
  std::wstring wide = L"a\u00e9\u20ac\U0001F600";
  EXPECT_EQ(Utf8ToWide(WideToUtf8(wide)), wide);
  EXPECT_EQ(WideToUtf8(wide), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(Text, BrokenUtf8BecomesReplacementCharactersWithoutLosingTheRest) {
  EXPECT_EQ(Utf8ToWide("a\xC3"), L"a\uFFFD");
  EXPECT_EQ(Utf8ToWide("\xFFz"), L"\uFFFDz");
  EXPECT_EQ(Utf8ToWide("\xC0\xAFx"), L"\uFFFD\uFFFDx");  // overlong '/' is refused
  EXPECT_EQ(Utf8ToWide("\xED\xA0\x80"), L"\uFFFD\uFFFD\uFFFD");  // a surrogate is no character
}
