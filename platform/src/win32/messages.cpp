#include <cstdlib>
#include <cstring>

#include "win32/winbase.h"

namespace {

struct Message {
  DWORD id;  // an HRESULT, or a Win32 error code (which also answers for its HRESULT_FROM_WIN32)
  const char* text;
};

// The system's English texts for the codes this system raises or returns.
constexpr Message kMessages[] = {
    // Win32 errors
    {0, "The operation completed successfully.\r\n"},
    {1, "Incorrect function.\r\n"},  // also the text of S_FALSE
    {2, "The system cannot find the file specified.\r\n"},
    {3, "The system cannot find the path specified.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is invalid.\r\n"},
    {8, "Not enough memory resources are available to process this command.\r\n"},
    {13, "The data is invalid.\r\n"},
    {14, "Not enough memory resources are available to complete this operation.\r\n"},
    {38, "Reached the end of the file.\r\n"},
    {50, "The request is not supported.\r\n"},
    {63, "Your file waiting to be printed was deleted.\r\n"},
    {80, "The file exists.\r\n"},
    {87, "The parameter is incorrect.\r\n"},
    {109, "The pipe has been ended.\r\n"},
    {122, "The data area passed to a system call is too small.\r\n"},
    {183, "Cannot create a file when that file already exists.\r\n"},
    {223, "The file size exceeds the limit allowed and cannot be saved.\r\n"},
    {234, "More data is available.\r\n"},
    {259, "No more data is available.\r\n"},
    {336, "An operation is not supported on a directory.\r\n"},
    {1004, "Invalid flags.\r\n"},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
    {1168, "Element not found.\r\n"},
    {1223, "The operation was canceled by the user.\r\n"},
    {1295, "The requested file operation failed because the storage quota was exceeded.\r\n"},
    {1460, "This operation returned because the timeout period expired.\r\n"},
    // COM and OLE HRESULTs
    {0x80004001u, "Not implemented\r\n"},
    {0x80004002u, "No such interface supported\r\n"},
    {0x80004003u, "Invalid pointer\r\n"},
    {0x80004004u, "Operation aborted\r\n"},
    {0x80004005u, "Unspecified error\r\n"},
    {0x8000000Au, "The data necessary to complete this operation is not yet available.\r\n"},  // E_PENDING
    {0x8000FFFFu, "Catastrophic failure\r\n"},
    {0x80010106u, "Cannot change thread mode after it is set.\r\n"},
    {0x80020005u, "Type mismatch.\r\n"},
    {0x80030001u, "Unable to perform requested operation.\r\n"},
    {0x80030005u, "Access Denied.\r\n"},
    {0x80030009u, "Invalid pointer error.\r\n"},
    {0x80030019u, "An error occurred during a seek operation.\r\n"},
    {0x8003001Du, "A disk error occurred during a write operation.\r\n"},
    {0x8003001Eu, "A disk error occurred during a read operation.\r\n"},
    {0x80030057u, "Invalid parameter error.\r\n"},
    {0x80030070u, "There is insufficient disk space to complete operation.\r\n"},
    {0x80040110u, "Class does not support aggregation (or class object is remote)\r\n"},
    {0x80040111u, "ClassFactory cannot supply requested class\r\n"},
    {0x80040154u, "Class not registered\r\n"},
    {0x800401F0u, "CoInitialize has not been called.\r\n"},
    {0x800401FBu, "Object is already registered\r\n"},  // CO_E_OBJISREG
    {0x800401FCu, "Object is not registered\r\n"},      // CO_E_OBJNOTREG
    // Parse failures of the MSXML stand-in (msxml/msxml6.h), so that a refused page or ticket
    // is reported with its reason rather than as an unknown error.
    {0xC00CE501u, "Missing equals sign between attribute and attribute value.\r\n"},
    {0xC00CE502u, "A string literal was expected, but no opening quote character was found.\r\n"},
    {0xC00CE504u, "A name was started with an invalid character.\r\n"},
    {0xC00CE506u, "The character '<' cannot be used in an attribute value.\r\n"},
    {0xC00CE508u, "An invalid character was found in text content.\r\n"},
    {0xC00CE509u, "Required white space was missing.\r\n"},
    {0xC00CE50Au, "The character '>' was expected.\r\n"},
    {0xC00CE50Du, "A semi colon character was expected.\r\n"},
    {0xC00CE554u, "Duplicate attribute.\r\n"},
    {0xC00CE555u, "Only one top level element is allowed in an XML document.\r\n"},
    {0xC00CE558u, "XML document must have a top level element.\r\n"},
    {0xC00CE559u, "Unexpected end of file.\r\n"},
    {0xC00CE55Du, "A processing instruction was not closed.\r\n"},
    {0xC00CE561u, "A comment was not closed.\r\n"},
    {0xC00CE56Du, "End tag does not match the start tag.\r\n"},
    {0xC00CE56Eu, "System does not support the specified encoding.\r\n"},
    {0xC00CE578u, "The literal string ']]>' is not allowed in element content.\r\n"},
    {0xC00CE01Du, "Reference to undeclared namespace prefix.\r\n"},
    {0xC00CE5F0u, "The XML markup is not well-formed.\r\n"},                          // XML_E_NOT_WELL_FORMED
    {0xC00CE5F1u, "Document type declarations are not allowed in this XML markup.\r\n"},  // XML_E_DTD_PROHIBITED
    {0xC00CE5F2u, "The XML elements are nested too deeply.\r\n"},                     // XML_E_TOO_DEEP
    {0xC00CE5F3u, "An XML element carries more than 10000 attributes and namespace declarations.\r\n"},
    // XML_E_TOO_MANY_ATTRIBUTES
};

const char* Lookup(DWORD id) {
  // A Win32 error wrapped as an HRESULT has the text of the error itself.
  const DWORD win32Code = (id & 0xFFFF0000u) == 0x80070000u ? (id & 0xFFFFu) : id;
  for (const Message& m : kMessages)
    if (m.id == win32Code) return m.text;
  return nullptr;
}

}  // namespace

extern "C" HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  void* p = (uFlags & LMEM_ZEROINIT) ? std::calloc(uBytes ? uBytes : 1, 1) : std::malloc(uBytes ? uBytes : 1);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

extern "C" HLOCAL LocalFree(HLOCAL hMem) {
  std::free(hMem);
  return nullptr;
}

extern "C" DWORD FormatMessageA(DWORD dwFlags, LPCVOID /*lpSource*/, DWORD dwMessageId, DWORD /*dwLanguageId*/,
                                LPSTR lpBuffer, DWORD nSize, va_list* /*Arguments*/) {
  // Only the system's message table is here; our texts carry no inserts.
  if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || (dwFlags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)) ||
      !lpBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) *reinterpret_cast<LPSTR*>(lpBuffer) = nullptr;
  const char* text = Lookup(dwMessageId);
  if (!text) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  const std::size_t length = std::strlen(text);
  if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // nSize is then the least the caller wants allocated.
    const std::size_t size = length + 1 > nSize ? length + 1 : nSize;
    char* out = static_cast<char*>(LocalAlloc(LMEM_FIXED, size));
    if (!out) return 0;
    std::memcpy(out, text, length + 1);
    *reinterpret_cast<LPSTR*>(lpBuffer) = out;
  } else {
    if (nSize < length + 1) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(lpBuffer, text, length + 1);
  }
  return static_cast<DWORD>(length);
}
