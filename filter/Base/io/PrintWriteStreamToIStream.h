#pragma once
// IStream over a pipeline write stream, for writing only: Write passes through to the pipeline
// stream with the caller's own buffer and Stat reports the bytes written so far; every other
// IStream method is E_NOTIMPL. Made with a reference count of 1: hand it to a ComPtr with Attach.
// It never closes the pipeline stream.
#include <string>

#include "com/com_ptr.h"
#include "filterpipeline/filterpipeline.h"
#include "io/PrintStreamToIStreamBase.h"

class PrintWriteStreamToIStream : public PrintStreamToIStreamBase {
 public:
  /// Raises HresultError with E_POINTER for a null stream, or with the failure of CoFileTimeNow.
  explicit PrintWriteStreamToIStream(IPrintWriteStream* pWriteStream);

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
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
  HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override;

  /// From now on every byte written is also appended to *pCopy (borrowed); a copy that cannot
  /// grow is emptied and no longer kept.
  void KeepCopy(std::string* pCopy) noexcept { m_pCopy = pCopy; }

 protected:
  ~PrintWriteStreamToIStream() override = default;

 private:
  ComPtr<IPrintWriteStream> m_pWriteStream;
  ULONGLONG m_cbWritten = 0;
  std::string* m_pCopy = nullptr;
  FILETIME m_mtime{};
  FILETIME m_ctime{};
  FILETIME m_atime{};
};
