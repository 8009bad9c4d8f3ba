#pragma once
// What the runner hands the filter, as the spooler's filter pipeline manager would: the
// property bags, the inter-filter communicator with the provider and consumer of the job's
// parts, and the manager control. Everything the filter does with them is recorded.
#include <map>
#include <string>
#include <vector>

#include "SpoolJob.h"

/// Named VARIANTs; GetProperty hands out a copy.
class PipelinePropertyBag final : public RunnerObject<IPrintPipelinePropertyBag> {
 public:
  ~PipelinePropertyBag() override;
  HRESULT STDMETHODCALLTYPE AddProperty(const wchar_t* pszName, const VARIANT* pVar) override;
  HRESULT STDMETHODCALLTYPE GetProperty(const wchar_t* pszName, VARIANT* pVar) override;
  BOOL STDMETHODCALLTYPE DeleteProperty(const wchar_t* pszName) override;

 private:
  std::map<std::wstring, VARIANT> m_values;
};

/// The driver's configuration as texts, read by names that are system strings.
class DriverPropertyBag final : public RunnerObject<IPrinterPropertyBag> {
 public:
  explicit DriverPropertyBag(std::map<std::wstring, std::wstring> values) : m_values(std::move(values)) {}

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;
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

 protected:
  void* Find(REFIID riid) override;

 private:
  bool Text(BSTR name, std::wstring* value) const;
  std::map<std::wstring, std::wstring> m_values;
};

/// "PerUserPrintTicket": every stream reads the user's ticket file from its start.
class TicketStreamFactory final : public RunnerObject<IPrintReadStreamFactory> {
 public:
  explicit TicketStreamFactory(std::wstring path) : m_path(std::move(path)) {}
  HRESULT STDMETHODCALLTYPE GetStream(IPrintReadStream** ppStream) override;

 private:
  std::wstring m_path;
};

class JobProvider final : public RunnerObject<IXpsDocumentProvider> {
 public:
  explicit JobProvider(SpoolJob& job) : m_job(job) {}
  HRESULT STDMETHODCALLTYPE GetXpsPart(IUnknown** ppIXpsPart) override;

 private:
  SpoolJob& m_job;
  size_t m_next = 0;
};

class JobConsumer final : public RunnerObject<IXpsDocumentConsumer> {
 public:
  explicit JobConsumer(SpoolJob& job) : m_job(job) {}
  HRESULT STDMETHODCALLTYPE SendXpsUnknown(IUnknown* pUnknown) override { return Send("unknown", pUnknown); }
  HRESULT STDMETHODCALLTYPE SendXpsDocument(IXpsDocument* p) override { return Send("xpsdocument", p); }
  HRESULT STDMETHODCALLTYPE SendFixedDocumentSequence(IFixedDocumentSequence* p) override { return Send("sequence", p); }
  HRESULT STDMETHODCALLTYPE SendFixedDocument(IFixedDocument* p) override { return Send("document", p); }
  HRESULT STDMETHODCALLTYPE SendFixedPage(IFixedPage* p) override { return Send("page", p); }
  HRESULT STDMETHODCALLTYPE CloseSender() override;
  HRESULT STDMETHODCALLTYPE GetNewEmptyPart(const wchar_t* uri, REFIID riid, void** ppNewObject,
                                            IPrintWriteStream** ppWriteStream) override;

 private:
  HRESULT Send(const char* kind, IUnknown* part);
  SpoolJob& m_job;
  bool m_closed = false;
};

class InterFilterCommunicator final : public RunnerObject<IInterFilterCommunicator> {
 public:
  InterFilterCommunicator(IUnknown* reader, IUnknown* writer) : m_reader(reader), m_writer(writer) {}
  HRESULT STDMETHODCALLTYPE RequestReader(void** ppIReader) override;
  HRESULT STDMETHODCALLTYPE RequestWriter(void** ppIWriter) override;

 private:
  ComPtr<IUnknown> m_reader;
  ComPtr<IUnknown> m_writer;
};

class ManagerControl final : public RunnerObject<IPrintPipelineManagerControl> {
 public:
  explicit ManagerControl(SpoolJob& job) : m_job(job) {}
  HRESULT STDMETHODCALLTYPE RequestShutdown(HRESULT hrReason, IImgErrorInfo* pReason) override;
  HRESULT STDMETHODCALLTYPE FilterFinished() override;

 private:
  SpoolJob& m_job;
};
