#pragma once
// IStream over a pipeline read stream: Read, Seek and Stat pass through to the pipeline stream
// with the caller's own buffer; every other IStream method is E_NOTIMPL. Made with a reference
// count of 1: hand it to a ComPtr with Attach.
#include "com/com_ptr.h"
#include "filterpipeline/filterpipeline.h"
#include "io/PrintStreamToIStreamBase.h"

class PrintReadStreamToIStream : public PrintStreamToIStreamBase {
 public:
  /// Raises HresultError with E_POINTER for a null stream, or with the failure of CoFileTimeNow.
  explicit PrintReadStreamToIStream(IPrintReadStream* pReadStream);

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override;
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override;
  HRESULT STDMETHODCALLTYPE Commit(DWORD grfCommitFlags) override;
  HRESULT STDMETHODCALLTYPE Revert() override;
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  /// The size is learned by seeking once (to the end and back) and then remembered.
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
  HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override;

 protected:
  ~PrintReadStreamToIStream() override = default;

 private:
  ComPtr<IPrintReadStream> m_pReadStream;
  ULONGLONG m_cbSize = 0;  // 0 until learned
  FILETIME m_mtime{};
  FILETIME m_ctime{};
  FILETIME m_atime{};
};
