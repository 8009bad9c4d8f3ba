// Arbitrary text as the page's Width, Height, BleedBox and ContentBox values: the box parser
// and the page writer must neither crash nor write a page that is not well-formed XML. The
// input is split at '|' into the four values; each is escaped into the attribute.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {
std::string Escaped(const std::string& value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '"': out += "&quot;"; break;
      case '\0': out += "&#x20;"; break;
      default: out += c;
    }
  }
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::EnterApartmentOnce();
  if (size == 0) return 0;
  const float angle = (data[0] & 1) ? 270.0f : 90.0f;
  std::vector<std::string> values(1);
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == '|' && values.size() < 4) {
      values.emplace_back();
    } else {
      values.back() += static_cast<char>(data[i]);
    }
  }
  values.resize(4);
  const std::string markup =
      "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06/fixedpage\" xml:lang=\"en-US\" Width=\"" +
      Escaped(values[0].empty() ? "816" : values[0]) + "\" Height=\"" + Escaped(values[1].empty() ? "1056" : values[1]) +
      "\" BleedBox=\"" + Escaped(values[2]) + "\" ContentBox=\"" + Escaped(values[3]) +
      "\"><Path Data=\"M 0,0 L 10,10\"/></FixedPage>";
  std::string out;
  if (fuzz_support::Rewrite(markup, angle, 1.0f, out)) fuzz_support::RequireWellFormed(out, markup);
  return 0;
}
