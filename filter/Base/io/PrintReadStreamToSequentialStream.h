#pragma once
// ISequentialStream over a pipeline read stream whose Read fills the whole request: ReadBytes is
// repeated until the request is filled or the stream ends. A delivery of nothing without the end
// flag is a short read like any other, but a stream that keeps delivering nothing fails the
// Read. Once the end has been seen every later Read returns at once with S_FALSE. Made with a
// reference count of 1.
#include <atomic>

#include "com/com_ptr.h"
#include "filterpipeline/filterpipeline.h"

class PrintReadStreamToSequentialStream : public ISequentialStream {
 public:
  explicit PrintReadStreamToSequentialStream(IPrintReadStream* pReadStream);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  /// E_INVALIDARG for a null pcbRead, E_POINTER for a null buffer; S_FALSE when the stream ended
  /// before cb bytes were read; a failure of ReadBytes is returned at once; STG_E_READFAULT after
  /// MaxEmptyDeliveries deliveries of nothing in a row without the end flag.
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;

  /// Deliveries of nothing in a row, without the end flag, after which a Read gives up.
  static constexpr ULONG MaxEmptyDeliveries = 1000;
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;

  PrintReadStreamToSequentialStream(const PrintReadStreamToSequentialStream&) = delete;
  PrintReadStreamToSequentialStream& operator=(const PrintReadStreamToSequentialStream&) = delete;

 protected:
  virtual ~PrintReadStreamToSequentialStream() = default;

 private:
  BOOL m_bEndOfStream = FALSE;
  std::atomic<ULONG> m_cRef{1};
  ComPtr<IPrintReadStream> m_pReadStream;
};
