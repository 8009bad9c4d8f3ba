#pragma once
/// The COM runtime: apartments, the in-process class registry, task memory, time.
#include "com/objidl.h"

enum COINIT : DWORD {
  COINIT_MULTITHREADED = 0x0,
  COINIT_APARTMENTTHREADED = 0x2,
  COINIT_DISABLE_OLE1DDE = 0x4,
  COINIT_SPEED_OVER_MEMORY = 0x8,
};
enum CLSCTX : DWORD {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
  CLSCTX_ALL = 0x17,
};
enum REGCLS : DWORD { REGCLS_SINGLEUSE = 0, REGCLS_MULTIPLEUSE = 1, REGCLS_MULTI_SEPARATE = 2 };

/// Per-thread apartment: S_OK on first entry, S_FALSE on re-entry in the same mode,
/// RPC_E_CHANGED_MODE for the other mode. Each success must be balanced by CoUninitialize.
extern "C" HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
extern "C" void CoUninitialize();

/// Creates an object of a registered in-process class. CO_E_NOTINITIALIZED when the calling
/// thread is in no apartment, REGDB_E_CLASSNOTREG for an unknown class, CLASS_E_NOAGGREGATION
/// when pUnkOuter is given.
extern "C" HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                                    LPVOID* ppv);
/// Registers a class factory for a CLSID (the registry takes a reference); the cookie revokes it.
extern "C" HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags,
                                         DWORD* lpdwRegister);
extern "C" HRESULT CoRevokeClassObject(DWORD dwRegister);
extern "C" HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                                    LPVOID* ppv);

extern "C" LPVOID CoTaskMemAlloc(SIZE_T cb);
extern "C" LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
extern "C" void CoTaskMemFree(LPVOID pv);
extern "C" HRESULT CoFileTimeNow(FILETIME* lpFileTime);
