#pragma once
// Private to the SAX reader: its name cache and the attributes object it hands to startElement.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "msxml/sax_attributes_utf8.h"
#include "msxml_private.h"

namespace msxml {

/// Wide forms of the names of one parse. libxml2 interns every name in the parser's dictionary,
/// so a name's pointer identifies it for the whole parse; a small table of recent answers,
/// indexed by the pointer, spares most lookups. The wide forms themselves are the thread's, by
/// the names' text (see sax_attributes.cpp), since pages repeat the same few dozen names and
/// each parse has a dictionary of its own.
class SaxNameCache {
 public:
  struct QName {
    std::wstring local;
    std::wstring qualified;
    std::string utf8Qualified;       // the same as UTF-8; the local name is its end
    std::size_t utf8LocalOffset = 0;
  };
  SaxNameCache() noexcept;
  ~SaxNameCache();
  SaxNameCache(const SaxNameCache&) = delete;
  SaxNameCache& operator=(const SaxNameCache&) = delete;

  const QName& Name(const xmlChar* prefix, const xmlChar* local) {
    RecentName& recent = m_recentNames[Slot(local)];
    if (recent.name && recent.local == local && recent.prefix == prefix) return *recent.name;
    const QName& name = LookUpName(prefix, local);
    recent = {prefix, local, &name};
    return name;
  }
  /// URIs and prefixes; null is the empty text. libxml2 hands a namespace name over in the form
  /// it gives attribute values (a literal ampersand as "&#38;"), so it is decoded as one; a
  /// prefix or a name holds no ampersand.
  const std::wstring& Text(const xmlChar* text) {
    if (!text) return m_empty;
    RecentText& recent = m_recentTexts[Slot(text)];
    if (recent.text && recent.key == text) return *recent.text;
    const std::wstring& wide = LookUpText(text);
    recent = {text, &wide};
    return wide;
  }

 private:
  static constexpr int kRecentBits = 7;
  static constexpr std::size_t kRecent = std::size_t{1} << kRecentBits;
  // Fibonacci hashing: the top bits of the pointer times 2^64 / phi spread the neighbouring
  // names of libxml2's dictionary over the table.
  static std::size_t Slot(const xmlChar* p) noexcept {
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> (64 - kRecentBits));
  }
  static const QName& LookUpName(const xmlChar* prefix, const xmlChar* local);
  const std::wstring& LookUpText(const xmlChar* text);

  struct RecentName {
    const xmlChar* prefix;
    const xmlChar* local;
    const QName* name;
  };
  struct RecentText {
    const xmlChar* key;
    const std::wstring* text;
  };
  // The map's nodes never move, so the recent table may point into it.
  std::unordered_map<const xmlChar*, std::wstring> m_texts;
  std::array<RecentName, kRecent> m_recentNames{};
  std::array<RecentText, kRecent> m_recentTexts{};
  std::wstring m_empty;
};

/// The attributes of the element being started, in document order, namespace declarations not
/// among them (libxml2 reports those apart). Values are converted when first asked for.
/// Lives inside the parse; handlers may AddRef it but must not keep it past the call.
class SaxAttributes final : public ISAXAttributes, public ISAXAttributesUtf8 {
 public:
  explicit SaxAttributes(SaxNameCache& names) : m_names(names) {}
  SaxAttributes(const SaxAttributes&) = delete;
  SaxAttributes& operator=(const SaxAttributes&) = delete;

  /// attributes: libxml2's five pointers per attribute (local, prefix, URI, value, value end).
  void Reset(int count, const xmlChar** attributes);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --m_refs; }  // owned by the parse

  HRESULT STDMETHODCALLTYPE getLength(int* pnLength) override;
  HRESULT STDMETHODCALLTYPE getURI(int nIndex, const wchar_t** ppwchUri, int* pcchUri) override;
  HRESULT STDMETHODCALLTYPE getLocalName(int nIndex, const wchar_t** ppwchLocalName, int* pcchLocalName) override;
  HRESULT STDMETHODCALLTYPE getQName(int nIndex, const wchar_t** ppwchQName, int* pcchQName) override;
  HRESULT STDMETHODCALLTYPE getName(int nIndex, const wchar_t** ppwchUri, int* pcchUri, const wchar_t** ppwchLocalName,
                                    int* pcchLocalName, const wchar_t** ppwchQName, int* pcchQName) override;
  HRESULT STDMETHODCALLTYPE getIndexFromName(const wchar_t* pwchUri, int cchUri, const wchar_t* pwchLocalName,
                                             int cchLocalName, int* pnIndex) override;
  HRESULT STDMETHODCALLTYPE getIndexFromQName(const wchar_t* pwchQName, int cchQName, int* pnIndex) override;
  HRESULT STDMETHODCALLTYPE getValue(int nIndex, const wchar_t** ppwchValue, int* pcchValue) override;
  HRESULT STDMETHODCALLTYPE getValueFromName(const wchar_t* pwchUri, int cchUri, const wchar_t* pwchLocalName,
                                             int cchLocalName, const wchar_t** ppwchValue, int* pcchValue) override;
  HRESULT STDMETHODCALLTYPE getValueFromQName(const wchar_t* pwchQName, int cchQName, const wchar_t** ppwchValue,
                                              int* pcchValue) override;
  HRESULT STDMETHODCALLTYPE getUtf8Attribute(int nIndex, const char** ppQName, int* pcbQName, const char** ppLocalName,
                                             int* pcbLocalName, const char** ppValue, int* pcbValue) override;

 private:
  struct Slot {
    const xmlChar* local;
    const xmlChar* prefix;
    const xmlChar* uri;
    const xmlChar* value;
    const xmlChar* valueEnd;
    const SaxNameCache::QName* names;  // converted on first use
    bool valueReady;
    int valueLength;
    WideBuffer wideValue;   // reused from element to element
    std::string utf8Value;  // a value whose references had to be decoded
  };
  Slot* At(int index) noexcept {
    if (index < 0 || index >= m_count) return nullptr;
    return &m_slots[static_cast<std::size_t>(index)];
  }
  const SaxNameCache::QName& NamesOf(Slot& slot) {
    if (!slot.names) slot.names = &m_names.Name(slot.prefix, slot.local);
    return *slot.names;
  }
  void ConvertValue(Slot& slot);

  SaxNameCache& m_names;
  std::vector<Slot> m_slots;
  int m_count = 0;
  std::atomic<ULONG> m_refs{1};
};

}  // namespace msxml
