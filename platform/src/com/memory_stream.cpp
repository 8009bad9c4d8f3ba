#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "com/combase.h"
#include "com/com_object.h"

namespace {

// A growable byte buffer with a seek pointer. Calls are serialised so that a stream handed
// between threads stays consistent.
class MemoryStream final : public com::ComObject<IStream> {
 public:
  MemoryStream() = default;
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  static HRESULT Create(const void* data, std::size_t size, std::size_t position, IStream** ppstm) {
    MemoryStream* stream = new (std::nothrow) MemoryStream;
    if (!stream) return E_OUTOFMEMORY;
    try {
      if (size) stream->m_bytes.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
    } catch (const std::bad_alloc&) {
      stream->Release();
      return E_OUTOFMEMORY;
    }
    stream->m_position = position;
    *ppstm = stream;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(m_mutex);
    ULONG n = 0;
    if (m_position < m_bytes.size())
      n = static_cast<ULONG>(std::min<std::size_t>(cb, m_bytes.size() - m_position));
    if (n) std::memcpy(pv, m_bytes.data() + m_position, n);
    m_position += n;
    if (pcbRead) *pcbRead = n;
    return n < cb ? S_FALSE : S_OK;
  }

  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if (cb == 0) return S_OK;
    std::lock_guard lock(m_mutex);
    if (m_position > std::numeric_limits<std::size_t>::max() - cb) return STG_E_MEDIUMFULL;
    const std::size_t end = m_position + cb;
    try {
      if (end > m_bytes.size()) m_bytes.resize(end);  // a gap after a seek past the end reads as zeros
    } catch (const std::bad_alloc&) {
      return STG_E_MEDIUMFULL;
    } catch (const std::length_error&) {
      return STG_E_MEDIUMFULL;
    }
    std::memcpy(m_bytes.data() + m_position, pv, cb);
    m_position = end;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
    std::lock_guard lock(m_mutex);
    __int128 base = 0;  // wide enough for any 64-bit origin plus move
    switch (dwOrigin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<__int128>(m_position); break;
      case STREAM_SEEK_END: base = static_cast<__int128>(m_bytes.size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    const __int128 target = base + dlibMove.QuadPart;
    if (target < 0 || target > std::numeric_limits<std::int64_t>::max())
      return STG_E_INVALIDFUNCTION;
    m_position = static_cast<std::size_t>(target);
    if (plibNewPosition) plibNewPosition->QuadPart = m_position;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override {
    std::lock_guard lock(m_mutex);
    try {
      m_bytes.resize(static_cast<std::size_t>(libNewSize.QuadPart));
    } catch (...) {
      return STG_E_MEDIUMFULL;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override {
    if (pcbRead) pcbRead->QuadPart = 0;
    if (pcbWritten) pcbWritten->QuadPart = 0;
    if (!pstm) return STG_E_INVALIDPOINTER;
    std::vector<BYTE> chunk;
    {
      std::lock_guard lock(m_mutex);
      if (m_position < m_bytes.size()) {
        const std::size_t n = static_cast<std::size_t>(
            std::min<ULONGLONG>(cb.QuadPart, static_cast<ULONGLONG>(m_bytes.size() - m_position)));
        try {
          chunk.assign(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_position),
                       m_bytes.begin() + static_cast<std::ptrdiff_t>(m_position + n));
        } catch (...) {
          return E_OUTOFMEMORY;
        }
        m_position += n;
      }
    }
    // The target is written outside the lock: it may be this very stream.
    ULONGLONG written = 0;
    HRESULT hr = S_OK;
    std::size_t offset = 0;
    while (offset < chunk.size() && SUCCEEDED(hr)) {
      const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(chunk.size() - offset, 1u << 30));
      ULONG done = 0;
      hr = pstm->Write(chunk.data() + offset, piece, &done);
      written += done;
      offset += piece;
    }
    if (pcbRead) pcbRead->QuadPart = chunk.size();
    if (pcbWritten) pcbWritten->QuadPart = written;
    return FAILED(hr) ? hr : S_OK;
  }

  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD /*grfStatFlag*/) override {
    if (!pstatstg) return STG_E_INVALIDPOINTER;
    std::memset(pstatstg, 0, sizeof *pstatstg);
    pstatstg->pwcsName = nullptr;  // a memory stream has no name
    pstatstg->type = STGTY_STREAM;
    std::lock_guard lock(m_mutex);
    pstatstg->cbSize.QuadPart = m_bytes.size();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override {
    if (!ppstm) return STG_E_INVALIDPOINTER;
    *ppstm = nullptr;
    std::lock_guard lock(m_mutex);
    return Create(m_bytes.data(), m_bytes.size(), m_position, ppstm);
  }

 private:
  std::mutex m_mutex;
  std::vector<BYTE> m_bytes;
  std::size_t m_position = 0;
};

}  // namespace

extern "C" HRESULT CreateStreamOnMemory(const void* data, ULONG size, IStream** ppstm) {
  if (!ppstm) return E_POINTER;
  *ppstm = nullptr;
  if (!data && size) return E_INVALIDARG;
  return MemoryStream::Create(data, size, 0, ppstm);
}
