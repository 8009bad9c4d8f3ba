/*
 * Declares byte streams as abstract interfaces: sequential reading and writing first, then
 * positioning, sizing, copying and status on top. Since IStream derives from ISequentialStream,
 * its vtable begins with the base's slots, and the order of the methods is part of the binary
 * contract. The IID constants and the type-to-IID mappings let ComPtr::QueryInterface and
 * CastToInterface find an interface from its type alone.
 */
#pragma once
/// ISequentialStream, IStream and STATSTG.
#include "com/unknwn.h"

FDF_DEFINE_IID(ISequentialStream, 0x0c733a30, 0x2a1c, 0x11ce, 0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d);
FDF_DEFINE_IID(IStream, 0x0000000c, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// The numbers match the dwOrigin values of IPrintReadStream::Seek, 0 start, 1 current, 2 end.
enum STREAM_SEEK : DWORD { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
enum STGTY : DWORD { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 };
enum STATFLAG : DWORD { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1, STATFLAG_NOOPEN = 2 };
enum STGC : DWORD { STGC_DEFAULT = 0 };

struct STATSTG {
  // Whoever called Stat owns this string and frees it with CoTaskMemFree.
  LPOLESTR pwcsName;  // CoTaskMemAlloc'd, or null with STATFLAG_NONAME
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

struct ISequentialStream : IUnknown {
  // Judge progress by *pcbRead: a short read may come back as S_FALSE, which SUCCEEDED accepts.
  virtual HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
  virtual HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;

 protected:
  ~ISequentialStream() = default;
};
FDF_INTERFACE_ID(ISequentialStream);

struct IStream : ISequentialStream {
  // The move is signed and the resulting position unsigned; a move of 0 from STREAM_SEEK_CUR asks
  // for the position without changing it.
  virtual HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) = 0;
  // Counts are 64-bit here, while one Read or Write takes at most a 32-bit count.
  virtual HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                           ULARGE_INTEGER* pcbWritten) = 0;
  virtual HRESULT STDMETHODCALLTYPE Commit(DWORD grfCommitFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Revert() = 0;
  virtual HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) = 0;

 protected:
  ~IStream() = default;
};
FDF_INTERFACE_ID(IStream);

/// A growable in-memory IStream (reads, writes, seeks, Stat, Clone shares nothing).
/// Starts with the given bytes; reference count 1.
extern "C" HRESULT CreateStreamOnMemory(const void* data, ULONG size, IStream** ppstm);
