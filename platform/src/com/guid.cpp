/*
 * Converts GUIDs to and from their braced text form of 38 characters. Format writes that form into
 * a narrow buffer, which StringFromGUID2 widens and GuidToString returns as a string. Parse is a
 * template, so CLSIDFromString and GuidFromString share one strict reader for wide and narrow
 * text. Hex digits are written in upper case and read in either case.
 */
#include "com/guid.h"

#include <cstdio>
#include <type_traits>

namespace {

constexpr int kGuidTextLength = 38;  // without the terminating zero

// Positions of the 32 hex digits in "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
constexpr int kDashes[] = {9, 14, 19, 24};

int HexValue(unsigned long c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

void Format(REFGUID g, char (&out)[kGuidTextLength + 1]) {
  std::snprintf(out, sizeof out, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3),
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

// Parses exactly the braced form from any character type.
template <class Char>
bool Parse(const Char* text, GUID* out) {
  if (!text || !out) return false;
  // 38 characters less two braces and four dashes leave 32 digits, so n cannot pass the end.
  unsigned char digits[32];
  int n = 0;
  for (int i = 0; i < kGuidTextLength; ++i) {
    const auto c = static_cast<unsigned long>(static_cast<std::make_unsigned_t<Char>>(text[i]));
    // Stops at the end of a short text, before anything beyond it is read.
    if (c == 0) return false;
    if (i == 0) {
      if (c != '{') return false;
    } else if (i == kGuidTextLength - 1) {
      if (c != '}') return false;
    } else if (i == kDashes[0] || i == kDashes[1] || i == kDashes[2] || i == kDashes[3]) {
      if (c != '-') return false;
    } else {
      const int v = HexValue(c);
      if (v < 0) return false;
      digits[n++] = static_cast<unsigned char>(v);
    }
  }
  if (text[kGuidTextLength] != 0) return false;
  // Joins count digits, highest first: for a text starting {00020400, take(0, 8) gives 0x00020400.
  auto take = [&digits](int from, int count) {
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 4) | digits[from + i];
    return v;
  };
  GUID g;
  g.Data1 = take(0, 8);
  g.Data2 = static_cast<std::uint16_t>(take(8, 4));
  g.Data3 = static_cast<std::uint16_t>(take(12, 4));
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<std::uint8_t>(take(16 + 2 * i, 2));
  *out = g;
  return true;
}

}  // namespace

extern "C" int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax) {
  // Needs room for 39 characters, the zero included; a smaller buffer is left untouched.
  if (!buffer || cchMax < kGuidTextLength + 1) return 0;
  char text[kGuidTextLength + 1];
  Format(guid, text);
  for (int i = 0; i <= kGuidTextLength; ++i) buffer[i] = static_cast<OLECHAR>(text[i]);
  return kGuidTextLength + 1;
}

extern "C" HRESULT CLSIDFromString(LPCOLESTR text, CLSID* pclsid) {
  if (!pclsid) return E_INVALIDARG;
  return Parse(text, pclsid) ? S_OK : E_INVALIDARG;
}

extern "C" HRESULT IIDFromString(LPCOLESTR text, IID* piid) { return CLSIDFromString(text, piid); }

namespace com {

std::string GuidToString(REFGUID guid) {
  char text[kGuidTextLength + 1];
  Format(guid, text);
  return text;
}

bool GuidFromString(const std::string& text, GUID* guid) {
  // The size test also refuses a string that goes on after an embedded zero, which Parse would
  // take as its end.
  return text.size() == kGuidTextLength && Parse(text.c_str(), guid);
}

}  // namespace com
