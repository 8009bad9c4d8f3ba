/*
 * Keeps a process-wide table from class id to factory and creates objects through it.
 * CoRegisterClassObject puts a factory in and hands back a cookie, which CoRevokeClassObject needs
 * to take it out again. CoCreateInstance gets the factory through CoGetClassObject, then asks it
 * for the object. These two need the calling thread to be in an apartment, while registering and
 * revoking do not. One mutex guards the table and the cookie counter.
 */
#include <mutex>
#include <vector>

#include "apartment.h"
#include "com/combase.h"

namespace {

// Registration results of the class table.
constexpr HRESULT CO_E_OBJISREG = HR(0x800401FBu);
constexpr HRESULT CO_E_OBJNOTREG = HR(0x800401FCu);

struct Registration {
  CLSID clsid;
  IUnknown* factory;  // one reference held by the registry
  DWORD cookie;
};

// The in-process class table. It is never destroyed, so that classes registered by static
// objects of other libraries stay valid during their own static destruction.
class ClassRegistry {
 public:
  static ClassRegistry& Instance() {
    static ClassRegistry* registry = new ClassRegistry;
    return *registry;
  }

  HRESULT Register(REFCLSID clsid, IUnknown* factory, DWORD* cookie) {
    std::lock_guard lock(m_mutex);
    for (const Registration& r : m_entries)
      if (IsEqualGUID(r.clsid, clsid)) return CO_E_OBJISREG;
    // The table's reference is taken before the entry goes in, so no entry is ever without one; if
    // push_back throws, the catch gives it back.
    factory->AddRef();
    try {
      // The counter rises before it is stored, so the first cookie is 1 and differs from the 0
      // that CoRegisterClassObject writes up front.
      m_entries.push_back({clsid, factory, ++m_lastCookie});
    } catch (...) {
      factory->Release();
      return E_OUTOFMEMORY;
    }
    *cookie = m_lastCookie;
    return S_OK;
  }

  HRESULT Revoke(DWORD cookie) {
    IUnknown* factory = nullptr;
    {
      std::lock_guard lock(m_mutex);
      for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->cookie == cookie) {
          factory = it->factory;
          m_entries.erase(it);
          break;
        }
      }
    }
    if (!factory) return CO_E_OBJNOTREG;
    factory->Release();  // outside the lock: the factory may do anything while it dies
    return S_OK;
  }

  /// The registered factory with a reference for the caller, or null.
  IUnknown* Find(REFCLSID clsid) {
    std::lock_guard lock(m_mutex);
    for (const Registration& r : m_entries) {
      if (IsEqualGUID(r.clsid, clsid)) {
        // Counted while the lock is held: a concurrent Revoke could otherwise drop the last
        // reference between the lookup and the AddRef.
        r.factory->AddRef();
        return r.factory;
      }
    }
    return nullptr;
  }

 private:
  std::mutex m_mutex;
  std::vector<Registration> m_entries;
  DWORD m_lastCookie = 0;
};

// A context passes when it has at least one of these bits; further bits are ignored.
constexpr DWORD kInProcess = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;

}  // namespace

extern "C" HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD /*flags*/,
                                         DWORD* lpdwRegister) {
  if (!pUnk || !lpdwRegister) return E_INVALIDARG;
  *lpdwRegister = 0;
  if (!(dwClsContext & kInProcess)) return E_INVALIDARG;
  return ClassRegistry::Instance().Register(rclsid, pUnk, lpdwRegister);
}

extern "C" HRESULT CoRevokeClassObject(DWORD dwRegister) { return ClassRegistry::Instance().Revoke(dwRegister); }

extern "C" HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID /*pvReserved*/, REFIID riid,
                                    LPVOID* ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!com::detail::ThreadHasApartment()) return CO_E_NOTINITIALIZED;
  if (!(dwClsContext & kInProcess)) return REGDB_E_CLASSNOTREG;
  IUnknown* factory = ClassRegistry::Instance().Find(rclsid);
  if (!factory) return REGDB_E_CLASSNOTREG;
  // Runs without the table's lock. Success leaves the caller a reference of its own, so the one
  // from Find can go.
  const HRESULT hr = factory->QueryInterface(riid, ppv);
  factory->Release();
  return hr;
}

extern "C" HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                                    LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!com::detail::ThreadHasApartment()) return CO_E_NOTINITIALIZED;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(nullptr, riid, ppv);
  factory->Release();
  // Callers see null after a failure even if the factory had written to ppv.
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}
