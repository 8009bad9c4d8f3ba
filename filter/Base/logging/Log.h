#pragma once
// Log: printf-style formatting into strings, and the diagnostic log, which is the module's
// trace provider (failure events, enable flag 0x1).
#include <string>

#include "com/guid.h"

class Log {
 public:
  /// The message GUID of the log's events; each is message number 10 with one argument, the
  /// text as narrow characters with its terminating zero.
  static constexpr GUID MessageGuid = {0xB5C017B9, 0x62A6, 0x4740, {0xAB, 0xF8, 0xFB, 0x18, 0x7A, 0x1A, 0x2D, 0xB0}};
  static constexpr unsigned short MessageNumber = 10;

  /// printf-style formatting. A null format raises std::invalid_argument (located, logged);
  /// a format the C library cannot apply raises std::invalid_argument with a plain text.
  static std::string Format(const char* pMessage, ...);
  /// The same for wide text with the wide formatters.
  static std::wstring FormatWide(const wchar_t* pMessage, ...);
  /// Writes text to the trace when failure events are enabled ("NULL" for a null text);
  /// does nothing otherwise and never fails.
  static void Trace(const char* pText) noexcept;
};
