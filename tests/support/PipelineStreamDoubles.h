#pragma once
// In-memory pipeline streams for tests: an IPrintReadStream over a byte string (optionally
// delivering only a few bytes per ReadBytes) and an IPrintWriteStream that records what it is
// given. Reference-counted like real COM objects: Create() hands out the only reference in a
// ComPtr; RefCount() lets a test check that an adapter gave back every reference it took.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>
#include <utility>

#include "com/com_ptr.h"
#include "filterpipeline/filterpipeline.h"

namespace pipeline_doubles {

/// Common IUnknown of the doubles: answers IUnknown and Interface, deletes itself at zero.
template <class Interface>
class RefCountedDouble : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (!ppvObject) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, FDF_IID_OF(Interface))) {
      *ppvObject = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_cRef; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG cRef = --m_cRef;
    if (cRef == 0) delete this;
    return cRef;
  }
  ULONG RefCount() const { return m_cRef.load(); }

 protected:
  RefCountedDouble() = default;
  virtual ~RefCountedDouble() = default;

 private:
  std::atomic<ULONG> m_cRef{1};
};

/// A read stream over bytes held in memory. ReadBytes delivers at most maxBytesPerCall bytes
/// (0: as many as asked) and reports the end of file with the call that reaches the end, and
/// with every call after it. Seek follows the pipeline's origins (0 start, 1 current, 2 end).
class MemoryPrintReadStream : public RefCountedDouble<IPrintReadStream> {
 public:
  static ComPtr<MemoryPrintReadStream> Create(std::string bytes, ULONG maxBytesPerCall = 0) {
    ComPtr<MemoryPrintReadStream> stream;
    stream.Attach(new MemoryPrintReadStream(std::move(bytes), maxBytesPerCall));
    return stream;
  }

  HRESULT STDMETHODCALLTYPE Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNewPosition) override {
    ++m_seekCalls;
    if (FAILED(m_hrSeek)) return m_hrSeek;
    LONGLONG base = 0;
    switch (dwOrigin) {
      case 0: base = 0; break;
      case 1: base = static_cast<LONGLONG>(m_position); break;
      case 2: base = static_cast<LONGLONG>(m_bytes.size()); break;
      default: return E_INVALIDARG;
    }
    if (base + dlibMove < 0) return E_INVALIDARG;
    m_position = static_cast<std::size_t>(base + dlibMove);
    if (plibNewPosition) *plibNewPosition = m_position;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE ReadBytes(void* pvBuffer, ULONG cbRequested, ULONG* pcbRead,
                                      BOOL* pbEndOfFile) override {
    ++m_readCalls;
    if (FAILED(m_hrRead)) return m_hrRead;
    if (!pcbRead || !pbEndOfFile || (!pvBuffer && cbRequested > 0)) return E_POINTER;
    const std::size_t available = m_position < m_bytes.size() ? m_bytes.size() - m_position : 0;
    std::size_t cb = std::min<std::size_t>(cbRequested, available);
    if (m_maxBytesPerCall > 0) cb = std::min<std::size_t>(cb, m_maxBytesPerCall);
    if (cb > 0) std::memcpy(pvBuffer, m_bytes.data() + m_position, cb);
    m_position += cb;
    *pcbRead = static_cast<ULONG>(cb);
    *pbEndOfFile = m_position >= m_bytes.size() ? TRUE : FALSE;
    return S_OK;
  }

  /// Every later ReadBytes (or Seek) fails with hr; S_OK makes them work again.
  void FailReadBytesWith(HRESULT hr) { m_hrRead = hr; }
  void FailSeekWith(HRESULT hr) { m_hrSeek = hr; }

  int ReadBytesCalls() const { return m_readCalls; }
  int SeekCalls() const { return m_seekCalls; }
  std::size_t Position() const { return m_position; }

 protected:
  MemoryPrintReadStream(std::string bytes, ULONG maxBytesPerCall)
      : m_bytes(std::move(bytes)), m_maxBytesPerCall(maxBytesPerCall) {}

 private:
  std::string m_bytes;
  ULONG m_maxBytesPerCall;
  std::size_t m_position = 0;
  HRESULT m_hrRead = S_OK;
  HRESULT m_hrSeek = S_OK;
  int m_readCalls = 0;
  int m_seekCalls = 0;
};

/// The trickling variant: at most 3 bytes per ReadBytes, whatever is asked.
class ThreeBytesPerReadStream : public MemoryPrintReadStream {
 public:
  static ComPtr<MemoryPrintReadStream> Create(std::string bytes) {
    return MemoryPrintReadStream::Create(std::move(bytes), 3);
  }
};

/// A write stream that keeps every byte written, counts its calls and records Close.
class MemoryPrintWriteStream : public RefCountedDouble<IPrintWriteStream> {
 public:
  static ComPtr<MemoryPrintWriteStream> Create() {
    ComPtr<MemoryPrintWriteStream> stream;
    stream.Attach(new MemoryPrintWriteStream);
    return stream;
  }

  HRESULT STDMETHODCALLTYPE WriteBytes(const void* pvBuffer, ULONG cbBuffer, ULONG* pcbWritten) override {
    ++m_writeCalls;
    if (m_closeCalls > 0) ++m_writesAfterClose;
    if (pcbWritten) *pcbWritten = 0;
    if (FAILED(m_hrWrite)) return m_hrWrite;
    if (!pcbWritten || (!pvBuffer && cbBuffer > 0)) return E_POINTER;
    if (cbBuffer > 0) m_bytes.append(static_cast<const char*>(pvBuffer), cbBuffer);
    m_writeEnds.push_back(m_bytes.size());
    m_largestWrite = std::max(m_largestWrite, cbBuffer);
    *pcbWritten = cbBuffer;
    return S_OK;
  }
  void STDMETHODCALLTYPE Close() override { ++m_closeCalls; }

  /// Every later WriteBytes fails with hr and keeps nothing; S_OK makes them work again.
  void FailWriteBytesWith(HRESULT hr) { m_hrWrite = hr; }

  const std::string& Bytes() const { return m_bytes; }
  /// The bytes of each successful WriteBytes, in order.
  std::vector<std::string> Writes() const {
    std::vector<std::string> writes;
    std::size_t begin = 0;
    for (std::size_t end : m_writeEnds) {
      writes.push_back(m_bytes.substr(begin, end - begin));
      begin = end;
    }
    return writes;
  }
  int WriteBytesCalls() const { return m_writeCalls; }
  ULONG LargestWrite() const { return m_largestWrite; }
  bool Closed() const { return m_closeCalls > 0; }
  int CloseCalls() const { return m_closeCalls; }
  int WritesAfterClose() const { return m_writesAfterClose; }

 protected:
  MemoryPrintWriteStream() = default;

 private:
  std::string m_bytes;
  std::vector<std::size_t> m_writeEnds;
  HRESULT m_hrWrite = S_OK;
  int m_writeCalls = 0;
  int m_closeCalls = 0;
  int m_writesAfterClose = 0;
  ULONG m_largestWrite = 0;
};

}  // namespace pipeline_doubles
