// ISAXAttributes over libxml2's attribute array, and the reader's name cache.
#include <cstring>
#include <cwchar>
#include <string>
#include <unordered_map>

#include "sax_private.h"

namespace msxml {

namespace {

/// The wide forms of the names this thread's parses have met, by their UTF-8 text. Emptied,
/// when it has grown large, only between parses, while no handler holds one of its texts.
class ThreadNames {
 public:
  void Enter() noexcept {
    if (m_parses++ == 0 && m_names.size() > kMostNames) m_names.clear();
  }
  void Leave() noexcept { --m_parses; }

  const SaxNameCache::QName& Find(const xmlChar* prefix, const xmlChar* local) {
    // No name holds a zero byte, so the key tells the prefix from the local name, and no
    // prefix from the empty one.
    m_key.clear();
    m_key.push_back(prefix ? 'p' : '-');
    if (prefix) {
      m_key.append(reinterpret_cast<const char*>(prefix));
      m_key.push_back('\0');
    }
    m_key.append(reinterpret_cast<const char*>(local));
    auto [it, added] = m_names.try_emplace(m_key);
    if (added) {
      try {
        SaxNameCache::QName& name = it->second;
        name.local = Utf8ToWString(local);
        if (prefix) {
          name.qualified = Utf8ToWString(prefix);
          name.qualified.push_back(L':');
          name.qualified += name.local;
        } else {
          name.qualified = name.local;
        }
        if (prefix) {
          name.utf8Qualified = reinterpret_cast<const char*>(prefix);
          name.utf8Qualified.push_back(':');
        }
        name.utf8LocalOffset = name.utf8Qualified.size();
        name.utf8Qualified += reinterpret_cast<const char*>(local);
      } catch (...) {
        m_names.erase(it);
        throw;
      }
    }
    return it->second;
  }

 private:
  static constexpr std::size_t kMostNames = 4096;
  std::unordered_map<std::string, SaxNameCache::QName> m_names;  // nodes never move
  std::string m_key;
  int m_parses = 0;
};

thread_local ThreadNames t_names;

}  // namespace

SaxNameCache::SaxNameCache() noexcept { t_names.Enter(); }

SaxNameCache::~SaxNameCache() { t_names.Leave(); }

const SaxNameCache::QName& SaxNameCache::LookUpName(const xmlChar* prefix, const xmlChar* local) {
  return t_names.Find(prefix, local);
}

const std::wstring& SaxNameCache::LookUpText(const xmlChar* text) {
  auto [it, added] = m_texts.try_emplace(text);
  if (added) it->second = Utf8ValueToWString(text);
  return it->second;
}

void SaxAttributes::Reset(int count, const xmlChar** attributes) {
  if (static_cast<std::size_t>(count) > m_slots.size()) m_slots.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    Slot& slot = m_slots[static_cast<std::size_t>(i)];
    const xmlChar** a = attributes + 5 * i;
    slot.local = a[0];
    slot.prefix = a[1];
    slot.uri = a[2];
    slot.value = a[3];
    slot.valueEnd = a[4];
    slot.names = nullptr;
    slot.valueReady = false;
  }
  m_count = count;
}

void SaxAttributes::ConvertValue(Slot& slot) {
  if (slot.valueReady) return;
  const std::size_t n = static_cast<std::size_t>(slot.valueEnd - slot.value);
  wchar_t* out = slot.wideValue.Reserve(n + 1);
  const std::size_t length = Utf8AttributeValueToWide(slot.value, n, out);
  out[length] = L'\0';
  slot.valueLength = static_cast<int>(length);
  slot.valueReady = true;
}

HRESULT SaxAttributes::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISAXAttributes)) {
    *ppv = static_cast<ISAXAttributes*>(this);
    AddRef();
    return S_OK;
  }
  if (IsEqualIID(riid, IID_ISAXAttributesUtf8)) {
    *ppv = static_cast<ISAXAttributesUtf8*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT SaxAttributes::getLength(int* pnLength) {
  if (!pnLength) return E_POINTER;
  *pnLength = m_count;
  return S_OK;
}

namespace {
void Out(const std::wstring& text, const wchar_t** pp, int* pcch) {
  *pp = text.c_str();
  *pcch = static_cast<int>(text.size());
}
bool Same(const std::wstring& text, const wchar_t* p, int cch) {
  if (cch < 0 || (!p && cch)) return false;
  return text.size() == static_cast<std::size_t>(cch) && (cch == 0 || text.compare(0, text.size(), p, static_cast<std::size_t>(cch)) == 0);
}
}  // namespace

HRESULT SaxAttributes::getURI(int nIndex, const wchar_t** ppwchUri, int* pcchUri) {
  if (!ppwchUri || !pcchUri) return E_POINTER;
  Slot* slot = At(nIndex);
  if (!slot) return E_INVALIDARG;
  Out(m_names.Text(slot->uri), ppwchUri, pcchUri);
  return S_OK;
}

HRESULT SaxAttributes::getLocalName(int nIndex, const wchar_t** ppwchLocalName, int* pcchLocalName) {
  if (!ppwchLocalName || !pcchLocalName) return E_POINTER;
  Slot* slot = At(nIndex);
  if (!slot) return E_INVALIDARG;
  Out(NamesOf(*slot).local, ppwchLocalName, pcchLocalName);
  return S_OK;
}

HRESULT SaxAttributes::getQName(int nIndex, const wchar_t** ppwchQName, int* pcchQName) {
  if (!ppwchQName || !pcchQName) return E_POINTER;
  Slot* slot = At(nIndex);
  if (!slot) return E_INVALIDARG;
  Out(NamesOf(*slot).qualified, ppwchQName, pcchQName);
  return S_OK;
}

HRESULT SaxAttributes::getName(int nIndex, const wchar_t** ppwchUri, int* pcchUri, const wchar_t** ppwchLocalName,
                               int* pcchLocalName, const wchar_t** ppwchQName, int* pcchQName) {
  if (!ppwchUri || !pcchUri || !ppwchLocalName || !pcchLocalName || !ppwchQName || !pcchQName) return E_POINTER;
  Slot* slot = At(nIndex);
  if (!slot) return E_INVALIDARG;
  const SaxNameCache::QName& names = NamesOf(*slot);
  Out(m_names.Text(slot->uri), ppwchUri, pcchUri);
  Out(names.local, ppwchLocalName, pcchLocalName);
  Out(names.qualified, ppwchQName, pcchQName);
  return S_OK;
}

HRESULT SaxAttributes::getIndexFromName(const wchar_t* pwchUri, int cchUri, const wchar_t* pwchLocalName,
                                        int cchLocalName, int* pnIndex) {
  if (!pnIndex || !pwchLocalName) return E_POINTER;
  *pnIndex = -1;
  for (int i = 0; i < m_count; ++i) {
    Slot& slot = m_slots[static_cast<std::size_t>(i)];
    if (Same(NamesOf(slot).local, pwchLocalName, cchLocalName) && Same(m_names.Text(slot.uri), pwchUri, cchUri)) {
      *pnIndex = i;
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

HRESULT SaxAttributes::getIndexFromQName(const wchar_t* pwchQName, int cchQName, int* pnIndex) {
  if (!pnIndex || !pwchQName) return E_POINTER;
  *pnIndex = -1;
  for (int i = 0; i < m_count; ++i) {
    if (Same(NamesOf(m_slots[static_cast<std::size_t>(i)]).qualified, pwchQName, cchQName)) {
      *pnIndex = i;
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

HRESULT SaxAttributes::getValue(int nIndex, const wchar_t** ppwchValue, int* pcchValue) {
  if (!ppwchValue || !pcchValue) return E_POINTER;
  Slot* slot = At(nIndex);
  if (!slot) return E_INVALIDARG;
  ConvertValue(*slot);
  *ppwchValue = slot->wideValue.Data();
  *pcchValue = slot->valueLength;
  return S_OK;
}

HRESULT SaxAttributes::getValueFromName(const wchar_t* pwchUri, int cchUri, const wchar_t* pwchLocalName,
                                        int cchLocalName, const wchar_t** ppwchValue, int* pcchValue) {
  int index = -1;
  const HRESULT hr = getIndexFromName(pwchUri, cchUri, pwchLocalName, cchLocalName, &index);
  if (FAILED(hr)) return hr;
  return getValue(index, ppwchValue, pcchValue);
}

HRESULT SaxAttributes::getValueFromQName(const wchar_t* pwchQName, int cchQName, const wchar_t** ppwchValue,
                                         int* pcchValue) {
  int index = -1;
  const HRESULT hr = getIndexFromQName(pwchQName, cchQName, &index);
  if (FAILED(hr)) return hr;
  return getValue(index, ppwchValue, pcchValue);
}

HRESULT SaxAttributes::getUtf8Attribute(int nIndex, const char** ppQName, int* pcbQName, const char** ppLocalName,
                                        int* pcbLocalName, const char** ppValue, int* pcbValue) {
  if (!ppQName || !pcbQName || !ppLocalName || !pcbLocalName || !ppValue || !pcbValue) return E_POINTER;
  Slot* slot = At(nIndex);
  if (!slot) return E_INVALIDARG;
  const SaxNameCache::QName& names = NamesOf(*slot);
  *ppQName = names.utf8Qualified.data();
  *pcbQName = static_cast<int>(names.utf8Qualified.size());
  *ppLocalName = names.utf8Qualified.data() + names.utf8LocalOffset;
  *pcbLocalName = static_cast<int>(names.utf8Qualified.size() - names.utf8LocalOffset);
  // libxml2 keeps a literal ampersand of a value as "&#38;"; a value without one is as it came.
  const auto* value = reinterpret_cast<const char*>(slot->value);
  const auto n = static_cast<std::size_t>(slot->valueEnd - slot->value);
  const void* amp = n ? std::memchr(value, '&', n) : nullptr;
  if (!amp) {
    *ppValue = n ? value : "";
    *pcbValue = static_cast<int>(n);
    return S_OK;
  }
  std::string& decoded = slot->utf8Value;
  decoded.assign(value, static_cast<const char*>(amp));
  for (std::size_t i = static_cast<std::size_t>(static_cast<const char*>(amp) - value); i < n;) {
    if (value[i] == '&') {
      decoded.push_back('&');
      i += n - i >= 5 && std::memcmp(value + i + 1, "#38;", 4) == 0 ? 5 : 1;
    } else {
      decoded.push_back(value[i++]);
    }
  }
  *ppValue = decoded.data();
  *pcbValue = static_cast<int>(decoded.size());
  return S_OK;
}

}  // namespace msxml
