#pragma once
// Numbers in text, read and written as the C locale has them whatever locale the process runs
// in: the decimal separator is always a point. One means on every platform: std::from_chars
// and std::to_chars, which no locale touches.
#include <string>
#include <string_view>

#include "com/wintypes.h"

class NumberText {
 public:
  /// White space of the C locale: blank, tab, line feed, vertical tab, form feed, return.
  static bool IsSpace(wchar_t c) noexcept;
  /// As wcstol with base 10 reads it: white space, a sign, then the digits up to the first other
  /// character; no digits give 0; clamped to the 32-bit range.
  static LONG ReadLong(std::wstring_view text) noexcept;
  /// As wcstod reads it: white space, a sign, then the longest decimal or hexadecimal number,
  /// infinity or NaN; nothing readable gives 0; a value beyond a double's range gives its
  /// infinity, one too small for it gives 0.
  static double ReadDouble(std::wstring_view text) noexcept;
  /// value with `decimals` digits after the point, as "%.*f" writes it.
  static void AppendFixed(std::wstring& out, double value, int decimals);
};
