#include "dllentry/DllEntry.h"

#include <new>

#include "dllentry/FilterClassFactory.h"
#include "dllentry/FilterClsid.h"
#include "dllentry/ModuleObjectCount.h"
#include "dllentry/TraceGuids.h"
#include "logging/TraceProvider.h"
#include "win32/winbase.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID /*pReserved*/) {
  switch (dwReason) {
    case DLL_PROCESS_ATTACH:
      DisableThreadLibraryCalls(static_cast<HMODULE>(hInstance));
      TraceProvider::Register(FeedDirectionFilterTraceControlGuid);
      TraceProvider::WriteFlowEvent(DllEntryMessageGuid, FlowProcessAttached);
      break;
    case DLL_PROCESS_DETACH:
      TraceProvider::WriteFlowEvent(DllEntryMessageGuid, FlowProcessDetaching);
      TraceProvider::Unregister();
      break;
    default:
      break;
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (!ppv) {
    TraceProvider::WriteFailureEvent(E_POINTER, __FILE__, __LINE__, L"");
    return E_POINTER;
  }
  *ppv = nullptr;
  if (!IsEqualCLSID(rclsid, CLSID_FeedDirectionFilter)) {
    TraceProvider::WriteFailureEvent(CLASS_E_CLASSNOTAVAILABLE, __FILE__, __LINE__, L"");
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  TraceProvider::WriteFlowEvent(DllEntryMessageGuid, FlowGetFilterClassObject);

  FilterClassFactory* pFactory = new (std::nothrow) FilterClassFactory();
  if (!pFactory) {
    TraceProvider::WriteFailureEvent(E_OUTOFMEMORY, __FILE__, __LINE__, L"");
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = pFactory->QueryInterface(riid, ppv);
  if (FAILED(hr)) TraceProvider::WriteFailureEvent(hr, __FILE__, __LINE__, L"");
  pFactory->Release();  // the caller now holds the only reference; after a failed query none is left
  return hr;
}

STDAPI DllCanUnloadNow() { return ModuleObjectCount::Get() == 0 ? S_OK : S_FALSE; }

#if defined(FeedDirectionFilter_EXPORTS) && !defined(_WIN32)
// Windows calls DllMain itself as it loads and unloads the DLL. A Linux shared object runs it
// from its own load and unload; only the built module does, the statically linked objects used
// by tests leave DllMain to the test.
// The module's own handle: the DSO handle the C++ runtime keeps for each loaded object.
extern "C" void* __dso_handle;

namespace {

HINSTANCE ModuleInstance() { return &__dso_handle; }

__attribute__((constructor)) void OnModuleLoad() { DllMain(ModuleInstance(), DLL_PROCESS_ATTACH, nullptr); }
__attribute__((destructor)) void OnModuleUnload() { DllMain(ModuleInstance(), DLL_PROCESS_DETACH, nullptr); }

}  // namespace
#endif
