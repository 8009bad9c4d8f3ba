#pragma once
// ISequentialStream over a pipeline read stream whose Read fills the whole request: ReadBytes is
// repeated until the request is filled or the stream ends. A delivery of nothing without the end
// flag is a short read like any other, but a stream that keeps delivering nothing fails the
// Read. Once the end has been seen every later Read returns at once with S_FALSE. Made with a
// reference count of 1.
#include <atomic>
#include <string>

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

  /// From now on every byte read is also appended to *pBytes (borrowed), until more than limit
  /// bytes have come: then *pBytes is emptied and keeping stops.
  void KeepBytes(std::string* pBytes, std::size_t limit) noexcept;
  /// The bytes kept are the whole stream: its end was seen and none was dropped.
  bool KeptWhole() const noexcept { return m_pKept && m_bEndOfStream; }

  PrintReadStreamToSequentialStream(const PrintReadStreamToSequentialStream&) = delete;
  PrintReadStreamToSequentialStream& operator=(const PrintReadStreamToSequentialStream&) = delete;

 protected:
  virtual ~PrintReadStreamToSequentialStream() = default;

 private:
  BOOL m_bEndOfStream = FALSE;
  std::string* m_pKept = nullptr;
  std::size_t m_keepLimit = 0;
  std::atomic<ULONG> m_cRef{1};
  ComPtr<IPrintReadStream> m_pReadStream;
};
