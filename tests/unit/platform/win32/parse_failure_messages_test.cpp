// The XML parse failures of the MSXML stand-in have system texts: a page nested too deeply
// reached the user as "0xC00CE5F2 unknown error".
#include <gtest/gtest.h>

#include <string>

#include "msxml/msxml6.h"
#include "win32/winbase.h"

namespace {

std::string SystemText(HRESULT hr) {
  char buffer[256] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(hr), 0, buffer,
                                 sizeof buffer, nullptr);
  return std::string(buffer, n);
}

TEST(ParseFailureMessages, EveryParseFailureCodeHasItsReason) {
  EXPECT_EQ(SystemText(XML_E_NOT_WELL_FORMED), "The XML markup is not well-formed.\r\n");
  EXPECT_EQ(SystemText(XML_E_DTD_PROHIBITED), "Document type declarations are not allowed in this XML markup.\r\n");
  EXPECT_EQ(SystemText(XML_E_TOO_DEEP), "The XML elements are nested too deeply.\r\n");
  EXPECT_EQ(SystemText(XML_E_TOO_MANY_ATTRIBUTES),
            "An XML element carries more than 10000 attributes and namespace declarations.\r\n");
}

}  // namespace
