#pragma once
/// UTF-8 and wide text (wchar_t holds one code point here) for the COM boundary.
#include <string>
#include <string_view>

namespace pipeline {

/// Invalid UTF-8 sequences become U+FFFD.
std::wstring Utf8ToWide(std::string_view text);
/// Code points outside Unicode become U+FFFD.
std::string WideToUtf8(std::wstring_view text);

}  // namespace pipeline
