/*
 * Defines the root of the COM interfaces and the factory that creates objects. The three IUnknown
 * methods fill the first vtable slots of each derived interface, so their order must not change.
 */
#pragma once
/// IUnknown and IClassFactory.
#include <type_traits>

#include "com/guid.h"

FDF_DEFINE_IID(IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
FDF_DEFINE_IID(IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  // The returned count reaches 0 with the last reference; the pointer must not be used after that.
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

 protected:
  ~IUnknown() = default;  // objects die through Release, never through delete on the interface
};
FDF_INTERFACE_ID(IUnknown);

struct IClassFactory : IUnknown {
  // A non-null pUnkOuter asks for aggregation, which a class may refuse with
  // CLASS_E_NOAGGREGATION.
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) = 0;

 protected:
  ~IClassFactory() = default;
};
FDF_INTERFACE_ID(IClassFactory);

using LPUNKNOWN = IUnknown*;
using LPCLASSFACTORY = IClassFactory*;
