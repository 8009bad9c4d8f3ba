#pragma once
/// The pipeline property bag every filter is handed, and the driver property bag inside it.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "filterpipeline/filterpipeline.h"
#include "oleaut/scoped_variant.h"
#include "pipeline/com_object.h"

namespace pipeline {

/// Named VARIANTs; GetProperty hands out a copy. Safe for use from every filter's thread.
class PipelinePropertyBag final : public ComObject<IPrintPipelinePropertyBag> {
 public:
  HRESULT STDMETHODCALLTYPE AddProperty(const wchar_t* pszName, const VARIANT* pVar) override;
  /// HRESULT_FROM_WIN32(ERROR_NOT_FOUND) for a name that is not in the bag.
  HRESULT STDMETHODCALLTYPE GetProperty(const wchar_t* pszName, VARIANT* pVar) override;
  BOOL STDMETHODCALLTYPE DeleteProperty(const wchar_t* pszName) override;

 private:
  std::mutex m_lock;
  std::map<std::wstring, ScopedVariant> m_values;
};

/// The driver's configuration: texts by key, as --driver-property KEY=VALUE gives them.
/// GetBool accepts true/false/1/0 (any case), GetInt32 a decimal number; anything else, and a
/// missing key, is HRESULT_FROM_WIN32(ERROR_NOT_FOUND) so that the caller takes its default.
/// Names are read as system strings, by their length prefix, as the platform's bag reads them.
/// An automation object without type information: nothing can be called by name.
class DriverPropertyBag final : public ComObject<IPrinterPropertyBag> {
 public:
  explicit DriverPropertyBag(std::map<std::wstring, std::wstring> values) : m_values(std::move(values)) {}

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                          DISPID* rgDispId) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  HRESULT STDMETHODCALLTYPE GetBool(BSTR bstrName, BOOL* pbValue) override;
  HRESULT STDMETHODCALLTYPE SetBool(BSTR bstrName, BOOL bValue) override;
  HRESULT STDMETHODCALLTYPE GetInt32(BSTR bstrName, LONG* pnValue) override;
  HRESULT STDMETHODCALLTYPE SetInt32(BSTR bstrName, LONG nValue) override;
  HRESULT STDMETHODCALLTYPE GetString(BSTR bstrName, BSTR* pbstrValue) override;
  HRESULT STDMETHODCALLTYPE SetString(BSTR bstrName, BSTR bstrValue) override;
  HRESULT STDMETHODCALLTYPE GetBytes(BSTR bstrName, DWORD* pcbValue, BYTE** ppValue) override;
  HRESULT STDMETHODCALLTYPE SetBytes(BSTR bstrName, DWORD cbValue, BYTE* pValue) override;
  HRESULT STDMETHODCALLTYPE GetReadStream(BSTR bstrName, IStream** ppValue) override;
  HRESULT STDMETHODCALLTYPE GetWriteStream(BSTR bstrName, IStream** ppValue) override;

 private:
  bool Find(BSTR name, std::wstring* value);
  void Store(BSTR name, std::wstring value);
  std::mutex m_lock;
  std::map<std::wstring, std::wstring> m_values;
};

/// "PerUserPrintTicket": every GetStream is a new read stream over the same ticket bytes.
class TicketStreamFactory final : public ComObject<IPrintReadStreamFactory> {
 public:
  explicit TicketStreamFactory(std::string ticket) : m_ticket(std::make_shared<const std::string>(std::move(ticket))) {}
  HRESULT STDMETHODCALLTYPE GetStream(IPrintReadStream** ppStream) override;

 private:
  std::shared_ptr<const std::string> m_ticket;
};

}  // namespace pipeline
