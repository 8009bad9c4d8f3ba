// The XML parse failures of the MSXML stand-in have system texts: a page nested too deeply
// reached the user as "0xC00CE5F2 unknown error".
#include <gtest/gtest.h>

#include <ios>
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
  for (HRESULT hr : {XML_E_MISSINGEQUALS, XML_E_MISSINGQUOTE, XML_E_BADSTARTNAMECHAR, XML_E_BADCHARINSTRING,
                     XML_E_BADCHARDATA, XML_E_MISSINGWHITESPACE, XML_E_EXPECTINGTAGEND, XML_E_MISSINGSEMICOLON,
                     XML_E_DUPLICATEATTRIBUTE, XML_E_MULTIPLEROOTS, XML_E_MISSINGROOT, XML_E_UNEXPECTEDEOF,
                     XML_E_UNCLOSEDPI, XML_E_UNCLOSEDCOMMENT, XML_E_ENDTAGMISMATCH, XML_E_INVALIDENCODING,
                     XML_E_CDATAINVALID, XML_E_UNDECLAREDPREFIX})
    EXPECT_FALSE(SystemText(hr).empty()) << std::hex << static_cast<unsigned>(hr) << " has no text";
}

TEST(ParseFailureMessages, TheCommonKindsHaveMsxmlsTexts) {
  EXPECT_EQ(SystemText(XML_E_UNEXPECTEDEOF), "Unexpected end of file.\r\n");
  EXPECT_EQ(SystemText(XML_E_ENDTAGMISMATCH), "End tag does not match the start tag.\r\n");
  EXPECT_EQ(SystemText(XML_E_BADCHARDATA), "An invalid character was found in text content.\r\n");
  EXPECT_EQ(SystemText(XML_E_DUPLICATEATTRIBUTE), "Duplicate attribute.\r\n");
  EXPECT_EQ(SystemText(XML_E_UNDECLAREDPREFIX), "Reference to undeclared namespace prefix.\r\n");
}

}  // namespace
