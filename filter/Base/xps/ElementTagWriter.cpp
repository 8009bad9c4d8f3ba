#include "xps/ElementTagWriter.h"

namespace {
bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsAngle(char c) noexcept { return c == '<' || c == '>'; }

template <class Pred>
std::string_view Trim(std::string_view text, Pred pred) noexcept {
  while (!text.empty() && pred(text.front())) text.remove_prefix(1);
  while (!text.empty() && pred(text.back())) text.remove_suffix(1);
  return text;
}
}  // namespace

ElementTagWriter::~ElementTagWriter() {
  try {
    WriteEndTags();
  } catch (...) {
    // A stream that fails has already recorded its failure; a destructor cannot report more.
  }
}

std::string_view ElementTagWriter::NormalizeTagText(std::string_view text) const {
  return Trim(Trim(text, IsBlank), IsAngle);
}

void ElementTagWriter::FormatEndTag(std::string_view text, std::string& out) const {
  const std::string_view::size_type blank = text.find(' ');
  const std::string_view name = blank == std::string_view::npos ? text : text.substr(0, blank);
  out += "</";
  out += name;
  out += '>';
}
