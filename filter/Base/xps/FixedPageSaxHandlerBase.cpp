#include "xps/FixedPageSaxHandlerBase.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <limits>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "com/com_ptr.h"
#include "gdiplus/gdiplusmatrix.h"
#include "logging/Log.h"
#include "msxml/sax_attributes_utf8.h"
#include "utility/NumberText.h"
#include "xps/PageMatrix.h"

namespace {
constexpr std::wstring_view kFixedPage = L"FixedPage";
constexpr std::wstring_view kFixedPageResources = L"FixedPage.Resources";
constexpr std::wstring_view kCanvasResources = L"Canvas.Resources";
constexpr std::wstring_view kUnicodeString = L"UnicodeString";
constexpr std::string_view kUnicodeStringUtf8 = "UnicodeString";
constexpr std::wstring_view kXmlns = L"xmlns";
constexpr const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// UnicodeString keeps its own escaping (all five XML special characters); every other value is
// escaped just enough to stay well-formed and say what the input said. Tab, line feed and
// carriage return are written as references in both. Names are not escaped.
enum class Escaping { None, Attribute, UnicodeString };

// Writes the UTF-8 form of c at p; returns the end.
inline char* PutCodePoint(char* p, char32_t c) noexcept {
  if (c < 0x80) {
    *p++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *p++ = static_cast<char>(0xC0 | (c >> 6));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (c >> 12));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (c >> 18));
    *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return p;
}

// Code point at text[i] (a UTF-16 surrogate pair counts as one; a lone surrogate or a value
// beyond Unicode becomes U+FFFD, as the system's converter does); advances i.
inline char32_t NextCodePoint(std::wstring_view text, std::size_t& i) noexcept {
  const char32_t c = static_cast<char32_t>(text[i++]);
  if (c >= 0xD800 && c <= 0xDBFF && i < text.size()) {
    const char32_t low = static_cast<char32_t>(text[i]);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      ++i;
      return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0xFFFD;
  return c;
}

using TagText = FixedPageSaxHandlerBase::TagText;

// Appends at most maxBytes written by fill(char* begin) -> char* end.
template <class Fill>
inline void AppendBounded(TagText& out, std::size_t maxBytes, Fill fill) {
  out.Commit(fill(out.Reserve(maxBytes)));
}

inline void AppendAscii(TagText& out, std::string_view text) {
  char* p = out.Reserve(text.size());
  std::memcpy(p, text.data(), text.size());
  out.Commit(p + text.size());
}

// Longest UTF-8 form of one UTF-16 unit, and of one escaped character ("&quot;").
constexpr std::size_t kMaxBytesPerUnit = 6;

// Escaping of the ASCII characters inside an attribute value: length 0 for a character that
// stays as it is, else the entity that replaces it.
struct EscapeTable {
  std::uint8_t length[128] = {};
  char text[128][8] = {};

  constexpr void Set(char c, const char* entity) {
    std::uint8_t n = 0;
    while (entity[n]) {
      text[static_cast<int>(c)][n] = entity[n];
      ++n;
    }
    length[static_cast<int>(c)] = n;
  }
};

constexpr EscapeTable MakeEscapeTable(Escaping escaping) {
  EscapeTable table;
  table.Set('&', "&amp;");
  table.Set('<', "&lt;");
  table.Set('"', "&quot;");
  if (escaping == Escaping::UnicodeString) {
    table.Set('>', "&gt;");
    table.Set('\'', "&apos;");
  }
  // An attribute value normalises raw white space to blanks; character references keep it.
  table.Set('\t', "&#x9;");
  table.Set('\n', "&#xA;");
  table.Set('\r', "&#xD;");
  return table;
}
constexpr EscapeTable kAttributeEscapes = MakeEscapeTable(Escaping::Attribute);
constexpr EscapeTable kUnicodeStringEscapes = MakeEscapeTable(Escaping::UnicodeString);
constexpr EscapeTable kNoEscapes{};

template <Escaping kEscaping>
constexpr const EscapeTable& TableFor() noexcept {
  if constexpr (kEscaping == Escaping::UnicodeString) return kUnicodeStringEscapes;
  else if constexpr (kEscaping == Escaping::Attribute) return kAttributeEscapes;
  else return kNoEscapes;
}

// Entities are copied eight bytes at a time; writers reserve this much beyond their bound.
constexpr std::size_t kEntitySlack = 8;

// Writes the unit at s escaped by the table, or with the low half of a surrogate pair that
// follows it the code point they make; advances s and p.
inline void PutUnit(char*& p, const wchar_t*& s, const wchar_t* end, const EscapeTable& table) noexcept {
  const auto c = static_cast<std::uint32_t>(*s);
  if (c >= 0x80) {
    std::size_t i = 0;
    p = PutCodePoint(p, NextCodePoint(std::wstring_view(s, static_cast<std::size_t>(end - s)), i));
    s += i;
    return;
  }
  ++s;
  if (const std::uint8_t n = table.length[c]) {
    std::memcpy(p, table.text[c], kEntitySlack);
    p += n;
  } else {
    *p++ = static_cast<char>(c);
  }
}

#if defined(__SSE2__)
// Units looked at by one vector step: sixteen, in four vectors of 32-bit units or in two of
// 16-bit ones (a platform's wchar_t is either).
constexpr std::ptrdiff_t kVectorUnits = 16;
static_assert(sizeof(wchar_t) == 4 || sizeof(wchar_t) == 2, "the vector step packs 16- or 32-bit units");

// The n (16 or 4) units at s packed to bytes with saturation, so that every unit beyond ASCII
// stays beyond it (and one below zero, or a 16-bit one from 0x8000 up, lands at zero). Reads
// exactly the n units.
template <int n>
inline __m128i UnitsAsBytes(const wchar_t* s) noexcept {
  static_assert(n == 16 || n == 4);
  const auto* q = reinterpret_cast<const __m128i*>(s);
  if constexpr (sizeof(wchar_t) == 4) {
    if constexpr (n == 16) {
      return _mm_packus_epi16(_mm_packs_epi32(_mm_loadu_si128(q), _mm_loadu_si128(q + 1)),
                              _mm_packs_epi32(_mm_loadu_si128(q + 2), _mm_loadu_si128(q + 3)));
    } else {
      const __m128i words = _mm_packs_epi32(_mm_loadu_si128(q), _mm_loadu_si128(q));
      return _mm_packus_epi16(words, words);
    }
  } else {
    if constexpr (n == 16) {
      return _mm_packus_epi16(_mm_loadu_si128(q), _mm_loadu_si128(q + 1));
    } else {
      const __m128i units = _mm_loadl_epi64(q);
      return _mm_packus_epi16(units, units);
    }
  }
}

// Bytes set where the byte is one of the characters the escaping replaces, or as work says.
template <Escaping kEscaping>
inline unsigned EscapeMask(__m128i bytes, __m128i work) noexcept {
  if constexpr (kEscaping != Escaping::None) {
    work = _mm_or_si128(work, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('&')));
    work = _mm_or_si128(work, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('<')));
    work = _mm_or_si128(work, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')));
  }
  if constexpr (kEscaping == Escaping::UnicodeString) {
    work = _mm_or_si128(work, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('>')));
    work = _mm_or_si128(work, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\'')));
  }
  return static_cast<unsigned>(_mm_movemask_epi8(work));
}

// Bit i set when byte i is anything but printable ASCII that the escaping leaves as it is.
template <Escaping kEscaping>
inline unsigned WorkMask(__m128i bytes) noexcept {
  // Signed bytes: below 0x20 are the controls and, negative, everything beyond ASCII.
  return EscapeMask<kEscaping>(bytes, _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)));
}

// Writes the n (16 or 4) units at s to p as n bytes, whatever they hold, and returns how many
// of them, from the first, are printable ASCII that the escaping leaves as it is.
template <Escaping kEscaping, int n>
inline int PutPlainRun(char* p, const wchar_t* s) noexcept {
  const __m128i bytes = UnitsAsBytes<n>(s);
  unsigned mask;
  if constexpr (n == 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), bytes);
    mask = WorkMask<kEscaping>(bytes);
  } else {
    const int low = _mm_cvtsi128_si32(bytes);
    std::memcpy(p, &low, 4);
    mask = WorkMask<kEscaping>(bytes) | ~0xFu;
  }
  return mask ? std::countr_zero(mask) : n;
}
#endif

// Writes the UTF-8 form of text at p, escaped as kEscaping says; returns the end. At most
// kMaxBytesPerUnit per unit, plus kEntitySlack scratch bytes past the end. Runs of ASCII that
// need no escaping, the bulk of a page, go sixteen units at a time where the processor has
// vectors for it and four at a time after that; anything else unit by unit.
template <Escaping kEscaping>
inline char* PutUtf8(char* p, std::wstring_view text) noexcept {
  const EscapeTable& table = TableFor<kEscaping>();
  const wchar_t* s = text.data();
  const wchar_t* const end = s + text.size();
#if defined(__SSE2__)
  std::ptrdiff_t plainBehind = 0;  // units just before s written as one byte each
  while (end - s >= kVectorUnits) {
    const int plain = PutPlainRun<kEscaping, kVectorUnits>(p, s);
    p += plain;
    s += plain;
    plainBehind = plain < kVectorUnits ? 0 : plainBehind + plain;
    if (plain < kVectorUnits) PutUnit(p, s, end, table);
  }
  while (end - s >= 4) {
    const int plain = PutPlainRun<kEscaping, 4>(p, s);
    p += plain;
    s += plain;
    plainBehind = plain < 4 ? 0 : plainBehind + plain;
    if (plain < 4) PutUnit(p, s, end, table);
  }
  // The last one to three units in one step that takes plain units before them again: those
  // bytes are written once more as they are.
  const std::ptrdiff_t rest = end - s;
  if (rest > 0 && plainBehind >= 4 - rest) {
    const std::ptrdiff_t back = 4 - rest;
    if (PutPlainRun<kEscaping, 4>(p - back, end - 4) == 4) return p + rest;
  }
#endif
  while (s < end) {
    while (end - s >= 4) {
      const auto c0 = static_cast<std::uint32_t>(s[0]);
      const auto c1 = static_cast<std::uint32_t>(s[1]);
      const auto c2 = static_cast<std::uint32_t>(s[2]);
      const auto c3 = static_cast<std::uint32_t>(s[3]);
      if ((c0 | c1 | c2 | c3) >= 0x80) break;
      if (table.length[c0] | table.length[c1] | table.length[c2] | table.length[c3]) break;
      p[0] = static_cast<char>(c0);
      p[1] = static_cast<char>(c1);
      p[2] = static_cast<char>(c2);
      p[3] = static_cast<char>(c3);
      p += 4;
      s += 4;
    }
    if (s < end) PutUnit(p, s, end, table);
  }
  return p;
}

// Writes the byte c escaped by the table (a byte beyond ASCII as it is); advances p.
inline void PutEscapedByte(char*& p, unsigned char c, const EscapeTable& table) noexcept {
  if (c < 0x80 && table.length[c]) {
    std::memcpy(p, table.text[c], kEntitySlack);
    p += table.length[c];
  } else {
    *p++ = static_cast<char>(c);
  }
}

// Writes UTF-8 text at p as it is, its ASCII characters escaped as kEscaping says; returns the
// end. At most kMaxBytesPerUnit per byte, plus kEntitySlack scratch bytes and, with vectors,
// sixteen bytes past the end. The same bytes PutUtf8 writes for the text's wide form.
template <Escaping kEscaping>
inline char* PutEscapedUtf8(char* p, std::string_view text) noexcept {
  const EscapeTable& table = TableFor<kEscaping>();
  const char* s = text.data();
  const char* const end = s + text.size();
#if defined(__SSE2__)
  while (end - s >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), bytes);
    // Controls (unsigned bytes up to 0x1F) and the characters the escaping replaces; bytes of
    // characters beyond ASCII stay as they are.
    const unsigned mask =
        EscapeMask<kEscaping>(bytes, _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes));
    const int plain = mask ? std::countr_zero(mask) : 16;
    p += plain;
    s += plain;
    if (plain < 16) PutEscapedByte(p, static_cast<unsigned char>(*s++), table);
  }
#endif
  while (s < end) PutEscapedByte(p, static_cast<unsigned char>(*s++), table);
  return p;
}

// " name=\"value\"" of UTF-8 texts, the value escaped, in one growth of the tag text.
void AppendUtf8Attribute(TagText& out, std::string_view name, std::string_view value, Escaping escaping) {
  const std::size_t bound = 4 + name.size() + value.size() * kMaxBytesPerUnit + kEntitySlack + 16;
  AppendBounded(out, bound, [name, value, escaping](char* p) {
    *p++ = ' ';
    std::memcpy(p, name.data(), name.size());
    p += name.size();
    *p++ = '=';
    *p++ = '"';
    p = escaping == Escaping::UnicodeString ? PutEscapedUtf8<Escaping::UnicodeString>(p, value)
                                            : PutEscapedUtf8<Escaping::Attribute>(p, value);
    *p++ = '"';
    return p;
  });
}

void AppendUtf8(TagText& out, std::wstring_view text) {
  AppendBounded(out, text.size() * kMaxBytesPerUnit + kEntitySlack,
                [text](char* p) { return PutUtf8<Escaping::None>(p, text); });
}

// " name=\"value\"" with the value escaped, in one growth of the tag text.
void AppendAttribute(TagText& out, std::wstring_view name, std::wstring_view value, Escaping escaping) {
  const std::size_t bound = 4 + (name.size() + value.size()) * kMaxBytesPerUnit + kEntitySlack;
  AppendBounded(out, bound, [name, value, escaping](char* p) {
    *p++ = ' ';
    p = PutUtf8<Escaping::None>(p, name);
    *p++ = '=';
    *p++ = '"';
    p = escaping == Escaping::UnicodeString ? PutUtf8<Escaping::UnicodeString>(p, value)
                                            : PutUtf8<Escaping::Attribute>(p, value);
    *p++ = '"';
    return p;
  });
}

Escaping EscapingFor(std::wstring_view name) noexcept {
  return name == kUnicodeString ? Escaping::UnicodeString : Escaping::Attribute;
}

// "p:" of a qualified name p:local; empty for a name without a prefix.
std::wstring_view PrefixOf(std::wstring_view qName, std::wstring_view localName) noexcept {
  const std::size_t rest = qName.size() - std::min(qName.size(), localName.size());
  if (rest < 2 || qName[rest - 1] != L':' || qName.substr(rest) != localName) return {};
  return qName.substr(0, rest);
}

std::wstring_view View(const wchar_t* text, int length) noexcept {
  return text && length > 0 ? std::wstring_view(text, static_cast<std::size_t>(length)) : std::wstring_view();
}

// The text as the C library's conversion reads it in the C locale, narrowed to a float.
float ToFloat(const std::wstring& text) noexcept {
  const double value = NumberText::ReadDouble(text);
  if (value > FLT_MAX) return std::numeric_limits<float>::infinity();
  if (value < -FLT_MAX) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// "%.2f" in the C locale, as wide text.
void AppendFixed2(std::wstring& out, float value) { NumberText::AppendFixed(out, value, 2); }

std::wstring Fixed2(float value) {
  std::wstring text;
  AppendFixed2(text, value);
  return text;
}

[[noreturn]] void ThrowInvalidArgument(const char* file, int line, const char* text) {
  const std::string message = Log::Format("%s(%d) : %s\n", file, line, text);
  Log::Trace(message.c_str());
  throw std::invalid_argument(message);
}

// Four numbers separated by commas; runs of commas count as one, commas at either end are
// ignored.
struct BoxValue {
  float x, y, width, height;
};
BoxValue ParseBoxValue(const std::wstring& value) {
  if (value.empty()) ThrowInvalidArgument(__FILE__, __LINE__, "text is empty.");
  float numbers[4] = {};
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < value.size()) {
    const std::size_t start = value.find_first_not_of(L',', pos);
    if (start == std::wstring::npos) break;
    std::size_t end = value.find(L',', start);
    if (end == std::wstring::npos) end = value.size();
    if (count == 4) ThrowInvalidArgument(__FILE__, __LINE__, "the value comma deliminated should consist 4 value.");
    numbers[count++] = ToFloat(value.substr(start, end - start));
    pos = end;
  }
  if (count != 4) ThrowInvalidArgument(__FILE__, __LINE__, "the value comma deliminated should consist 4 value.");
  return {numbers[0], numbers[1], numbers[2], numbers[3]};
}

struct Rect {
  float left, top, right, bottom;
  float Width() const noexcept { return right - left; }
  float Height() const noexcept { return bottom - top; }
};

Rect TransformBox(Gdiplus::Matrix& matrix, const Rect& box) {
  Gdiplus::PointF corners[2] = {{box.left, box.top}, {box.right, box.bottom}};
  matrix.TransformPoints(corners, 2);
  return {std::min(corners[0].X, corners[1].X), std::min(corners[0].Y, corners[1].Y),
          std::max(corners[0].X, corners[1].X), std::max(corners[0].Y, corners[1].Y)};
}

enum class BoxRole { Bleed, Content };

// How far a box's edge may lie on the wrong side of the page's edge and still count as on it:
// far below the hundredth of a unit that boxes are written with, and above what the single
// precision of the page matrix and of the box's own sums can leave.
float EdgeTolerance(float pageWidth, float pageHeight) noexcept {
  return 0.001f + 1e-6f * std::max(std::fabs(pageWidth), std::fabs(pageHeight));
}

// A bleed box must cover the page, a content box lie inside it.
bool FitsRole(const Rect& box, const Rect& page, BoxRole role, float tolerance) noexcept {
  if (role == BoxRole::Bleed)
    return box.left <= page.left + tolerance && box.top <= page.top + tolerance &&
           box.right >= page.right - tolerance && box.bottom >= page.bottom - tolerance;
  return box.left >= page.left - tolerance && box.top >= page.top - tolerance &&
         box.right <= page.right + tolerance && box.bottom <= page.bottom + tolerance;
}

// An edge within the tolerance of the page's edge is put on it, so that the written box fits
// the written page exactly.
void SnapToPageEdges(Rect& box, const Rect& page, float tolerance) noexcept {
  const auto snap = [tolerance](float& edge, float pageEdge) {
    if (std::fabs(edge - pageEdge) <= tolerance) edge = pageEdge;
  };
  snap(box.left, page.left);
  snap(box.top, page.top);
  snap(box.right, page.right);
  snap(box.bottom, page.bottom);
}

// Carries BleedBox or ContentBox into the rotated page (0, 0, pageWidth, pageHeight) as its
// image under the page matrix; drops a box that cannot be read or does not fit its role there.
void RewriteBox(std::map<std::wstring, std::wstring, Utf16CodeUnitLess>& table, const wchar_t* name, BoxRole role,
                Gdiplus::Matrix& matrix, float pageWidth, float pageHeight) {
  const auto entry = table.find(name);
  if (entry == table.end()) return;
  BoxValue box;
  try {
    box = ParseBoxValue(entry->second);
  } catch (const std::invalid_argument&) {
    table.erase(entry);  // already in the log
    return;
  }
  Rect turned = TransformBox(matrix, {box.x, box.y, box.x + box.width, box.y + box.height});
  const Rect page{0.0f, 0.0f, pageWidth, pageHeight};
  const float tolerance = EdgeTolerance(pageWidth, pageHeight);
  if (!FitsRole(turned, page, role, tolerance)) {  // NaN edges fail every comparison: dropped too
    table.erase(entry);
    return;
  }
  SnapToPageEdges(turned, page, tolerance);
  std::wstring value;
  AppendFixed2(value, turned.left);
  value += L',';
  AppendFixed2(value, turned.top);
  value += L',';
  AppendFixed2(value, turned.Width());
  value += L',';
  AppendFixed2(value, turned.Height());
  entry->second = std::move(value);
}
}  // namespace

void FixedPageSaxHandlerBase::TagText::Grow(std::size_t maxBytes) {
  const std::size_t capacity = std::max(m_size + maxBytes, 2 * m_capacity);
  auto pData = std::make_unique_for_overwrite<char[]>(capacity);
  if (m_size) std::memcpy(pData.get(), m_pData.get(), m_size);
  m_pData = std::move(pData);
  m_capacity = capacity;
}

FixedPageSaxHandlerBase::FixedPageSaxHandlerBase(std::ostream& out, float rotationAngle, float scaleFactor)
    : m_out(out), m_scaleFactor(scaleFactor), m_rotationAngle(rotationAngle) {
  m_tagText.Reserve(1024);
}

FixedPageSaxHandlerBase::~FixedPageSaxHandlerBase() {
  // After a parse that stopped early the open elements are dropped, not closed: the stream may
  // be gone by now.
  for (std::size_t i = 0; i < m_openCount; ++i) m_openElements[i]->DiscardEndTags();
}

HRESULT FixedPageSaxHandlerBase::StreamResult() const noexcept { return m_out.good() ? S_OK : E_FAIL; }

HRESULT FixedPageSaxHandlerBase::startDocument() {
  try {
    m_out.write(kXmlDeclaration, sizeof kXmlDeclaration - 1);
    return StreamResult();
  } catch (...) {
    return CaptureCurrentException();
  }
}

HRESULT FixedPageSaxHandlerBase::startPrefixMapping(const wchar_t* pwchPrefix, int cchPrefix, const wchar_t* pwchUri,
                                                    int cchUri) {
  try {
    if (m_prefixMappingCount == m_prefixMappings.size()) m_prefixMappings.emplace_back();
    auto& mapping = m_prefixMappings[m_prefixMappingCount];
    const std::wstring_view prefix = View(pwchPrefix, cchPrefix);
    mapping.first.assign(kXmlns);
    if (!prefix.empty()) {
      mapping.first += L':';
      mapping.first += prefix;
    }
    mapping.second.assign(View(pwchUri, cchUri));
    ++m_prefixMappingCount;
    return S_OK;
  } catch (...) {
    return CaptureCurrentException();
  }
}

ElementTagWriter& FixedPageSaxHandlerBase::PushTagWriter() {
  if (m_openCount == m_openElements.size()) {
    m_openElements.push_back(std::make_unique<ElementTagWriter>(m_out));
  } else {
    m_openElements[m_openCount]->Reset(m_out);
  }
  return *m_openElements[m_openCount];
}

HRESULT FixedPageSaxHandlerBase::startElement(const wchar_t*, int, const wchar_t* pwchLocalName, int cchLocalName,
                                              const wchar_t* pwchQName, int cchQName, ISAXAttributes* pAttributes) {
  try {
    const std::wstring_view localName = View(pwchLocalName, cchLocalName);
    std::wstring_view qName = View(pwchQName, cchQName);
    if (qName.empty()) qName = localName;

    ElementTagWriter& writer = PushTagWriter();
    if (localName == kFixedPage) {
      WritePageStart(writer, qName, pAttributes);
    } else {
      WriteElementStart(writer, localName, qName, pAttributes);
    }
    ++m_openCount;
    m_prefixMappingCount = 0;
    return StreamResult();
  } catch (...) {
    m_prefixMappingCount = 0;
    return CaptureCurrentException();
  }
}

HRESULT FixedPageSaxHandlerBase::endElement(const wchar_t*, int, const wchar_t*, int, const wchar_t*, int) {
  if (m_openCount == 0) return E_FAIL;
  try {
    m_openElements[m_openCount - 1]->WriteEndTags();
    --m_openCount;
    return StreamResult();
  } catch (...) {
    return CaptureCurrentException();
  }
}

bool FixedPageSaxHandlerBase::IsReportedDeclaration(std::wstring_view qName) const noexcept {
  if (qName.substr(0, kXmlns.size()) != kXmlns) return false;
  for (std::size_t i = 0; i < m_prefixMappingCount; ++i)
    if (m_prefixMappings[i].first == qName) return true;
  return false;
}

void FixedPageSaxHandlerBase::AppendPrefixMappings() {
  for (std::size_t i = 0; i < m_prefixMappingCount; ++i)
    AppendAttribute(m_tagText, m_prefixMappings[i].first, m_prefixMappings[i].second, Escaping::Attribute);
}

void FixedPageSaxHandlerBase::AppendAttributeText(ISAXAttributes* pAttributes) {
  const std::size_t start = m_tagText.Size();
  int length = 0;
  if (!pAttributes || FAILED(pAttributes->getLength(&length))) return;
  // The reader's own UTF-8 where it offers it: no conversion to wide text and back. Elements that
  // declare prefixes take the wide path, which knows the declarations already written.
  ComPtr<ISAXAttributesUtf8> pUtf8;
  if (length > 0 && m_prefixMappingCount == 0 && SUCCEEDED(pAttributes->QueryInterface(IID_PPV_ARGS(pUtf8.Receive()))) &&
      pUtf8) {
    for (int i = 0; i < length; ++i) {
      const char* pQName = nullptr;
      const char* pLocalName = nullptr;
      const char* pValue = nullptr;
      int cbQName = 0, cbLocalName = 0, cbValue = 0;
      if (FAILED(pUtf8->getUtf8Attribute(i, &pQName, &cbQName, &pLocalName, &cbLocalName, &pValue, &cbValue))) {
        m_tagText.Truncate(start);
        return;
      }
      const std::string_view localName(pLocalName, static_cast<std::size_t>(std::max(cbLocalName, 0)));
      std::string_view qName(pQName, static_cast<std::size_t>(std::max(cbQName, 0)));
      if (qName.empty()) qName = localName;
      const Escaping escaping = localName == kUnicodeStringUtf8 ? Escaping::UnicodeString : Escaping::Attribute;
      AppendUtf8Attribute(m_tagText, qName, std::string_view(pValue, static_cast<std::size_t>(std::max(cbValue, 0))),
                          escaping);
    }
    return;
  }
  for (int i = 0; i < length; ++i) {
    const wchar_t* pUri = nullptr;
    const wchar_t* pLocalName = nullptr;
    const wchar_t* pQName = nullptr;
    const wchar_t* pValue = nullptr;
    int cchUri = 0, cchLocalName = 0, cchQName = 0, cchValue = 0;
    if (FAILED(pAttributes->getName(i, &pUri, &cchUri, &pLocalName, &cchLocalName, &pQName, &cchQName)) ||
        FAILED(pAttributes->getValue(i, &pValue, &cchValue))) {
      m_tagText.Truncate(start);  // one unreadable attribute empties the whole attribute text
      return;
    }
    const std::wstring_view localName = View(pLocalName, cchLocalName);
    std::wstring_view qName = View(pQName, cchQName);
    if (qName.empty()) qName = localName;
    // Already written from the prefix mapping; only elements that declare can repeat one.
    if (m_prefixMappingCount != 0 && IsReportedDeclaration(qName)) continue;
    AppendAttribute(m_tagText, qName, View(pValue, cchValue), EscapingFor(localName));
  }
}

void FixedPageSaxHandlerBase::WriteElementStart(ElementTagWriter& writer, std::wstring_view localName,
                                                std::wstring_view qName, ISAXAttributes* pAttributes) {
  m_tagText.Clear();
  if (localName == kFixedPageResources) {
    // Under its own prefix, so that it stays in its namespace: in a page that is the page's.
    AppendUtf8(m_tagText, PrefixOf(qName, localName));
    AppendUtf8(m_tagText, kCanvasResources);
  } else {
    AppendUtf8(m_tagText, qName);
  }
  AppendPrefixMappings();
  AppendAttributeText(pAttributes);
  writer.WriteStartTag(m_tagText.View());
}

void FixedPageSaxHandlerBase::FillAttributeTable(AttributeTable& table, ISAXAttributes* pAttributes) const {
  for (std::size_t i = 0; i < m_prefixMappingCount; ++i)
    table.emplace(m_prefixMappings[i].first, m_prefixMappings[i].second);
  int length = 0;
  if (!pAttributes || FAILED(pAttributes->getLength(&length))) return;
  for (int i = 0; i < length; ++i) {
    const wchar_t* pUri = nullptr;
    const wchar_t* pLocalName = nullptr;
    const wchar_t* pQName = nullptr;
    const wchar_t* pValue = nullptr;
    int cchUri = 0, cchLocalName = 0, cchQName = 0, cchValue = 0;
    if (FAILED(pAttributes->getName(i, &pUri, &cchUri, &pLocalName, &cchLocalName, &pQName, &cchQName)) ||
        FAILED(pAttributes->getValue(i, &pValue, &cchValue)))
      return;  // what was entered stays
    std::wstring_view qName = View(pQName, cchQName);
    if (qName.empty()) qName = View(pLocalName, cchLocalName);
    table.emplace(std::wstring(qName), std::wstring(View(pValue, cchValue)));
  }
}

void FixedPageSaxHandlerBase::WritePageStart(ElementTagWriter& writer, std::wstring_view qName,
                                             ISAXAttributes* pAttributes) {
  AttributeTable table;
  FillAttributeTable(table, pAttributes);

  const auto width = table.find(L"Width");
  const auto height = table.find(L"Height");
  if (width == table.end() || height == table.end())
    throw std::logic_error("FixedPage Hegiht/Width attribute is required by XPS.");
  const float w = ToFloat(width->second);
  const float h = ToFloat(height->second);

  Gdiplus::Matrix matrix;
  PageMatrix::SetPageRotation({0.0f, 0.0f, w, h}, m_rotationAngle, m_scaleFactor, matrix);

  const Rect turnedPage = TransformBox(matrix, {0.0f, 0.0f, w, h});
  width->second = Fixed2(turnedPage.Width());
  height->second = Fixed2(turnedPage.Height());
  const float turnedWidth = ToFloat(width->second);
  const float turnedHeight = ToFloat(height->second);

  RewriteBox(table, L"BleedBox", BoxRole::Bleed, matrix, turnedWidth, turnedHeight);
  RewriteBox(table, L"ContentBox", BoxRole::Content, matrix, turnedWidth, turnedHeight);

  // The canvas text is formed before anything of the page is written, so that a matrix that
  // cannot be read leaves no half-written page element.
  // The canvas is in the page's namespace: under the page's prefix.
  TagText canvasText;
  AppendUtf8(canvasText, PrefixOf(qName, kFixedPage));
  AppendAscii(canvasText, "Canvas ");
  AppendUtf8(canvasText, PageMatrix::GetTransformAttribute(matrix));

  m_tagText.Clear();
  AppendUtf8(m_tagText, qName);
  for (const auto& [name, value] : table) AppendAttribute(m_tagText, name, value, EscapingFor(name));

  writer.WriteStartTag(m_tagText.View());
  writer.WriteStartTag(canvasText.View());
}
