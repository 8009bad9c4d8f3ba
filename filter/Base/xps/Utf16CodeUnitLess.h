#pragma once
/// Orders wide texts as their UTF-16 code units compare, which is how the page's attribute table
/// is ordered wherever wchar_t is. Where wchar_t holds code points, a character above U+FFFF
/// counts as its surrogate pair, so it comes before the characters from U+E000 to U+FFFF.
#include <cstddef>
#include <cstdint>
#include <string_view>

struct Utf16CodeUnitLess {
  using is_transparent = void;  // looks names up without making a string of them

  bool operator()(std::wstring_view left, std::wstring_view right) const noexcept {
    if constexpr (sizeof(wchar_t) == 2) {
      return left < right;
    } else {
      // Up to the first code point that differs the units are the same too.
      std::size_t i = 0;
      while (i < left.size() && i < right.size() && left[i] == right[i]) ++i;
      Units l(left.substr(i));
      Units r(right.substr(i));
      for (;;) {
        std::uint32_t lu = 0;
        std::uint32_t ru = 0;
        const bool lMore = l.Next(lu);
        const bool rMore = r.Next(ru);
        if (!lMore || !rMore) return rMore;
        if (lu != ru) return lu < ru;
      }
    }
  }

 private:
  // The UTF-16 units of a text of code points, one at a time.
  class Units {
   public:
    explicit Units(std::wstring_view text) noexcept : m_text(text) {}
    bool Next(std::uint32_t& unit) noexcept {
      if (m_low) {
        unit = m_low;
        m_low = 0;
        return true;
      }
      if (m_at == m_text.size()) return false;
      const auto c = static_cast<std::uint32_t>(m_text[m_at++]);
      if (c >= 0x10000 && c <= 0x10FFFF) {
        unit = 0xD800 + ((c - 0x10000) >> 10);
        m_low = 0xDC00 + ((c - 0x10000) & 0x3FF);
      } else {
        unit = c;
      }
      return true;
    }

   private:
    std::wstring_view m_text;
    std::size_t m_at = 0;
    std::uint32_t m_low = 0;
  };
};
