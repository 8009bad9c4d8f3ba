#pragma once
// UTF-16 to UTF-8 conversion for the text the filter writes.
#include "com/wintypes.h"

class StringUtility {
 public:
  /// Converts the zero-terminated pWideCharStr (surrogate pairs combined) to UTF-8.
  /// With cbMultiByte 0 (pMultiByteStr may then be null) returns the bytes needed, terminating
  /// zero included; otherwise the bytes written, terminating zero included, or 0 when the buffer
  /// is too small. Raises std::invalid_argument ("pWideCharStr is null.") for a null text.
  static int WideToUtf8(const wchar_t* pWideCharStr, char* pMultiByteStr, int cbMultiByte);
};
