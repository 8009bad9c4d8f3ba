#include <gtest/gtest.h>

#include <string>

#include "com/guid.h"
#include "com/objidl.h"

namespace {

constexpr GUID kSample = {0x12345678, 0x9abc, 0xdef0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};

TEST(GuidText, PrintsBracedUpperCaseForm) {
  EXPECT_EQ(com::GuidToString(kSample), "{12345678-9ABC-DEF0-0123-456789ABCDEF}");
  wchar_t buffer[39];
  ASSERT_EQ(StringFromGUID2(IID_IStream, buffer, 39), 39);
  EXPECT_EQ(std::wstring(buffer), L"{0000000C-0000-0000-C000-000000000046}");
}

TEST(GuidText, RefusesBufferOneCharacterShort) {
  wchar_t buffer[39] = {L'x'};
  EXPECT_EQ(StringFromGUID2(kSample, buffer, 38), 0);
  EXPECT_EQ(StringFromGUID2(kSample, nullptr, 39), 0);
}

TEST(GuidText, ParsesEitherCaseAndRoundTrips) {
  GUID g{};
  ASSERT_TRUE(com::GuidFromString("{12345678-9abc-DEF0-0123-456789abcdef}", &g));
  EXPECT_TRUE(IsEqualGUID(g, kSample));
  CLSID c{};
  ASSERT_EQ(CLSIDFromString(L"{0C733A30-2A1C-11CE-ADE5-00AA0044773D}", &c), S_OK);
  EXPECT_TRUE(IsEqualGUID(c, IID_ISequentialStream));
  EXPECT_TRUE(com::GuidFromString(com::GuidToString(c), &g));
  EXPECT_TRUE(IsEqualGUID(g, c));
}

TEST(GuidText, RejectsMalformedTextsWithoutTouchingOutput) {
  const char* bad[] = {
      "",
      "12345678-9abc-def0-0123-456789abcdef",     // no braces
      "{12345678-9abc-def0-0123-456789abcdef",    // no closing brace
      "{12345678-9abc-def0-0123-456789abcdef}x",  // trailing text
      "{12345678-9abc-def0-0123-456789abcdeg}",   // not hex
      "{12345678+9abc-def0-0123-456789abcdef}",   // wrong separator
      "{1234567-89abc-def0-0123-456789abcdef}",   // separator misplaced
      "{12345678-9abc-def0-0123-456789abcde}",    // one digit short
      " {12345678-9abc-def0-0123-456789abcdef}",  // leading blank
  };
  for (const char* text : bad) {
    GUID g = kSample;
    EXPECT_FALSE(com::GuidFromString(text, &g)) << text;
    EXPECT_TRUE(IsEqualGUID(g, kSample)) << text;
    std::wstring wide(text, text + std::char_traits<char>::length(text));
    CLSID c = kSample;
    EXPECT_EQ(CLSIDFromString(wide.c_str(), &c), E_INVALIDARG) << text;
    EXPECT_TRUE(IsEqualGUID(c, kSample)) << text;
  }
  GUID g{};
  EXPECT_EQ(CLSIDFromString(nullptr, &g), E_INVALIDARG);
  EXPECT_EQ(IIDFromString(L"{0C733A30-2A1C-11CE-ADE5-00AA0044773D}", nullptr), E_INVALIDARG);
}

TEST(GuidText, WideCharactersOutsideAsciiAreNotDigits) {
  // A code point whose low byte is a hex digit must not be taken for that digit.
  std::wstring text = L"{12345678-9abc-def0-0123-456789abcdef}";
  text[1] = static_cast<wchar_t>(0x10031);
  GUID g{};
  EXPECT_EQ(CLSIDFromString(text.c_str(), &g), E_INVALIDARG);
}

}  // namespace
