#pragma once
/// SAX content handler that writes a fixed page again while it is parsed, with the page turned
/// by a rotation angle and a scale: the FixedPage element gets its new Width and Height and its
/// boxes carried over, and all of its content is wrapped in a Canvas whose RenderTransform does
/// the turn. Every other element is copied with its attributes.
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xps/DefaultSaxContentHandler.h"
#include "xps/ElementTagWriter.h"
#include "xps/GdiplusInit.h"
#include "xps/Utf16CodeUnitLess.h"

class FixedPageSaxHandlerBase : public DefaultSaxContentHandler {
 public:
  /// out is borrowed: it must stay alive while the handler writes. The new handler holds one
  /// reference.
  FixedPageSaxHandlerBase(std::ostream& out, float rotationAngle, float scaleFactor);
  ~FixedPageSaxHandlerBase() override;

  HRESULT STDMETHODCALLTYPE startDocument() override;
  HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t* pwchPrefix, int cchPrefix, const wchar_t* pwchUri,
                                               int cchUri) override;
  HRESULT STDMETHODCALLTYPE startElement(const wchar_t* pwchNamespaceUri, int cchNamespaceUri,
                                         const wchar_t* pwchLocalName, int cchLocalName, const wchar_t* pwchQName,
                                         int cchQName, ISAXAttributes* pAttributes) override;
  HRESULT STDMETHODCALLTYPE endElement(const wchar_t* pwchNamespaceUri, int cchNamespaceUri,
                                       const wchar_t* pwchLocalName, int cchLocalName, const wchar_t* pwchQName,
                                       int cchQName) override;

  /// Elements started and not yet ended.
  std::size_t OpenElementCount() const noexcept { return m_openCount; }

 private:
  /// The page's attributes by qualified name, in the order of their UTF-16 code units.
  using AttributeTable = std::map<std::wstring, std::wstring, Utf16CodeUnitLess>;

 public:
  /// UTF-8 text of one tag, grown in place: the writers reserve a bound, write through a
  /// pointer and commit what they wrote, so that nothing is cleared or added a character at a
  /// time.
  class TagText {
   public:
    void Clear() noexcept { m_size = 0; }
    std::size_t Size() const noexcept { return m_size; }
    void Truncate(std::size_t size) noexcept {
      if (size < m_size) m_size = size;
    }
    /// Room for maxBytes more; write there, then Commit the end.
    char* Reserve(std::size_t maxBytes) {
      if (m_capacity - m_size < maxBytes) Grow(maxBytes);
      return m_pData.get() + m_size;
    }
    void Commit(char* end) noexcept { m_size = static_cast<std::size_t>(end - m_pData.get()); }
    std::string_view View() const noexcept { return {m_pData.get(), m_size}; }

   private:
    void Grow(std::size_t maxBytes);

    std::unique_ptr<char[]> m_pData;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
  };

 private:

  void WriteElementStart(ElementTagWriter& writer, std::wstring_view localName, std::wstring_view qName,
                         ISAXAttributes* pAttributes);
  void WritePageStart(ElementTagWriter& writer, std::wstring_view qName, ISAXAttributes* pAttributes);
  void FillAttributeTable(AttributeTable& table, ISAXAttributes* pAttributes) const;
  void AppendAttributeText(ISAXAttributes* pAttributes);
  void AppendPrefixMappings();
  bool IsReportedDeclaration(std::wstring_view qName) const noexcept;
  ElementTagWriter& PushTagWriter();
  HRESULT StreamResult() const noexcept;

  std::ostream& m_out;
  // Open elements, the newest last; writers past m_openCount are kept for reuse.
  std::vector<std::unique_ptr<ElementTagWriter>> m_openElements;
  std::size_t m_openCount = 0;
  float m_scaleFactor;
  float m_rotationAngle;
  GdiplusInit m_gdiplusInit;

  // Namespace declarations reported for the element about to start; entries past
  // m_prefixMappingCount are kept for reuse.
  std::vector<std::pair<std::wstring, std::wstring>> m_prefixMappings;
  std::size_t m_prefixMappingCount = 0;
  // The tag text being built; reused from element to element.
  TagText m_tagText;
};
