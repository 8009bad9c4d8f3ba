#include "utility/NumberText.h"

#include <charconv>
#include <climits>
#include <limits>
#include <system_error>

namespace {

bool IsHexDigit(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether a number that is out of a double's range is too large (rather than too small): the
// power of its leading digit and its exponent, in the radix of its digits, sum above zero.
bool IsTooLarge(std::string_view number, bool hex) noexcept {
  long power = 0;
  bool seenPoint = false;
  bool seenDigit = false;
  size_t i = 0;
  for (; i < number.size(); ++i) {
    const char c = number[i];
    if (c == '.') {
      seenPoint = true;
      continue;
    }
    if (!(hex ? IsHexDigit(c) : (c >= '0' && c <= '9'))) break;
    if (c != '0') seenDigit = true;
    if (seenDigit && !seenPoint) ++power;
    if (!seenDigit && seenPoint) --power;
  }
  long exponent = 0;
  if (i < number.size() && (number[i] == (hex ? 'p' : 'e') || number[i] == (hex ? 'P' : 'E'))) {
    bool negative = false;
    ++i;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
    for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
      if (exponent < LONG_MAX / 20) exponent = exponent * 10 + (number[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  // A hexadecimal digit is four binary places; the exponent counts binary places.
  return (hex ? power * 4 : power) + exponent > 0;
}

}  // namespace

bool NumberText::IsSpace(wchar_t c) noexcept {
  return c == L' ' || (c >= L'\t' && c <= L'\r');
}

LONG NumberText::ReadLong(std::wstring_view text) noexcept {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + (text[i] - L'0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<LONG>(value);
}

double NumberText::ReadDouble(std::wstring_view text) noexcept {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  // Every character a number can hold is ASCII: the run of them is all that can be read.
  std::string number;
  try {
    for (; i < text.size() && text[i] > L' ' && text[i] < 0x7F; ++i) number += static_cast<char>(text[i]);
  } catch (...) {
    return 0.0;  // no memory for a copy of an enormous text
  }
  if (!number.empty() && (number[0] == '+' || number[0] == '-')) return 0.0;  // one sign only

  const char* const begin = number.data();
  const char* const end = begin + number.size();
  double value = 0.0;
  bool hex = false;
  std::from_chars_result result{begin, std::errc::invalid_argument};
  if (number.size() > 2 && number[0] == '0' && (number[1] == 'x' || number[1] == 'X')) {
    result = std::from_chars(begin + 2, end, value, std::chars_format::hex);
    hex = result.ptr != begin + 2;
  }
  if (!hex) result = std::from_chars(begin, end, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    const std::string_view digits(hex ? begin + 2 : begin, static_cast<size_t>(result.ptr - (hex ? begin + 2 : begin)));
    value = IsTooLarge(digits, hex) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (result.ec != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

void NumberText::AppendFixed(std::wstring& out, double value, int decimals) {
  // Room for the 309 integer digits of the largest double and any decimals asked for here.
  char digits[512];
  const std::to_chars_result result =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
  const char* const end = result.ec == std::errc() ? result.ptr : digits;
  for (const char* p = digits; p != end; ++p) out += static_cast<wchar_t>(*p);
}
