#pragma once
// FilterClassFactory: makes the filter objects. Each living factory, and each factory whose
// lock count is above zero, counts in the module object count.
#include "dllentry/ClassFactoryBase.h"

class FilterClassFactory : public ClassFactoryBase {
 public:
  FilterClassFactory() noexcept;

  /// Checks its arguments (aggregation is refused before the output pointer is looked at),
  /// makes one filter object and queries it for riid.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override;
  /// Counts locks; the first lock keeps the module loaded, the last unlock lets it go.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override;

 protected:
  ~FilterClassFactory() override;

 private:
  LONG m_cLock = 0;
};
