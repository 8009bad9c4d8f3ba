#pragma once
/// UTF-8 and wide text (wchar_t holds one code point here) for the COM boundary, and a user's
/// value as a message quotes it.
#include <string>
#include <string_view>

namespace pipeline {

/// Invalid UTF-8 sequences become U+FFFD.
std::wstring Utf8ToWide(std::string_view text);
/// Code points outside Unicode become U+FFFD.
std::string WideToUtf8(std::wstring_view text);

/// The value in double quotes; one longer than kQuotedBytes is cut at a character's start and
/// its size said ("\"abc...\" (122880 bytes)"), so that a message stays one readable line.
std::string QuotedValue(std::string_view value);
inline constexpr std::size_t kQuotedBytes = 80;

}  // namespace pipeline
