// UTF-8 <-> wchar_t (UTF-32) conversions of the MSXML stand-in.
#include <new>

#include "msxml_private.h"

namespace msxml {

namespace {
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
constexpr std::uint64_t kLowBits = 0x0101010101010101ull;

// Decodes the sequence of two to four bytes at s (c is its first byte) into *o; false when it is
// truncated by end.
inline bool DecodeSequence(const unsigned char*& s, const unsigned char* end, unsigned c, wchar_t*& o) noexcept {
  if (c < 0xE0) {
    if (end - s < 2) return false;
    *o++ = static_cast<wchar_t>(((c & 0x1Fu) << 6) | (s[1] & 0x3Fu));
    s += 2;
  } else if (c < 0xF0) {
    if (end - s < 3) return false;
    *o++ = static_cast<wchar_t>(((c & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu));
    s += 3;
  } else {
    if (end - s < 4) return false;
    *o++ = static_cast<wchar_t>(((c & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) |
                                (s[3] & 0x3Fu));
    s += 4;
  }
  return true;
}

inline void WidenEight(const unsigned char* s, wchar_t* o) noexcept {
  for (int i = 0; i < 8; ++i) o[i] = static_cast<wchar_t>(s[i]);
}
}  // namespace

std::size_t Utf8ToWide(const unsigned char* s, std::size_t n, wchar_t* out) noexcept {
  const unsigned char* end = s + n;
  wchar_t* o = out;
  while (s < end) {
    // Runs of ASCII, the bulk of markup, eight bytes at a time.
    while (end - s >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s, 8);
      if (word & kHighBits) break;
      WidenEight(s, o);
      o += 8;
      s += 8;
    }
    if (s >= end) break;
    const unsigned c = *s;
    if (c < 0x80) {
      *o++ = static_cast<wchar_t>(c);
      ++s;
    } else if (!DecodeSequence(s, end, c, o)) {
      break;
    }
  }
  return static_cast<std::size_t>(o - out);
}

std::size_t Utf8AttributeValueToWide(const unsigned char* s, std::size_t n, wchar_t* out) noexcept {
  const unsigned char* end = s + n;
  wchar_t* o = out;
  while (s < end) {
    // Eight bytes at a time while they hold neither an ampersand nor a byte of a longer sequence.
    while (end - s >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s, 8);
      const std::uint64_t amp = word ^ (kLowBits * '&');
      if ((word | ((amp - kLowBits) & ~amp)) & kHighBits) break;
      WidenEight(s, o);
      o += 8;
      s += 8;
    }
    if (s >= end) break;
    const unsigned c = *s;
    if (c == '&') {
      *o++ = L'&';
      s += end - s >= 5 && std::memcmp(s + 1, "#38;", 4) == 0 ? 5 : 1;
    } else if (c < 0x80) {
      *o++ = static_cast<wchar_t>(c);
      ++s;
    } else if (!DecodeSequence(s, end, c, o)) {
      break;
    }
  }
  return static_cast<std::size_t>(o - out);
}

void AppendUtf8(std::string& out, const wchar_t* s, std::size_t n) {
  out.reserve(out.size() + n);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t c = static_cast<std::uint32_t>(s[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
      const std::uint32_t low = static_cast<std::uint32_t>(s[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

std::string BstrToUtf8(BSTR text) { return text ? ToUtf8(text, SysStringLen(text)) : std::string(); }

BSTR Utf8ToBstr(const char* text, std::size_t n) {
  std::unique_ptr<wchar_t[]> wide(new (std::nothrow) wchar_t[n + 1]);
  if (!wide) return nullptr;
  const std::size_t length = Utf8ToWide(reinterpret_cast<const unsigned char*>(text), n, wide.get());
  return SysAllocStringLen(wide.get(), static_cast<UINT>(length));
}

BSTR Utf8ToBstr(const xmlChar* text) {
  if (!text) return SysAllocString(L"");
  return Utf8ToBstr(reinterpret_cast<const char*>(text), std::strlen(reinterpret_cast<const char*>(text)));
}

HRESULT Utf8ToBstrOut(const xmlChar* text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = Utf8ToBstr(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

std::wstring Utf8ToWString(const xmlChar* text) {
  if (!text) return {};
  const std::size_t n = std::strlen(reinterpret_cast<const char*>(text));
  std::wstring out(n, L'\0');
  out.resize(Utf8ToWide(text, n, out.data()));
  return out;
}

}  // namespace msxml
