// Numbers are read and written as the C library does in the C locale, by a means no locale
// touches: every case is checked against wcstod, wcstol and swprintf run in the C locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>

#include "utility/NumberText.h"

namespace {

// The C locale is set before each test because the expected values come from wcstod, wcstol and
// swprintf, which follow the locale of the process. ASSERT_NE in SetUp keeps the test body from
// running if the locale cannot be set.
class CLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr); }
};

// NaNs count as equal whatever their sign or payload, since only being a NaN matters here. Other
// values must match bit for bit.
bool SameDouble(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;  // -0 and 0 differ
}

constexpr const wchar_t* kNumbers[] = {
    L"600", L"  \t\n816.5", L"+2", L"-0.25e1", L"-0", L".5", L"5.", L"1e", L"1e+", L"1E-3x", L"12abc",
    L"1,5", L"0x10", L"0X1.8p3", L"0x", L"0xg", L"-0x1p-2", L"inf", L"-Infinity", L"nan", L"1e308", L"1e309",
    L"-1e400", L"1e-400", L"4.9e-324", L"0.000000000000000000001e-300", L"123456789012345678901234567890",
    L"", L"   ", L"abc", L"--1", L"+-1", L"\u00a01", L"1\u00a0", L"\u0661", L"9999999999999999999999e-22",
};

TEST_F(CLocaleTest, ReadDoubleAgreesWithWcstodInTheCLocale) {
  for (size_t i = 0; i < std::size(kNumbers); ++i) {
    const wchar_t* text = kNumbers[i];
    EXPECT_TRUE(SameDouble(NumberText::ReadDouble(text), std::wcstod(text, nullptr)))
        << "case " << i << ": ours " << NumberText::ReadDouble(text) << ", wcstod " << std::wcstod(text, nullptr);
  }
}

// Where long has 64 bits, wcstol returns 2147483648 unchanged, so the expected value is cut to the
// 32-bit range by hand. 99999999999999999999 first saturates at LONG_MAX and then becomes
// 2147483647.
TEST_F(CLocaleTest, ReadLongAgreesWithWcstolClampedTo32Bits) {
  constexpr const wchar_t* kIntegers[] = {L"3",   L" -12", L"+7x",        L"12abc",       L"",
                                          L"-",  L"0x10", L"2147483647", L"2147483648",  L"-2147483649",
                                          L"99999999999999999999", L"\v\f\r 5", L"\u00a05", L"--5"};
  for (size_t i = 0; i < std::size(kIntegers); ++i) {
    const wchar_t* text = kIntegers[i];
    long expected = std::wcstol(text, nullptr, 10);
    if (expected > 2147483647L) expected = 2147483647L;
    // The lower bound is written as a subtraction because 2147483648 does not fit a 32-bit long
    // before the minus sign applies.
    if (expected < -2147483647L - 1) expected = -2147483647L - 1;
    EXPECT_EQ(NumberText::ReadLong(text), expected) << "case " << i;
  }
}

TEST_F(CLocaleTest, AppendFixedWritesWhatPrintfWritesWithAPointAndNoGrouping) {
  constexpr double kValues[] = {0.0, -0.0, 600.0, 816.5, 0.125, 0.135, 2.675, 1e-7, -1056.004999, 3.4028234e38,
                                123456789.987654321};
  for (int decimals : {2, 4}) {
    for (double value : kValues) {
      // The longest value, 3.4028234e38, has 39 digits before the point, so 512 characters are
      // ample.
      wchar_t expected[512];
      std::swprintf(expected, 512, L"%.*f", decimals, value);
      // The text starts as "x" to show that AppendFixed adds to what is there instead of replacing
      // it.
      std::wstring ours = L"x";
      NumberText::AppendFixed(ours, value, decimals);
      EXPECT_EQ(ours, std::wstring(L"x") + expected) << value << " with " << decimals << " decimals";
    }
  }
}

}  // namespace
