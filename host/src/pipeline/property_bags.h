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
class DriverPropertyBag final : public ComObject<IPrinterPropertyBag> {
 public:
  explicit DriverPropertyBag(std::map<std::wstring, std::wstring> values) : m_values(std::move(values)) {}

  HRESULT STDMETHODCALLTYPE GetBool(LPCWSTR pszName, BOOL* pbValue) override;
  HRESULT STDMETHODCALLTYPE SetBool(LPCWSTR pszName, BOOL bValue) override;
  HRESULT STDMETHODCALLTYPE GetInt32(LPCWSTR pszName, LONG* pnValue) override;
  HRESULT STDMETHODCALLTYPE SetInt32(LPCWSTR pszName, LONG nValue) override;
  HRESULT STDMETHODCALLTYPE GetString(LPCWSTR pszName, BSTR* pbstrValue) override;
  HRESULT STDMETHODCALLTYPE SetString(LPCWSTR pszName, BSTR bstrValue) override;
  HRESULT STDMETHODCALLTYPE GetBytes(LPCWSTR pszName, DWORD* pcbValue, BYTE** ppValue) override;
  HRESULT STDMETHODCALLTYPE SetBytes(LPCWSTR pszName, DWORD cbValue, BYTE* pValue) override;
  HRESULT STDMETHODCALLTYPE GetReadStream(LPCWSTR pszName, IStream** ppValue) override;
  HRESULT STDMETHODCALLTYPE GetWriteStream(LPCWSTR pszName, IStream** ppValue) override;

 private:
  bool Find(LPCWSTR name, std::wstring* value);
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
