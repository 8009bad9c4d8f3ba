#pragma once
/// The tag writer of one element of the markup: "<text>" now, "</name>" when it is destroyed.
#include "xps/TagWriterBase.h"

class ElementTagWriter : public TagWriterBase {
 public:
  explicit ElementTagWriter(std::ostream& out) noexcept : TagWriterBase(out) {}
  /// Writes the pending end tags (call DiscardEndTags first to drop them).
  ~ElementTagWriter() override;

 protected:
  std::string_view NormalizeTagText(std::string_view text) const override;
  std::string_view StartTagOpening() const noexcept override { return "<"; }
  std::string_view StartTagClosing() const noexcept override { return ">"; }
  void FormatEndTag(std::string_view text, std::string& out) const override;
};
