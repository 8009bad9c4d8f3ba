/*
 * Converts between wide text and UTF-8 in two passes over the input. The first pass decodes with
 * NextWide or NextUtf8 to validate and count, and the second decodes again and writes, so a
 * refused call leaves the output untouched. An output size of zero stops after the count and
 * returns it. Failures go through Fail, which records the reason for GetLastError.
 */
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "win32/stringapiset.h"
#include "win32/winbase.h"

namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(std::uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Must use the same limits as PutUtf8: the measuring pass relies on this length to prove that the
// output fits.
int Utf8Length(std::uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Returns the position after the last byte written. It checks no bounds, so the caller must have
// measured the space first.
char* PutUtf8(std::uint32_t cp, char* out) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Reads one code point from wide text, joining a UTF-16 surrogate pair. Returns the units
// consumed; *valid is false for a lone surrogate or a value beyond U+10FFFF.
std::size_t NextWide(const WCHAR* s, std::size_t left, std::uint32_t* cp, bool* valid) {
  const auto c = static_cast<std::uint32_t>(s[0]);
  *valid = true;
  // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate in the
  // last unit has no partner to read and is handled as a lone one below.
  if (IsHighSurrogate(c) && left > 1 && IsLowSurrogate(static_cast<std::uint32_t>(s[1]))) {
    *cp = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(s[1]) - 0xDC00);
    return 2;
  }
  if (IsHighSurrogate(c) || IsLowSurrogate(c) || c > 0x10FFFF) {
    *cp = kReplacement;
    *valid = false;
    return 1;
  }
  *cp = c;
  return 1;
}

// Reads one code point from UTF-8. An ill-formed sequence yields U+FFFD for its longest
// well-formed prefix (at least one byte), so decoding resumes at the byte that broke it.
std::size_t NextUtf8(const unsigned char* s, std::size_t left, std::uint32_t* cp, bool* valid) {
  const unsigned char b = s[0];
  *valid = true;
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  std::size_t need;
  // The lead byte may narrow this range, which applies to the first continuation byte only.
  unsigned char lo = 0x80, hi = 0xBF;  // range of the first continuation byte
  std::uint32_t value;
  // C0 and C1 are left out because they could only start overlong forms of values below 0x80.
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
    value = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    value = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;  // no overlong forms
    if (b == 0xED) hi = 0x9F;  // no encoded surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    value = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
  } else {
    *cp = kReplacement;
    *valid = false;
    return 1;
  }
  std::size_t used = 1;
  for (std::size_t i = 0; i < need; ++i) {
    // The offending byte is not consumed: E2 82 41 yields one U+FFFD for the first two bytes, then
    // 41 is read as 'A'. Input that ends inside a sequence takes the same path.
    if (used >= left || s[used] < lo || s[used] > hi) {
      *cp = kReplacement;
      *valid = false;
      return used;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    value = (value << 6) | (s[used] & 0x3F);
    ++used;
    // Later continuation bytes have the full range again, whatever the lead byte was.
    lo = 0x80;
    hi = 0xBF;
  }
  *cp = value;
  return used;
}

// CP_ACP is accepted as another name for UTF-8; no other code page is converted.
bool SupportedCodePage(UINT codePage) { return codePage == CP_UTF8 || codePage == CP_ACP; }

// Zero is unambiguous as a failure, because empty input is refused and any other input produces at
// least one unit.
int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

extern "C" int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                   LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                   BOOL* lpUsedDefaultChar) {
  if (!SupportedCodePage(CodePage)) return Fail(ERROR_INVALID_PARAMETER);
  if (dwFlags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) return Fail(ERROR_INVALID_FLAGS);
  // UTF-8 has no default character.
  if (lpDefaultChar || lpUsedDefaultChar) return Fail(ERROR_INVALID_PARAMETER);
  // A null output is allowed only with size zero, the measuring call. Input and output may not
  // start at the same address, since writing would overwrite text still to be read.
  if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !lpMultiByteStr) ||
      (cbMultiByte > 0 && static_cast<const void*>(lpWideCharStr) == static_cast<const void*>(lpMultiByteStr)))
    return Fail(ERROR_INVALID_PARAMETER);
  const bool strict = (dwFlags & WC_ERR_INVALID_CHARS) != 0;
  // With -1 the terminator is converted and counted too. With an explicit length the output is
  // terminated only if the input included the zero.
  const std::size_t units = cchWideChar == -1 ? std::wcslen(lpWideCharStr) + 1 : static_cast<std::size_t>(cchWideChar);

  // Measure first: a too-small output is refused before anything is written.
  std::size_t needed = 0;
  for (std::size_t i = 0; i < units;) {
    std::uint32_t cp;
    bool valid;
    i += NextWide(lpWideCharStr + i, units - i, &cp, &valid);
    // Without the strict flag, the U+FFFD that NextWide stored is counted and written as three
    // bytes.
    if (!valid && strict) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    needed += static_cast<std::size_t>(Utf8Length(cp));
    // Checked at each step because the byte count can exceed the number of units and must still
    // fit the int result.
    if (needed > static_cast<std::size_t>(INT_MAX)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  if (cbMultiByte == 0) return static_cast<int>(needed);
  if (needed > static_cast<std::size_t>(cbMultiByte)) return Fail(ERROR_INSUFFICIENT_BUFFER);

  char* out = lpMultiByteStr;
  // Validity needs no second check: strict calls with bad input have already returned, and the
  // others write the replacement.
  for (std::size_t i = 0; i < units;) {
    std::uint32_t cp;
    bool valid;
    i += NextWide(lpWideCharStr + i, units - i, &cp, &valid);
    out = PutUtf8(cp, out);
  }
  return static_cast<int>(needed);
}

extern "C" int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                   LPWSTR lpWideCharStr, int cchWideChar) {
  if (!SupportedCodePage(CodePage)) return Fail(ERROR_INVALID_PARAMETER);
  if (dwFlags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)) return Fail(ERROR_INVALID_FLAGS);
  if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && !lpWideCharStr) ||
      (cchWideChar > 0 && static_cast<const void*>(lpWideCharStr) == static_cast<const void*>(lpMultiByteStr)))
    return Fail(ERROR_INVALID_PARAMETER);
  const bool strict = (dwFlags & MB_ERR_INVALID_CHARS) != 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
  const std::size_t count = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<std::size_t>(cbMultiByte);

  std::size_t needed = 0;
  for (std::size_t i = 0; i < count;) {
    std::uint32_t cp;
    bool valid;
    i += NextUtf8(bytes + i, count - i, &cp, &valid);
    if (!valid && strict) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    ++needed;  // one 32-bit WCHAR per code point
  }
  // One check after the loop is enough, since the count never exceeds the number of input bytes.
  if (needed > static_cast<std::size_t>(INT_MAX)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  if (cchWideChar == 0) return static_cast<int>(needed);
  if (needed > static_cast<std::size_t>(cchWideChar)) return Fail(ERROR_INSUFFICIENT_BUFFER);

  WCHAR* out = lpWideCharStr;
  for (std::size_t i = 0; i < count;) {
    std::uint32_t cp;
    bool valid;
    i += NextUtf8(bytes + i, count - i, &cp, &valid);
    *out++ = static_cast<WCHAR>(cp);
  }
  return static_cast<int>(needed);
}
