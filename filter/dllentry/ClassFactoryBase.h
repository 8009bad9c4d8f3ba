#pragma once
// ClassFactoryBase: the reference-counted IUnknown part of a class factory; the factory of a
// class adds CreateInstance and LockServer.
#include "com/unknwn.h"

class ClassFactoryBase : public IClassFactory {
 public:
  ClassFactoryBase() noexcept = default;
  ClassFactoryBase(const ClassFactoryBase&) = delete;
  ClassFactoryBase& operator=(const ClassFactoryBase&) = delete;

  /// IUnknown and IClassFactory answer with this object; anything else E_NOINTERFACE.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  /// Destroys the object when the count reaches 0; returns the new count.
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override = 0;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override = 0;

 protected:
  virtual ~ClassFactoryBase() = default;

 private:
  LONG m_cRef = 1;
};
