// MSXML 6 answers a document that is not well-formed with a code for the kind of error; libxml2
// reports its own codes, which are mapped here.
#include "msxml_private.h"

namespace msxml {

HRESULT MarkupErrorCode(int libxmlCode, int parserState, int openElements, bool markupLeft) noexcept {
  switch (libxmlCode) {
    case XML_ERR_DOCUMENT_EMPTY:
      return XML_E_MISSINGROOT;
    case XML_ERR_DOCUMENT_END:
      // libxml2 says "extra content" also when the input ends early, or holds no element.
      if (parserState == XML_PARSER_EPILOG) return XML_E_MULTIPLEROOTS;
      return openElements > 0 || markupLeft ? XML_E_UNEXPECTEDEOF : XML_E_MISSINGROOT;
    case XML_ERR_TAG_NOT_FINISHED:
    case XML_ERR_LTSLASH_REQUIRED:
      return XML_E_UNEXPECTEDEOF;
    case XML_ERR_TAG_NAME_MISMATCH:
      return XML_E_ENDTAGMISMATCH;
    case XML_ERR_ATTRIBUTE_REDEFINED:
    case XML_NS_ERR_ATTRIBUTE_REDEFINED:
      return XML_E_DUPLICATEATTRIBUTE;
    case XML_ERR_INVALID_CHAR:
    case XML_ERR_INVALID_CHARREF:
    case XML_ERR_INVALID_DEC_CHARREF:
    case XML_ERR_INVALID_HEX_CHARREF:
      return XML_E_BADCHARDATA;
    case XML_NS_ERR_UNDEFINED_NAMESPACE:
      return XML_E_UNDECLAREDPREFIX;
    case XML_ERR_NAME_REQUIRED:
      return XML_E_BADSTARTNAMECHAR;
    case XML_ERR_LT_IN_ATTRIBUTE:
      return XML_E_BADCHARINSTRING;
    case XML_ERR_ATTRIBUTE_NOT_STARTED:
    case XML_ERR_ATTRIBUTE_WITHOUT_VALUE:
    case XML_ERR_LITERAL_NOT_STARTED:
      return XML_E_MISSINGQUOTE;
    case XML_ERR_EQUAL_REQUIRED:
      return XML_E_MISSINGEQUALS;
    case XML_ERR_SPACE_REQUIRED:
      return XML_E_MISSINGWHITESPACE;
    case XML_ERR_GT_REQUIRED:
      return XML_E_EXPECTINGTAGEND;
    case XML_ERR_ENTITYREF_SEMICOL_MISSING:
      return XML_E_MISSINGSEMICOLON;
    case XML_ERR_COMMENT_NOT_FINISHED:
      return XML_E_UNCLOSEDCOMMENT;
    case XML_ERR_PI_NOT_FINISHED:
      return XML_E_UNCLOSEDPI;
    case XML_ERR_MISPLACED_CDATA_END:
      return XML_E_CDATAINVALID;
    case XML_ERR_UNSUPPORTED_ENCODING:
    case XML_ERR_UNKNOWN_ENCODING:
      return XML_E_INVALIDENCODING;
    default:
      return XML_E_NOT_WELL_FORMED;
  }
}

}  // namespace msxml
