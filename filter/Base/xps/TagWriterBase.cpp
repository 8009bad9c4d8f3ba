#include "xps/TagWriterBase.h"

TagWriterBase::~TagWriterBase() = default;

void TagWriterBase::WriteStartTag(std::string_view text) {
  const std::string_view normalized = NormalizeTagText(text);
  m_startTag.clear();
  FormatStartTag(normalized, m_startTag);
  m_out->write(m_startTag.data(), static_cast<std::streamsize>(m_startTag.size()));

  if (m_endTagCount == m_endTags.size()) m_endTags.emplace_back();
  std::string& endTag = m_endTags[m_endTagCount];
  endTag.clear();
  FormatEndTag(normalized, endTag);
  ++m_endTagCount;
}

void TagWriterBase::WriteEndTags() {
  while (m_endTagCount > 0) {
    const std::string& endTag = m_endTags[m_endTagCount - 1];
    m_out->write(endTag.data(), static_cast<std::streamsize>(endTag.size()));
    --m_endTagCount;
  }
}
