#pragma once
// The attributes of one element as a SAX reader hands them to a content handler, with switches
// that make the reader's accessors fail.
#include <string>
#include <utility>
#include <vector>

#include "msxml/msxml6.h"
#include "msxml/sax_attributes_utf8.h"

struct FakeAttribute {
  std::wstring qName;
  std::wstring value;
};

class FakeSaxAttributes : public ISAXAttributes {
 public:
  FakeSaxAttributes() = default;
  FakeSaxAttributes(std::initializer_list<FakeAttribute> attributes) : m_attributes(attributes) {}

  bool failGetLength = false;
  int failGetNameAt = -1;
  int failGetValueAt = -1;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISAXAttributes)) {
      *ppv = static_cast<ISAXAttributes*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE getLength(int* pnLength) override {
    if (failGetLength) return E_FAIL;
    *pnLength = static_cast<int>(m_attributes.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getURI(int, const wchar_t**, int*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE getLocalName(int, const wchar_t**, int*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE getQName(int, const wchar_t**, int*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE getName(int nIndex, const wchar_t** ppwchUri, int* pcchUri, const wchar_t** ppwchLocalName,
                                    int* pcchLocalName, const wchar_t** ppwchQName, int* pcchQName) override {
    if (nIndex == failGetNameAt || nIndex < 0 || nIndex >= static_cast<int>(m_attributes.size())) return E_INVALIDARG;
    const std::wstring& qName = m_attributes[nIndex].qName;
    const std::size_t colon = qName.find(L':');
    const std::size_t localStart = colon == std::wstring::npos ? 0 : colon + 1;
    *ppwchUri = L"";
    *pcchUri = 0;
    *ppwchLocalName = qName.c_str() + localStart;
    *pcchLocalName = static_cast<int>(qName.size() - localStart);
    *ppwchQName = qName.c_str();
    *pcchQName = static_cast<int>(qName.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getIndexFromName(const wchar_t*, int, const wchar_t*, int, int*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE getIndexFromQName(const wchar_t*, int, int*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE getValue(int nIndex, const wchar_t** ppwchValue, int* pcchValue) override {
    if (nIndex == failGetValueAt || nIndex < 0 || nIndex >= static_cast<int>(m_attributes.size())) return E_INVALIDARG;
    *ppwchValue = m_attributes[nIndex].value.c_str();
    *pcchValue = static_cast<int>(m_attributes[nIndex].value.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getValueFromName(const wchar_t*, int, const wchar_t*, int, const wchar_t**,
                                             int*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE getValueFromQName(const wchar_t*, int, const wchar_t**, int*) override {
    return E_NOTIMPL;
  }

 private:
  std::vector<FakeAttribute> m_attributes;
};

/// The same attributes, also offered as UTF-8 as the Linux reader offers them.
class FakeSaxAttributesUtf8 final : public FakeSaxAttributes, public ISAXAttributesUtf8 {
 public:
  FakeSaxAttributesUtf8(std::initializer_list<FakeAttribute> attributes,
                        std::initializer_list<std::pair<std::string, std::string>> utf8)
      : FakeSaxAttributes(attributes), m_utf8(utf8) {}

  int utf8Reads = 0;
  int failUtf8At = -1;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv && IsEqualIID(riid, IID_ISAXAttributesUtf8)) {
      *ppv = static_cast<ISAXAttributesUtf8*>(this);
      return S_OK;
    }
    return FakeSaxAttributes::QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE getUtf8Attribute(int nIndex, const char** ppQName, int* pcbQName, const char** ppLocalName,
                                             int* pcbLocalName, const char** ppValue, int* pcbValue) override {
    ++utf8Reads;
    if (nIndex == failUtf8At || nIndex < 0 || nIndex >= static_cast<int>(m_utf8.size())) return E_INVALIDARG;
    const auto& [qName, value] = m_utf8[static_cast<std::size_t>(nIndex)];
    const std::size_t colon = qName.find(':');
    const std::size_t localStart = colon == std::string::npos ? 0 : colon + 1;
    *ppQName = qName.c_str();
    *pcbQName = static_cast<int>(qName.size());
    *ppLocalName = qName.c_str() + localStart;
    *pcbLocalName = static_cast<int>(qName.size() - localStart);
    *ppValue = value.c_str();
    *pcbValue = static_cast<int>(value.size());
    return S_OK;
  }

 private:
  std::vector<std::pair<std::string, std::string>> m_utf8;
};
