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

std::string WrittenValue(const std::wstring& value) {
  std::ostringstream out;
  ComPtr<FixedPageSaxHandlerBase> handler;
  handler.Attach(new FixedPageSaxHandlerBase(out, 90.0f, 1.0f));
  FakeSaxAttributes attributes{{L"Name", value}};
  EXPECT_EQ(S_OK, handler->startElement(L"", 0, L"Path", 4, L"Path", 4, &attributes));
  const std::string tag = out.str();
  const std::string prefix = "<Path Name=\"";
  return tag.substr(prefix.size(), tag.size() - prefix.size() - 2);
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
