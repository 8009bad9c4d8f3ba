/*
 * Plays the host around a filter job: the communicator hands out a reader and a writer, the
 * property bag supplies the ticket stream factory, printer name, user token and driver bag, and
 * the manager counts shutdown requests and finish calls. Objects given to the constructors are
 * kept as plain pointers without a reference, so the test must keep them alive for as long as the
 * fake is in use. What goes out to a caller is AddRef'ed first, so the caller owns a reference and
 * must release it. The atomic counters can be read while other threads are still working.
 */
#pragma once
// Plain hand-written pipeline objects for the tests that cannot use GMock: the thread stress
// test (cheap and free of the mocks' own locking) and the out-of-memory test (no allocation
// of their own while a job runs). They count what is done to them with atomics.
#include <atomic>
#include <cwchar>

#include "PipelineMocks.h"
#include "xps/printschema/ScopeTicketProvider.h"

namespace pipeline_fakes {

using pipeline_mocks::ComDouble;

// Hands out the same part again and again until the count given at construction is used up, then
// answers null with S_OK, which is how it signals the end of the document.
class FakeReader : public ComDouble<IXpsDocumentProvider> {
 public:
  FakeReader(IUnknown* pPart, int parts) : m_pPart(pPart), m_left(parts) {}
  HRESULT STDMETHODCALLTYPE GetXpsPart(IUnknown** ppPart) override {
    ++m_pulls;
    *ppPart = nullptr;
    // fetch_sub returns the value before the subtraction, so each part is claimed by exactly one
    // thread. With parts = 2 the pulls see 2, 1 and 0: two parts go out, and the third pull gets
    // null. Further pulls drive the count below zero and still get null.
    if (m_left.fetch_sub(1) > 0) {
      m_pPart->AddRef();
      *ppPart = m_pPart;
    }
    return S_OK;
  }
  // Counts the pulls answered with null too, so a reader drained by one thread shows parts + 1 or
  // more.
  std::atomic<int> m_pulls{0};

 private:
  IUnknown* m_pPart;
  std::atomic<int> m_left;
};

/// Records every send and close, and any use that overlaps a close or follows it.
class FakeConsumer : public ComDouble<IXpsDocumentConsumer> {
 public:
  HRESULT STDMETHODCALLTYPE SendXpsUnknown(IUnknown*) override { return Send(); }
  HRESULT STDMETHODCALLTYPE SendXpsDocument(IXpsDocument*) override { return Send(); }
  HRESULT STDMETHODCALLTYPE SendFixedDocumentSequence(IFixedDocumentSequence*) override { return Send(); }
  HRESULT STDMETHODCALLTYPE SendFixedDocument(IFixedDocument*) override { return Send(); }
  HRESULT STDMETHODCALLTYPE SendFixedPage(IFixedPage*) override { return Send(); }
  HRESULT STDMETHODCALLTYPE CloseSender() override {
    // A non-zero m_sending means some thread is inside Send at this moment, so this close overlaps
    // it.
    if (m_sending.load() != 0) ++m_misuses;
    // fetch_add returns the earlier count: 0 for the first close, 1 for a second one, which is
    // recorded as a misuse.
    if (m_closes.fetch_add(1) != 0) ++m_misuses;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetNewEmptyPart(const wchar_t*, REFIID, void**, IPrintWriteStream**) override {
    return E_NOTIMPL;
  }

  std::atomic<int> m_sends{0};
  std::atomic<int> m_closes{0};
  std::atomic<int> m_misuses{0};

 private:
  // Common body of the five send methods. It returns S_OK even for a misuse, so the job goes on
  // and the test finds the error in m_misuses.
  HRESULT Send() {
    // Raised before m_closes is read, so that a close arriving during the rest of this method
    // finds the send in progress.
    ++m_sending;
    if (m_closes.load() != 0) ++m_misuses;
    ++m_sends;
    --m_sending;
    return S_OK;
  }
  std::atomic<int> m_sending{0};
};

class FakeCommunicator : public ComDouble<IInterFilterCommunicator> {
 public:
  FakeCommunicator(IUnknown* pReader, IUnknown* pWriter) : m_pReader(pReader), m_pWriter(pWriter) {}
  HRESULT STDMETHODCALLTYPE RequestReader(void** ppReader) override { return Hand(m_pReader, ppReader); }
  HRESULT STDMETHODCALLTYPE RequestWriter(void** ppWriter) override { return Hand(m_pWriter, ppWriter); }

 private:
  // Passes the pointer on without QueryInterface, so the object given to the constructor must be
  // usable at that very address as the interface the caller expects. Null is not handled: both
  // constructor arguments must be real objects.
  static HRESULT Hand(IUnknown* pObject, void** ppOut) {
    pObject->AddRef();
    *ppOut = pObject;
    return S_OK;
  }
  IUnknown* m_pReader;
  IUnknown* m_pWriter;
};

/// Hands out the same stream every time.
class FakeTicketFactory : public ComDouble<IPrintReadStreamFactory> {
 public:
  explicit FakeTicketFactory(IPrintReadStream* pStream) : m_pStream(pStream) {}
  HRESULT STDMETHODCALLTYPE GetStream(IPrintReadStream** ppStream) override {
    m_pStream->AddRef();
    *ppStream = m_pStream;
    return S_OK;
  }

 private:
  IPrintReadStream* m_pStream;
};

/// A driver property bag holding "VP_OEMNsPrefix" only.
class FakeDriverBag : public ComDouble<IPrinterPropertyBag> {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {
    *pctinfo = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE GetBool(BSTR, BOOL*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE SetBool(BSTR, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetInt32(BSTR, LONG*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE SetInt32(BSTR, LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetString(BSTR bstrName, BSTR* pbstrValue) override {
    *pbstrValue = nullptr;
    // The name is compared over its full BSTR length, not up to the first null character, so a
    // longer name that merely starts the same way is refused.
    if (std::wstring(bstrName, SysStringLen(bstrName)) != L"VP_OEMNsPrefix") return E_FAIL;
    *pbstrValue = SysAllocString(L"abc");
    // On success the caller owns the new string and must free it with SysFreeString.
    return *pbstrValue ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE SetString(BSTR, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBytes(BSTR, DWORD*, BYTE**) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE SetBytes(BSTR, DWORD, BYTE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetReadStream(BSTR, IStream**) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE GetWriteStream(BSTR, IStream**) override { return E_FAIL; }
};

/// The four properties a job reads, and the driver property bag when one is given.
class FakePropertyBag : public ComDouble<IPrintPipelinePropertyBag> {
 public:
  FakePropertyBag(IUnknown* pTicketFactory, IUnknown* pDriverBag) : m_pTicketFactory(pTicketFactory), m_pDriverBag(pDriverBag) {}
  HRESULT STDMETHODCALLTYPE AddProperty(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetProperty(const wchar_t* pszName, VARIANT* pVar) override {
    // Done before the name is looked at, so an unknown property leaves a valid VT_EMPTY variant
    // that the caller can clear.
    VariantInit(pVar);
    if (std::wcscmp(pszName, L"PerUserPrintTicket") == 0) return Object(m_pTicketFactory, pVar);
    if (std::wcscmp(pszName, L"DriverPropertyBag") == 0) return Object(m_pDriverBag, pVar);
    if (std::wcscmp(pszName, L"PrinterName") == 0) {
      // The string belongs to the variant from here on, and VariantClear frees it.
      pVar->vt = VT_BSTR;
      pVar->bstrVal = SysAllocString(L"Printer");
      return pVar->bstrVal ? S_OK : E_OUTOFMEMORY;
    }
    if (std::wcscmp(pszName, L"UserSecurityToken") == 0) {
      // VT_BYREF lends the handle without giving it away, so clearing the variant does not close
      // it.
      pVar->vt = VT_BYREF;
      pVar->byref = reinterpret_cast<HANDLE>(std::uintptr_t{0x1234});
      return S_OK;
    }
    return E_FAIL;
  }
  BOOL STDMETHODCALLTYPE DeleteProperty(const wchar_t*) override { return FALSE; }

 private:
  static HRESULT Object(IUnknown* pObject, VARIANT* pVar) {
    // A null object reads as a missing property. A test that passes no driver bag thus gets E_FAIL
    // for "DriverPropertyBag".
    if (!pObject) return E_FAIL;
    pObject->AddRef();
    pVar->vt = VT_UNKNOWN;
    pVar->punkVal = pObject;
    return S_OK;
  }
  IUnknown* m_pTicketFactory;
  IUnknown* m_pDriverBag;
};

class FakeManager : public ComDouble<IPrintPipelineManagerControl> {
 public:
  // Drops the reported HRESULT and keeps the count alone; a test that needs the code has to look
  // at what StartOperation returned.
  HRESULT STDMETHODCALLTYPE RequestShutdown(HRESULT, IImgErrorInfo*) override {
    ++m_shutdownRequests;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FilterFinished() override {
    ++m_finished;
    return S_OK;
  }
  std::atomic<int> m_shutdownRequests{0};
  std::atomic<int> m_finished{0};
};

/// Scope tickets that accept everything and hold nothing.
class FakeScopeTicketProvider : public ScopeTicketProvider {
 public:
  HRESULT Open(IPrintReadStream*, BSTR, HANDLE) override {
    ++m_opens;
    return S_OK;
  }
  HRESULT Close() override {
    ++m_closes;
    return S_OK;
  }
  HRESULT UpdateForPart(IUnknown*) override { return S_OK; }
  std::atomic<int> m_opens{0};
  std::atomic<int> m_closes{0};
};

}  // namespace pipeline_fakes
