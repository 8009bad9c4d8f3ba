#pragma once
// Common COM identity of the adapters that offer a pipeline stream as an IStream: the reference
// count and the interfaces answered (IUnknown and IStream, not ISequentialStream).
#include <atomic>

#include "com/objidl.h"

class PrintStreamToIStreamBase : public IStream {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  PrintStreamToIStreamBase(const PrintStreamToIStreamBase&) = delete;
  PrintStreamToIStreamBase& operator=(const PrintStreamToIStreamBase&) = delete;

 protected:
  PrintStreamToIStreamBase() = default;
  virtual ~PrintStreamToIStreamBase() = default;

  /// Fills a STATSTG for a stream of the given name and size; the name is a CoTaskMemAlloc copy
  /// unless grfStatFlag asks for none. E_OUTOFMEMORY when the copy fails (the rest is filled).
  static HRESULT FillStat(STATSTG* pStatstg, DWORD grfStatFlag, const wchar_t* pName, ULONGLONG cbSize,
                          const FILETIME& mtime, const FILETIME& ctime, const FILETIME& atime);

 private:
  std::atomic<ULONG> m_cRef{1};
};
