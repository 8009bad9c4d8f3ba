#include "xps/TagWriterBase.h"

TagWriterBase::~TagWriterBase() = default;

namespace {
// One write of the whole text straight to the stream's buffer; a short or raising write fails
// the stream as std::ostream::write would.
void Put(std::ostream& out, const std::string& text) {
  const auto size = static_cast<std::streamsize>(text.size());
  std::streambuf* pBuffer = out.rdbuf();
  bool written = false;
  try {
    written = out.good() && pBuffer && pBuffer->sputn(text.data(), size) == size;
  } catch (...) {
    written = false;
  }
  if (!written) out.setstate(std::ios::badbit);
}
}  // namespace

void TagWriterBase::WriteStartTag(std::string_view text) {
  const std::string_view normalized = NormalizeTagText(text);
  m_startTag.clear();
  FormatStartTag(normalized, m_startTag);
  Put(*m_out, m_startTag);

  if (m_endTagCount == m_endTags.size()) m_endTags.emplace_back();
  std::string& endTag = m_endTags[m_endTagCount];
  endTag.clear();
  FormatEndTag(normalized, endTag);
  ++m_endTagCount;
}

void TagWriterBase::WriteEndTags() {
  while (m_endTagCount > 0) {
    const std::string& endTag = m_endTags[m_endTagCount - 1];
    Put(*m_out, endTag);
    --m_endTagCount;
  }
}
