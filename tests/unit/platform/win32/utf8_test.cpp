#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "win32/stringapiset.h"
#include "win32/winbase.h"

namespace {

std::string ToUtf8(const std::wstring& text, DWORD flags = 0) {
  const int n = WideCharToMultiByte(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n == 0) return "<fail>";
  std::string out(static_cast<std::size_t>(n), '\0');
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr),
            n);
  return out;
}

std::wstring FromUtf8(const std::string& bytes, DWORD flags = 0) {
  const int n = MultiByteToWideChar(CP_UTF8, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n == 0) return L"<fail>";
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n), n);
  return out;
}

int Utf8LengthOf(unsigned cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }
bool IsSurrogate(unsigned cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Utf8, KnownEncodingsAtEveryLengthBoundary) {
  struct Case {
    unsigned cp;
    const char* bytes;
  } cases[] = {{0x41, "A"},
               {0x7F, "\x7F"},
               {0x80, "\xC2\x80"},
               {0xE9, "\xC3\xA9"},
               {0x7FF, "\xDF\xBF"},
               {0x800, "\xE0\xA0\x80"},
               {0x20AC, "\xE2\x82\xAC"},
               {0xFFFF, "\xEF\xBF\xBF"},
               {0x10000, "\xF0\x90\x80\x80"},
               {0x1F600, "\xF0\x9F\x98\x80"},
               {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
  for (const Case& c : cases) {
    const std::wstring wide(1, static_cast<wchar_t>(c.cp));
    EXPECT_EQ(ToUtf8(wide), c.bytes) << std::hex << c.cp;
    EXPECT_EQ(FromUtf8(c.bytes), wide) << std::hex << c.cp;
  }
}

TEST(Utf8, EveryCodePointRoundTripsAndMeasuresItsLength) {
  std::wstring all;
  std::size_t expectedBytes = 0;
  for (unsigned cp = 1; cp <= 0x10FFFF; ++cp) {
    if (IsSurrogate(cp)) continue;
    const wchar_t one[2] = {static_cast<wchar_t>(cp), 0};
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, one, 1, nullptr, 0, nullptr, nullptr), Utf8LengthOf(cp)) << std::hex << cp;
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, one, -1, nullptr, 0, nullptr, nullptr), Utf8LengthOf(cp) + 1)
        << std::hex << cp;
    all.push_back(static_cast<wchar_t>(cp));
    expectedBytes += static_cast<std::size_t>(Utf8LengthOf(cp));
  }
  const std::string bytes = ToUtf8(all, WC_ERR_INVALID_CHARS);
  EXPECT_EQ(bytes.size(), expectedBytes);
  EXPECT_EQ(FromUtf8(bytes, MB_ERR_INVALID_CHARS), all);
}

TEST(Utf8, EverySurrogatePairBecomesOneFourByteSequence) {
  for (unsigned high = 0xD800; high <= 0xDBFF; ++high) {
    for (unsigned low = 0xDC00; low <= 0xDFFF; low += 0x3F) {
      const unsigned cp = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
      const std::wstring pair = {static_cast<wchar_t>(high), static_cast<wchar_t>(low)};
      const std::string bytes = ToUtf8(pair, WC_ERR_INVALID_CHARS);
      ASSERT_EQ(bytes.size(), 4u) << std::hex << high << ' ' << low;
      ASSERT_EQ(FromUtf8(bytes), std::wstring(1, static_cast<wchar_t>(cp)));
    }
  }
}

TEST(Utf8, NonBmpCharacterAsSurrogatePairMeasuresFiveWithTerminator) {
  const wchar_t text[] = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00), 0};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr), 5);
  char out[5];
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, out, 5, nullptr, nullptr), 5);
  EXPECT_EQ(std::string(out), "\xF0\x9F\x98\x80");
}

TEST(Utf8, EveryLoneSurrogateBecomesReplacementOrFailsWhenStrict) {
  for (unsigned s = 0xD800; s <= 0xDFFF; ++s) {
    const std::wstring lone = {L'a', static_cast<wchar_t>(s), L'b'};
    ASSERT_EQ(ToUtf8(lone), "a" + kReplacement + "b") << std::hex << s;
    SetLastError(0);
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone.data(), 3, nullptr, 0, nullptr, nullptr), 0);
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  }
}

TEST(Utf8, BrokenPairsAndOutOfRangeValuesAreReplacedOneEach) {
  struct Case {
    std::wstring wide;
    std::string bytes;
  } cases[] = {
      {{static_cast<wchar_t>(0xDE00), static_cast<wchar_t>(0xD83D)}, kReplacement + kReplacement},  // reversed
      {{static_cast<wchar_t>(0xD83D)}, kReplacement},                                                // high at end
      {{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)},
       kReplacement + "\xF0\x9F\x98\x80"},  // the second high pairs with the low
      {{static_cast<wchar_t>(0x110000)}, kReplacement},
      {{static_cast<wchar_t>(0x7FFFFFFF)}, kReplacement},
  };
  for (const Case& c : cases) EXPECT_EQ(ToUtf8(c.wide), c.bytes);
}

TEST(Utf8, MeasureConvertContract) {
  const wchar_t text[] = L"h\u00e9!";  // 1 + 2 + 1 bytes
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr), 5);  // with its zero
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, 3, nullptr, 0, nullptr, nullptr), 4);   // without
  char out[8];
  std::memset(out, 'x', sizeof out);
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, out, 5, nullptr, nullptr), 5);
  EXPECT_EQ(std::string(out), "h\xC3\xA9!");
  std::memset(out, 'x', sizeof out);
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, 3, out, 4, nullptr, nullptr), 4);
  EXPECT_EQ(out[4], 'x') << "no terminator is written for an explicit length";
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, out, 4, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  wchar_t wide[8];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9!", -1, nullptr, 0), 4);
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9!", -1, wide, 4), 4);
  EXPECT_EQ(std::wstring(wide), L"h\u00e9!");
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9!", -1, wide, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(Utf8, InvalidArgumentsFailWithLastError) {
  char out[4];
  wchar_t wide[4];
  using Call = int (*)(char*, wchar_t*);
  struct Case {
    Call call;
    DWORD error;
  } cases[] = {
      {[](char* o, wchar_t*) { return WideCharToMultiByte(CP_UTF8, 0, nullptr, -1, o, 4, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {[](char* o, wchar_t*) { return WideCharToMultiByte(CP_UTF8, 0, L"a", 0, o, 4, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {[](char* o, wchar_t*) { return WideCharToMultiByte(CP_UTF8, 0, L"a", -2, o, 4, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {[](char*, wchar_t*) { return WideCharToMultiByte(CP_UTF8, 0, L"a", -1, nullptr, 4, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {[](char* o, wchar_t*) { return WideCharToMultiByte(CP_UTF8, 0, L"a", -1, o, -1, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {[](char* o, wchar_t*) { return WideCharToMultiByte(1252, 0, L"a", -1, o, 4, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {[](char* o, wchar_t*) { return WideCharToMultiByte(CP_UTF8, 0x400, L"a", -1, o, 4, nullptr, nullptr); },
       ERROR_INVALID_FLAGS},
      {[](char* o, wchar_t*) { return WideCharToMultiByte(CP_UTF8, 0, L"a", -1, o, 4, "?", nullptr); },
       ERROR_INVALID_PARAMETER},
      {[](char*, wchar_t* w) { return MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, w, 4); }, ERROR_INVALID_PARAMETER},
      {[](char*, wchar_t* w) { return MultiByteToWideChar(CP_UTF8, 0, "a", 0, w, 4); }, ERROR_INVALID_PARAMETER},
      {[](char*, wchar_t*) { return MultiByteToWideChar(CP_UTF8, 0, "a", -1, nullptr, 4); }, ERROR_INVALID_PARAMETER},
      {[](char*, wchar_t* w) { return MultiByteToWideChar(CP_UTF8, 0x1000, "a", -1, w, 4); }, ERROR_INVALID_FLAGS},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SetLastError(0);
    EXPECT_EQ(cases[i].call(out, wide), 0) << "case " << i;
    EXPECT_EQ(GetLastError(), cases[i].error) << "case " << i;
  }
}

TEST(Utf8, IllFormedSequencesReplaceTheirLongestValidPrefix) {
  const std::wstring R(1, static_cast<wchar_t>(0xFFFD));
  struct Case {
    std::string bytes;
    std::wstring wide;
  } cases[] = {
      {"\x80", R},                                       // lone continuation byte
      {"\xC0\x80", R + R},                               // overlong NUL
      {"\xC1\xBF", R + R},                               // overlong
      {"\xE0\x80\x80", R + R + R},                       // overlong three-byte form
      {"\xED\xA0\x80", R + R + R},                       // an encoded surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},               // beyond U+10FFFF
      {"\xF5\x80", R + R},                               // no such lead byte
      {"\xE2\x82", R},                                   // truncated at the end
      {"\xE2\x82" "A", R + L"A"},                        // truncated before a character
      {"\xF0\x9F\x98" "A\xF0\x9F\x98\x80", R + L"A\U0001F600"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FromUtf8(c.bytes), c.wide);
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.bytes.data(), static_cast<int>(c.bytes.size()),
                                  nullptr, 0),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  }
}

}  // namespace
