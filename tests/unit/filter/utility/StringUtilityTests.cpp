/*
 * Checks the conversion of wide text to UTF-8 in its two steps: a call with no buffer returns the
 * size needed, and a second call with a buffer of that size fills it. Sizes count the terminating
 * zero throughout. The table runs both steps on each text, and the separate tests cover a
 * surrogate pair given as a plain array, a buffer that is too small and null text, which raises an
 * exception instead of returning zero.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "utility/StringUtility.h"

namespace {

struct Utf8Case {
  const char* name;
  std::wstring text;
  std::string utf8;  // without the terminating zero
};

class WideToUtf8Table : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(WideToUtf8Table, MeasureThenConvertGivesTheBytesAndTheirZero) {
  const Utf8Case& c = GetParam();
  const int cbNeeded = StringUtility::WideToUtf8(c.text.c_str(), nullptr, 0);
  EXPECT_EQ(static_cast<int>(c.utf8.size()) + 1, cbNeeded);
  // Four spare bytes of '#' follow the size passed on, so the check at index cbNeeded reads inside
  // the vector. For "Width" cbNeeded is 6, the vector holds 10 bytes, and index 6 must still be
  // '#'.
  std::vector<char> buffer(static_cast<size_t>(cbNeeded) + 4, '#');
  EXPECT_EQ(cbNeeded, StringUtility::WideToUtf8(c.text.c_str(), buffer.data(), cbNeeded));
  EXPECT_EQ(c.utf8, std::string(buffer.data()));
  EXPECT_EQ('#', buffer[static_cast<size_t>(cbNeeded)]);  // nothing beyond the given size
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WideToUtf8Table,
    ::testing::Values(Utf8Case{"EmptyTextIsTheZeroAlone", L"", ""},
                      Utf8Case{"Ascii", L"Width", "Width"},
                      Utf8Case{"TwoByteCharacter", L"\u00e9", "\xc3\xa9"},
                      Utf8Case{"ThreeByteCharacter", L"\u20ac", "\xe2\x82\xac"},
                      // One character beyond the Basic Multilingual Plane written as a surrogate pair.
                      Utf8Case{"SurrogatePairIsOneFourByteCharacter", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)},
                               "\xf0\x9f\x98\x80"},
                      Utf8Case{"CodePointAboveTheBmp", std::wstring{wchar_t(0x1F600)}, "\xf0\x9f\x98\x80"}),
    [](const ::testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

// 0xD83D and 0xDE00 combine to 0x1F600, which takes four bytes, and the zero makes five. Encoding
// each half by itself would take three bytes apiece and give seven.
TEST(StringUtility, SurrogatePairNeedsFiveBytesWithTheZero) {
  const wchar_t text[] = {wchar_t(0xD83D), wchar_t(0xDE00), 0};
  EXPECT_EQ(5, StringUtility::WideToUtf8(text, nullptr, 0));
}

TEST(StringUtility, BufferTooSmallGivesZero) {
  char buffer[3];
  EXPECT_EQ(0, StringUtility::WideToUtf8(L"abc", buffer, 3));  // needs 4 with the zero
}

TEST(StringUtility, NullTextRaisesLocatedInvalidArgument) {
  try {
    StringUtility::WideToUtf8(nullptr, nullptr, 0);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& error) {
    const std::string message = error.what();
    EXPECT_NE(std::string::npos, message.find("Base/utility/StringUtility.cpp(")) << message;
    EXPECT_NE(std::string::npos, message.find("pWideCharStr is null.")) << message;
  }
}

}  // namespace
