#pragma once
// XML DOM documents (MSXML 6, loaded synchronously) made empty or from text.
#include "com/com_ptr.h"
#include "msxml/msxml6.h"

class XmlUtility {
 public:
  /// A new empty document with asynchronous loading switched off. Raises HresultError with the
  /// failing code.
  static ComPtr<IXMLDOMDocument2> CreateDocument();

  /// Prohibits document type declarations and the resolving of external entities on a new
  /// document, so that the filter does not rest on the parser's defaults. Returns the failing
  /// code, or S_OK.
  static HRESULT ProhibitDtd(IXMLDOMDocument2* pDocument) noexcept;

  /// A new document holding the parsed pText (a whole XML document; null counts as empty).
  /// Raises HresultError with the failing code, or with E_FAIL when the text does not parse.
  static ComPtr<IXMLDOMDocument2> LoadFromText(const wchar_t* pText);
};
