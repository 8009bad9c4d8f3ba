// UTF-8 <-> wchar_t (UTF-32) conversions of the MSXML stand-in.
#include <bit>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Decodes the character at s, an ampersand reference of a value (kValue) included; false when
// its sequence is truncated by end.
template <bool kValue>
inline bool DecodeOne(const unsigned char*& s, const unsigned char* end, wchar_t*& o) noexcept {
  const unsigned c = *s;
  if (kValue && c == '&') {
    *o++ = L'&';
    s += end - s >= 5 && std::memcmp(s + 1, "#38;", 4) == 0 ? 5 : 1;
  } else if (c < 0x80) {
    *o++ = static_cast<wchar_t>(c);
    ++s;
  } else {
    return DecodeSequence(s, end, c, o);
  }
  return true;
}

#if defined(__SSE2__)
static_assert(sizeof(wchar_t) == 4, "the vector step widens to 32-bit units");

// Widens the sixteen bytes at s to o (sixteen units, whatever they hold) and returns how many
// of them, from the first, are ASCII and, in a value (kValue), no ampersand.
template <bool kValue>
inline int WidenAsciiRun(const unsigned char* s, wchar_t* o) noexcept {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_unpacklo_epi8(bytes, zero);
  const __m128i high = _mm_unpackhi_epi8(bytes, zero);
  auto* q = reinterpret_cast<__m128i*>(o);
  _mm_storeu_si128(q, _mm_unpacklo_epi16(low, zero));
  _mm_storeu_si128(q + 1, _mm_unpackhi_epi16(low, zero));
  _mm_storeu_si128(q + 2, _mm_unpacklo_epi16(high, zero));
  _mm_storeu_si128(q + 3, _mm_unpackhi_epi16(high, zero));
  auto mask = static_cast<unsigned>(_mm_movemask_epi8(bytes));
  if constexpr (kValue) mask |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('&'))));
  return mask ? std::countr_zero(mask) : 16;
}
#endif

// Runs of ASCII, the bulk of markup, go sixteen bytes at a time where the processor has vectors
// for it, then eight at a time; anything else (and an ampersand of a value) byte by byte. The
// output never runs ahead of the input, so the vector step's sixteen units always fit.
template <bool kValue>
std::size_t Decode(const unsigned char* s, std::size_t n, wchar_t* out) noexcept {
  const unsigned char* end = s + n;
  wchar_t* o = out;
#if defined(__SSE2__)
  std::ptrdiff_t plainBehind = 0;  // bytes just before s that became one unit each
  while (end - s >= 16) {
    const int run = WidenAsciiRun<kValue>(s, o);
    s += run;
    o += run;
    plainBehind = run < 16 ? 0 : plainBehind + run;
    if (run < 16 && !DecodeOne<kValue>(s, end, o)) return static_cast<std::size_t>(o - out);
  }
  // The last bytes in one step that takes plain bytes before them again: their units are
  // written once more as they are.
  const std::ptrdiff_t rest = end - s;
  if (rest > 0 && plainBehind >= 16 - rest) {
    const std::ptrdiff_t back = 16 - rest;
    if (WidenAsciiRun<kValue>(end - 16, o - back) == 16) return static_cast<std::size_t>(o + rest - out);
  }
#endif
  while (s < end) {
    while (end - s >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s, 8);
      std::uint64_t stop = word;
      if constexpr (kValue) {
        const std::uint64_t amp = word ^ (kLowBits * '&');
        stop |= (amp - kLowBits) & ~amp;  // high bit set in a byte that was '&'
      }
      if (stop & kHighBits) break;
      for (int i = 0; i < 8; ++i) o[i] = static_cast<wchar_t>(s[i]);
      o += 8;
      s += 8;
    }
    if (s < end && !DecodeOne<kValue>(s, end, o)) break;
  }
  return static_cast<std::size_t>(o - out);
}
}  // namespace

std::size_t Utf8ToWide(const unsigned char* s, std::size_t n, wchar_t* out) noexcept {
  return Decode<false>(s, n, out);
}

std::size_t Utf8AttributeValueToWide(const unsigned char* s, std::size_t n, wchar_t* out) noexcept {
  return Decode<true>(s, n, out);
}

void AppendUtf8(std::string& out, const wchar_t* s, std::size_t n) {
  out.reserve(out.size() + n);
  for (std::size_t i = 0; i < n; ++i) {
    // A run of ASCII, most of any markup, is written in one piece rather than a character at a time.
    std::size_t run = i;
    while (run < n && static_cast<std::uint32_t>(s[run]) < 0x80) ++run;
    if (run != i) {
      const std::size_t at = out.size();
      out.resize(at + (run - i));
      char* to = out.data() + at;
      for (std::size_t k = i; k < run; ++k) *to++ = static_cast<char>(s[k]);
      i = run;
      if (i == n) break;
    }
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
  // Names and values of a ticket are short: those are converted on the stack.
  constexpr std::size_t kOnStack = 256;
  wchar_t onStack[kOnStack];
  std::unique_ptr<wchar_t[]> onHeap;
  wchar_t* wide = onStack;
  if (n > kOnStack) {
    onHeap.reset(new (std::nothrow) wchar_t[n + 1]);
    if (!onHeap) return nullptr;
    wide = onHeap.get();
  }
  const std::size_t length = Utf8ToWide(reinterpret_cast<const unsigned char*>(text), n, wide);
  return SysAllocStringLen(wide, static_cast<UINT>(length));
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

namespace {
std::wstring WideOf(const xmlChar* text, std::size_t (*convert)(const unsigned char*, std::size_t, wchar_t*) noexcept) {
  if (!text) return {};
  const std::size_t n = std::strlen(reinterpret_cast<const char*>(text));
  std::wstring out(n, L'\0');
  out.resize(convert(text, n, out.data()));
  return out;
}
}  // namespace

std::wstring Utf8ToWString(const xmlChar* text) { return WideOf(text, Utf8ToWide); }

std::wstring Utf8ValueToWString(const xmlChar* text) { return WideOf(text, Utf8AttributeValueToWide); }

}  // namespace msxml
