// A filter module that passes every part of the job on unchanged: RenderFilterBase with
// nothing overridden, behind a class factory of its own class identifier. Used by tests and
// for checking that filters chain. A second class of the module hangs in StartOperation, for
// the tests of how the host ends a job whose filter never returns.
#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include "PassThroughFilterClsid.h"
#include "com/com_ptr.h"
#include "logging/ThrowHelpers.h"
#include "xps/filterpipeline/RenderFilterBase.h"

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid,
                                                                            LPVOID* ppv);
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow();

namespace {

// Living filters and factories, and factories whose lock count is above zero.
std::atomic<LONG> g_moduleObjects{0};

class PassThroughFilter : public RenderFilterBase {
 public:
  PassThroughFilter() { ++g_moduleObjects; }
  ~PassThroughFilter() override { --g_moduleObjects; }
};

class HangingFilter final : public PassThroughFilter {
 public:
  HRESULT STDMETHODCALLTYPE StartOperation() override {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
};

class PassThroughClassFactory final : public IClassFactory {
 public:
  explicit PassThroughClassFactory(bool hanging) : m_hanging(hanging) { ++g_moduleObjects; }
  PassThroughClassFactory(const PassThroughClassFactory&) = delete;
  PassThroughClassFactory& operator=(const PassThroughClassFactory&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (!ppvObject) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *ppvObject = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_cRef; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_cRef;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    PassThroughFilter* pFilter;
    try {
      pFilter = m_hanging ? new HangingFilter() : new PassThroughFilter();
    } catch (...) {
      return HresultFromCurrentException();
    }
    const HRESULT hr = pFilter->QueryInterface(riid, ppvObject);
    pFilter->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override {
    if (fLock) {
      if (++m_locks == 1) ++g_moduleObjects;
    } else if (m_locks > 0) {
      if (--m_locks == 0) --g_moduleObjects;
    }
    return S_OK;
  }

 private:
  ~PassThroughClassFactory() {
    if (m_locks > 0) --g_moduleObjects;
    --g_moduleObjects;
  }

  bool m_hanging;
  std::atomic<ULONG> m_cRef{1};
  std::atomic<LONG> m_locks{0};
};

}  // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  const bool hanging = IsEqualCLSID(rclsid, CLSID_HangingFilter);
  if (!hanging && !IsEqualCLSID(rclsid, CLSID_PassThroughFilter)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* pFactory = new (std::nothrow) PassThroughClassFactory(hanging);
  if (!pFactory) return E_OUTOFMEMORY;
  const HRESULT hr = pFactory->QueryInterface(riid, ppv);
  pFactory->Release();
  return hr;
}

extern "C" HRESULT DllCanUnloadNow() { return g_moduleObjects.load() == 0 ? S_OK : S_FALSE; }
