#pragma once
/// A SAX content handler that accepts every event and does nothing with it; derived handlers
/// replace the events they care about.
#include <atomic>
#include <exception>
#include <utility>

#include "msxml/msxml6.h"

class DefaultSaxContentHandler : public ISAXContentHandler {
 public:
  DefaultSaxContentHandler() noexcept = default;
  DefaultSaxContentHandler(const DefaultSaxContentHandler&) = delete;
  DefaultSaxContentHandler& operator=(const DefaultSaxContentHandler&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // ISAXContentHandler
  HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator* pLocator) override;
  HRESULT STDMETHODCALLTYPE startDocument() override;
  HRESULT STDMETHODCALLTYPE endDocument() override;
  HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t* pwchPrefix, int cchPrefix, const wchar_t* pwchUri,
                                               int cchUri) override;
  HRESULT STDMETHODCALLTYPE endPrefixMapping(const wchar_t* pwchPrefix, int cchPrefix) override;
  HRESULT STDMETHODCALLTYPE startElement(const wchar_t* pwchNamespaceUri, int cchNamespaceUri,
                                         const wchar_t* pwchLocalName, int cchLocalName, const wchar_t* pwchQName,
                                         int cchQName, ISAXAttributes* pAttributes) override;
  HRESULT STDMETHODCALLTYPE endElement(const wchar_t* pwchNamespaceUri, int cchNamespaceUri,
                                       const wchar_t* pwchLocalName, int cchLocalName, const wchar_t* pwchQName,
                                       int cchQName) override;
  HRESULT STDMETHODCALLTYPE characters(const wchar_t* pwchChars, int cchChars) override;
  HRESULT STDMETHODCALLTYPE ignorableWhitespace(const wchar_t* pwchChars, int cchChars) override;
  HRESULT STDMETHODCALLTYPE processingInstruction(const wchar_t* pwchTarget, int cchTarget, const wchar_t* pwchData,
                                                  int cchData) override;
  HRESULT STDMETHODCALLTYPE skippedEntity(const wchar_t* pwchName, int cchName) override;

  virtual ~DefaultSaxContentHandler();

  /// The exception that stopped the parse inside one of the handler's methods, if any; the
  /// reader only sees a failure code, so the convertor raises this one again after parse.
  /// Taking it clears it.
  std::exception_ptr TakeException() noexcept;

 protected:
  /// Call inside catch (...): keeps the exception for TakeException and returns the HRESULT
  /// that stops the parse.
  HRESULT CaptureCurrentException() noexcept;

 private:
  std::atomic<ULONG> m_refCount{1};
  std::exception_ptr m_pException;
};
