// The writer's own UTF-8 encoding agrees with the system's converter (WideCharToMultiByte,
// CP_UTF8) on every kind of text, lone surrogates included.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "FakeSaxAttributes.h"
#include "com/com_ptr.h"
#include "win32/stringapiset.h"
#include "xps/FixedPageSaxHandlerBase.h"

namespace {
std::string SystemUtf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), size, nullptr, nullptr);
  bytes.pop_back();  // the terminating zero
  return bytes;
}

std::string WrittenValue(const std::wstring& value, const std::wstring& name = L"Name") {
  std::ostringstream out;
  ComPtr<FixedPageSaxHandlerBase> handler;
  handler.Attach(new FixedPageSaxHandlerBase(out, 90.0f, 1.0f));
  FakeSaxAttributes attributes{{name, value}};
  EXPECT_EQ(S_OK, handler->startElement(L"", 0, L"Path", 4, L"Path", 4, &attributes));
  const std::string tag = out.str();
  const std::string prefix = "<Path " + SystemUtf8(name) + "=\"";
  return tag.substr(prefix.size(), tag.size() - prefix.size() - 2);
}

// Character by character, as the escaping rules are written down.
std::string ReferenceEscaped(const std::wstring& value, bool unicodeString) {
  std::string out;
  for (wchar_t c : value) {
    switch (c) {
      case L'&': out += "&amp;"; break;
      case L'<': out += "&lt;"; break;
      case L'"': out += "&quot;"; break;
      case L'>': out += unicodeString ? "&gt;" : ">"; break;
      case L'\'': out += unicodeString ? "&apos;" : "'"; break;
      case L'\t': out += "&#x9;"; break;
      case L'\n': out += "&#xA;"; break;
      case L'\r': out += "&#xD;"; break;
      default: out += SystemUtf8(std::wstring(1, c)); break;
    }
  }
  return out;
}

TEST(FixedPageSaxHandlerUtf8Test, EscapingAgreesWithTheRulesWhereverTheSpecialCharacterStands) {
  const wchar_t specials[] = {L'&', L'<', L'>', L'"', L'\'', L'\t', L'\n', L'\r', 0xE9, 0x1F600};
  // Past two blocks of sixteen units, so that a special character stands first, inside and last
  // in a block and in the units after the blocks.
  for (std::size_t length = 1; length <= 40; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (const wchar_t special : specials) {
        std::wstring value(length, L'a');
        for (std::size_t i = 0; i < length; ++i) value[i] = static_cast<wchar_t>(L'a' + i % 26);
        value[at] = special;
        EXPECT_EQ(ReferenceEscaped(value, false), WrittenValue(value)) << "length " << length << " at " << at;
        EXPECT_EQ(ReferenceEscaped(value, true), WrittenValue(value, L"UnicodeString"))
            << "length " << length << " at " << at;
      }
    }
  }
}

TEST(FixedPageSaxHandlerUtf8Test, SurrogatePairsAndLoneHalvesAreEncodedWhereverTheyStand) {
  const std::wstring pieces[] = {{0xD83D, 0xDE00}, {0xD83D}, {0xDE00}, {0x20AC}};
  for (std::size_t length = 0; length <= 36; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      for (const std::wstring& piece : pieces) {
        std::wstring value(length, L'a');
        value.insert(at, piece);
        EXPECT_EQ(SystemUtf8(value), WrittenValue(value)) << "length " << length << " at " << at;
      }
    }
  }
}

TEST(FixedPageSaxHandlerUtf8Test, EncodesEveryTextAsTheSystemConverterDoes) {
  const std::wstring texts[] = {
      L"plain ascii",
      {0xE9, 0x7FF, 0x800, 0xFFFF},                   // two- and three-byte forms
      {0x10000, 0x1F600, 0x10FFFF},                   // four-byte forms as code points
      {0xD83D, 0xDE00, L'x'},                         // a surrogate pair
      {0xD800, L'a', 0xDC00, L'b'},                   // lone surrogates
      {0xDBFF},                                       // a high surrogate at the end
      {static_cast<wchar_t>(0x110000), L'z'},         // beyond Unicode
  };
  for (const std::wstring& text : texts) EXPECT_EQ(SystemUtf8(text), WrittenValue(text));
}
}  // namespace
