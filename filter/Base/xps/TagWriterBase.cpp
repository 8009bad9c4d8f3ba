#include "xps/TagWriterBase.h"

TagWriterBase::~TagWriterBase() = default;

namespace {
// One write of the whole text straight to the stream's buffer; a short or raising write fails
// the stream as std::ostream::write would.
void Put(std::ostream& out, std::string_view text) {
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
  if (normalized.size() > kLargeTagBytes) {
    Put(*m_out, StartTagOpening());
    if (m_out->good()) Put(*m_out, normalized);
    if (m_out->good()) Put(*m_out, StartTagClosing());
  } else {
    m_startTag.clear();
    m_startTag.reserve(normalized.size() + StartTagOpening().size() + StartTagClosing().size());
    m_startTag += StartTagOpening();
    m_startTag += normalized;
    m_startTag += StartTagClosing();
    Put(*m_out, m_startTag);
  }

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
