#include "pipeline/property_bags.h"

#include "com/combase.h"
#include "pipeline/driver_values.h"
#include "pipeline/streams.h"

namespace pipeline {
namespace {
constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

HRESULT PipelinePropertyBag::AddProperty(const wchar_t* pszName, const VARIANT* pVar) {
  if (!pszName || !pVar) return E_POINTER;
  ScopedVariant copy;
  HRESULT hr = VariantCopy(copy.Receive(), pVar);
  if (FAILED(hr)) return hr;
  std::lock_guard lock(m_lock);
  m_values[pszName] = std::move(copy);
  return S_OK;
}

HRESULT PipelinePropertyBag::GetProperty(const wchar_t* pszName, VARIANT* pVar) {
  if (!pszName || !pVar) return E_POINTER;
  std::lock_guard lock(m_lock);
  auto it = m_values.find(pszName);
  if (it == m_values.end()) return kNotFound;
  VariantInit(pVar);
  return VariantCopy(pVar, &it->second.Get());
}

BOOL PipelinePropertyBag::DeleteProperty(const wchar_t* pszName) {
  if (!pszName) return FALSE;
  std::lock_guard lock(m_lock);
  return m_values.erase(pszName) ? TRUE : FALSE;
}

namespace {
std::wstring TextOf(BSTR name) { return std::wstring(name, SysStringLen(name)); }
}  // namespace

bool DriverPropertyBag::Find(BSTR name, std::wstring* value) {
  std::lock_guard lock(m_lock);
  auto it = m_values.find(TextOf(name));
  if (it == m_values.end()) return false;
  *value = it->second;
  return true;
}

void DriverPropertyBag::Store(BSTR name, std::wstring value) {
  std::lock_guard lock(m_lock);
  m_values[TextOf(name)] = std::move(value);
}

HRESULT DriverPropertyBag::GetTypeInfoCount(UINT* pctinfo) {
  if (!pctinfo) return E_POINTER;
  *pctinfo = 0;
  return S_OK;
}

HRESULT DriverPropertyBag::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo) *ppTInfo = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT DriverPropertyBag::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }

HRESULT DriverPropertyBag::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT DriverPropertyBag::GetBool(BSTR bstrName, BOOL* pbValue) {
  if (!bstrName || !pbValue) return E_POINTER;
  std::wstring text;
  if (!Find(bstrName, &text)) return kNotFound;
  return DriverBoolFromText(std::move(text), pbValue);
}

HRESULT DriverPropertyBag::GetInt32(BSTR bstrName, LONG* pnValue) {
  if (!bstrName || !pnValue) return E_POINTER;
  std::wstring text;
  if (!Find(bstrName, &text)) return kNotFound;
  return DriverInt32FromText(text, pnValue);
}

HRESULT DriverPropertyBag::GetString(BSTR bstrName, BSTR* pbstrValue) {
  if (!bstrName || !pbstrValue) return E_POINTER;
  *pbstrValue = nullptr;
  std::wstring text;
  if (!Find(bstrName, &text)) return kNotFound;
  BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!copy) return E_OUTOFMEMORY;
  *pbstrValue = copy;
  return S_OK;
}

HRESULT DriverPropertyBag::SetBool(BSTR bstrName, BOOL bValue) {
  if (!bstrName) return E_POINTER;
  Store(bstrName, bValue ? L"true" : L"false");
  return S_OK;
}

HRESULT DriverPropertyBag::SetInt32(BSTR bstrName, LONG nValue) {
  if (!bstrName) return E_POINTER;
  Store(bstrName, std::to_wstring(nValue));
  return S_OK;
}

HRESULT DriverPropertyBag::SetString(BSTR bstrName, BSTR bstrValue) {
  if (!bstrName) return E_POINTER;
  Store(bstrName, TextOf(bstrValue));
  return S_OK;
}

HRESULT DriverPropertyBag::GetBytes(BSTR bstrName, DWORD* pcbValue, BYTE** ppValue) {
  if (!bstrName || !pcbValue || !ppValue) return E_POINTER;
  return kNotFound;
}
HRESULT DriverPropertyBag::SetBytes(BSTR, DWORD, BYTE*) { return E_NOTIMPL; }
HRESULT DriverPropertyBag::GetReadStream(BSTR, IStream** ppValue) {
  if (ppValue) *ppValue = nullptr;
  return E_NOTIMPL;
}
HRESULT DriverPropertyBag::GetWriteStream(BSTR, IStream** ppValue) {
  if (ppValue) *ppValue = nullptr;
  return E_NOTIMPL;
}

HRESULT TicketStreamFactory::GetStream(IPrintReadStream** ppStream) {
  if (!ppStream) return E_POINTER;
  try {
    *ppStream = MakeCom<MemoryReadStream>(m_ticket).Detach();
    return S_OK;
  } catch (const std::bad_alloc&) {
    *ppStream = nullptr;
    return E_OUTOFMEMORY;
  }
}

}  // namespace pipeline
