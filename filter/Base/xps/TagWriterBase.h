#pragma once
/// Writes the start tag of an element at once and keeps its end tag until the element closes.
/// The text operations are supplied by derived writers.
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

class TagWriterBase {
 public:
  /// out is borrowed: it must outlive the writer.
  explicit TagWriterBase(std::ostream& out) noexcept : m_out(&out) {}
  TagWriterBase(const TagWriterBase&) = delete;
  TagWriterBase& operator=(const TagWriterBase&) = delete;
  virtual ~TagWriterBase();

  /// Writes the start tag made of text (UTF-8) and remembers its end tag: in one write, or for a
  /// text of more than kLargeTagBytes in three, the text from where it stands (no copy of it).
  void WriteStartTag(std::string_view text);

  /// Writes the pending end tags, the last remembered first, one write each.
  void WriteEndTags();
  /// Forgets the pending end tags without writing them.
  void DiscardEndTags() noexcept { m_endTagCount = 0; }
  /// Makes the writer ready for another element on another stream.
  void Reset(std::ostream& out) noexcept {
    m_out = &out;
    m_endTagCount = 0;
  }
  std::size_t PendingEndTagCount() const noexcept { return m_endTagCount; }

  static constexpr std::size_t kLargeTagBytes = 1u << 20;

 protected:
  /// The text without surrounding blanks, then without surrounding "<" and ">".
  virtual std::string_view NormalizeTagText(std::string_view text) const = 0;
  /// What goes before and after the normalized text in its start tag.
  virtual std::string_view StartTagOpening() const noexcept = 0;
  virtual std::string_view StartTagClosing() const noexcept = 0;
  /// Appends the end tag of text (named by its first word) to out.
  virtual void FormatEndTag(std::string_view text, std::string& out) const = 0;

 private:
  std::ostream* m_out;
  // Pending end tags; strings beyond m_endTagCount keep their capacity for reuse.
  std::vector<std::string> m_endTags;
  std::size_t m_endTagCount = 0;
  std::string m_startTag;
};
