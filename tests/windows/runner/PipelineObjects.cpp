#include "PipelineObjects.h"

#include "../../../host/src/pipeline/driver_values.h"
#include "../common/SpoolFormat.h"

namespace {
constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
std::wstring TextOf(BSTR text) { return std::wstring(text ? text : L"", SysStringLen(text)); }

// A by-reference value owns nothing and is copied as it is: VariantCopy refuses VT_BYREF
// alone, the type in which the pipeline hands over its handles.
HRESULT CopyValue(VARIANT* pDestination, const VARIANT* pSource) {
  if (pSource->vt & VT_BYREF) {
    *pDestination = *pSource;
    return S_OK;
  }
  return VariantCopy(pDestination, const_cast<VARIANT*>(pSource));
}
}  // namespace

PipelinePropertyBag::~PipelinePropertyBag() {
  for (auto& [name, value] : m_values) VariantClear(&value);
}

HRESULT PipelinePropertyBag::AddProperty(const wchar_t* pszName, const VARIANT* pVar) {
  if (!pszName || !pVar) return E_POINTER;
  VARIANT copy;
  VariantInit(&copy);
  const HRESULT hr = CopyValue(&copy, pVar);
  if (FAILED(hr)) return hr;
  auto [it, added] = m_values.try_emplace(pszName, copy);
  if (!added) {
    VariantClear(&it->second);
    it->second = copy;
  }
  return S_OK;
}

HRESULT PipelinePropertyBag::GetProperty(const wchar_t* pszName, VARIANT* pVar) {
  if (!pszName || !pVar) return E_POINTER;
  auto it = m_values.find(pszName);
  if (it == m_values.end()) return kNotFound;
  VariantInit(pVar);
  return CopyValue(pVar, &it->second);
}

BOOL PipelinePropertyBag::DeleteProperty(const wchar_t* pszName) {
  auto it = pszName ? m_values.find(pszName) : m_values.end();
  if (it == m_values.end()) return FALSE;
  VariantClear(&it->second);
  m_values.erase(it);
  return TRUE;
}

void* DriverPropertyBag::Find(REFIID riid) {
  if (IsEqualIID(riid, IID_IPrinterPropertyBag)) return static_cast<IPrinterPropertyBag*>(this);
  if (IsEqualIID(riid, IID_IDispatch)) return static_cast<IDispatch*>(this);
  return nullptr;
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

bool DriverPropertyBag::Text(BSTR name, std::wstring* value) const {
  auto it = m_values.find(TextOf(name));
  if (it == m_values.end()) return false;
  *value = it->second;
  return true;
}

HRESULT DriverPropertyBag::GetBool(BSTR bstrName, BOOL* pbValue) {
  if (!bstrName || !pbValue) return E_POINTER;
  std::wstring text;
  if (!Text(bstrName, &text)) return kNotFound;
  return pipeline::DriverBoolFromText(std::move(text), pbValue);
}

HRESULT DriverPropertyBag::GetInt32(BSTR bstrName, LONG* pnValue) {
  if (!bstrName || !pnValue) return E_POINTER;
  std::wstring text;
  if (!Text(bstrName, &text)) return kNotFound;
  return pipeline::DriverInt32FromText(text, pnValue);
}

HRESULT DriverPropertyBag::GetString(BSTR bstrName, BSTR* pbstrValue) {
  if (!bstrName || !pbstrValue) return E_POINTER;
  *pbstrValue = nullptr;
  std::wstring text;
  if (!Text(bstrName, &text)) return kNotFound;
  *pbstrValue = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *pbstrValue ? S_OK : E_OUTOFMEMORY;
}

HRESULT DriverPropertyBag::SetBool(BSTR bstrName, BOOL bValue) {
  if (!bstrName) return E_POINTER;
  m_values[TextOf(bstrName)] = bValue ? L"true" : L"false";
  return S_OK;
}
HRESULT DriverPropertyBag::SetInt32(BSTR bstrName, LONG nValue) {
  if (!bstrName) return E_POINTER;
  m_values[TextOf(bstrName)] = std::to_wstring(nValue);
  return S_OK;
}
HRESULT DriverPropertyBag::SetString(BSTR bstrName, BSTR bstrValue) {
  if (!bstrName) return E_POINTER;
  m_values[TextOf(bstrName)] = TextOf(bstrValue);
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
  *ppStream = FileReadStream::Open(m_path).Detach();
  return *ppStream ? S_OK : STG_E_READFAULT;
}

HRESULT JobProvider::GetXpsPart(IUnknown** ppIXpsPart) {
  if (!ppIXpsPart) return E_POINTER;
  *ppIXpsPart = nullptr;
  SpoolPart* part = m_job.NextDelivered(m_next);
  if (!part) return S_OK;  // the end of the job
  ++m_next;
  return part->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppIXpsPart));
}

HRESULT JobConsumer::Send(const char* kind, IUnknown* part) {
  if (!part) return E_POINTER;
  if (m_closed) return HRESULT_FROM_WIN32(ERROR_CANCELLED);
  SpoolPart* spoolPart = m_job.PartOf(part);
  if (!spoolPart) return E_INVALIDARG;  // only the job's own parts travel back
  m_job.Record({"send", kind, std::to_string(spoolPart->Index())});
  return S_OK;
}

HRESULT JobConsumer::CloseSender() {
  m_closed = true;
  m_job.Record({"closesender"});
  return S_OK;
}

HRESULT JobConsumer::GetNewEmptyPart(const wchar_t* uri, REFIID riid, void** ppNewObject,
                                     IPrintWriteStream** ppWriteStream) {
  if (!ppNewObject || !ppWriteStream) return E_POINTER;
  *ppNewObject = nullptr;
  *ppWriteStream = nullptr;
  if (!uri || !*uri) return E_INVALIDARG;
  if (!IsEqualIID(riid, IID_IPartPrintTicket)) return E_NOINTERFACE;
  SpoolPart* part = nullptr;
  const HRESULT hr = m_job.NewTicketPart(uri, &part, ppWriteStream);
  if (FAILED(hr)) return hr;
  *ppNewObject = static_cast<IPartPrintTicket*>(part);
  return S_OK;
}

HRESULT InterFilterCommunicator::RequestReader(void** ppIReader) {
  if (!ppIReader) return E_POINTER;
  *ppIReader = m_reader.Get();
  m_reader->AddRef();
  return S_OK;
}

HRESULT InterFilterCommunicator::RequestWriter(void** ppIWriter) {
  if (!ppIWriter) return E_POINTER;
  *ppIWriter = m_writer.Get();
  m_writer->AddRef();
  return S_OK;
}

HRESULT ManagerControl::RequestShutdown(HRESULT hrReason, IImgErrorInfo*) {
  m_job.Record({"shutdown", spool::HresultText(hrReason)});
  return S_OK;
}

HRESULT ManagerControl::FilterFinished() {
  m_job.Record({"finished"});
  return S_OK;
}
