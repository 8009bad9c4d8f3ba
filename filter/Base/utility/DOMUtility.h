#pragma once
// Print tickets between pipeline parts and XML DOM documents (MSXML 6, loaded synchronously).
#include <string>

#include "com/com_ptr.h"
#include "filterpipeline/filterpipeline.h"
#include "msxml/msxml6.h"

class DOMUtility {
 public:
  /// A new document holding the XML read from pReader. Raises std::invalid_argument for a null
  /// stream ("pReader is null."), HresultError with the failing code when the document cannot
  /// be made or loaded, and HresultError with E_FAIL when the XML does not parse. On failure
  /// nothing is handed out.
  static ComPtr<IXMLDOMDocument2> LoadFromStream(IPrintReadStream* pReader);

  /// Writes the document's XML into pWriter, which is neither closed nor released here.
  /// Raises std::invalid_argument for a null document ("pDOMDocument is null.") or stream
  /// ("pWriter is null."), HresultError with the code of a failed save.
  static void SaveToStream(IXMLDOMDocument2* pDOMDocument, IPrintWriteStream* pWriter);
  /// The same, and every byte written is also appended to *pCopy.
  static void SaveToStream(IXMLDOMDocument2* pDOMDocument, IPrintWriteStream* pWriter, std::string* pCopy);
};
