#include "xps/DefaultSaxContentHandler.h"

#include "logging/ThrowHelpers.h"

DefaultSaxContentHandler::~DefaultSaxContentHandler() = default;

HRESULT DefaultSaxContentHandler::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISAXContentHandler)) {
    *ppvObject = static_cast<ISAXContentHandler*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

ULONG DefaultSaxContentHandler::AddRef() { return ++m_refCount; }

ULONG DefaultSaxContentHandler::Release() {
  const ULONG count = --m_refCount;
  if (count == 0) delete this;
  return count;
}

HRESULT DefaultSaxContentHandler::putDocumentLocator(ISAXLocator*) { return S_OK; }
HRESULT DefaultSaxContentHandler::startDocument() { return S_OK; }
HRESULT DefaultSaxContentHandler::endDocument() { return S_OK; }
HRESULT DefaultSaxContentHandler::startPrefixMapping(const wchar_t*, int, const wchar_t*, int) { return S_OK; }
HRESULT DefaultSaxContentHandler::endPrefixMapping(const wchar_t*, int) { return S_OK; }
HRESULT DefaultSaxContentHandler::startElement(const wchar_t*, int, const wchar_t*, int, const wchar_t*, int,
                                               ISAXAttributes*) {
  return S_OK;
}
HRESULT DefaultSaxContentHandler::endElement(const wchar_t*, int, const wchar_t*, int, const wchar_t*, int) {
  return S_OK;
}
HRESULT DefaultSaxContentHandler::characters(const wchar_t*, int) { return S_OK; }
HRESULT DefaultSaxContentHandler::ignorableWhitespace(const wchar_t*, int) { return S_OK; }
HRESULT DefaultSaxContentHandler::processingInstruction(const wchar_t*, int, const wchar_t*, int) { return S_OK; }
HRESULT DefaultSaxContentHandler::skippedEntity(const wchar_t*, int) { return S_OK; }

std::exception_ptr DefaultSaxContentHandler::TakeException() noexcept { return std::exchange(m_pException, nullptr); }

HRESULT DefaultSaxContentHandler::CaptureCurrentException() noexcept {
  m_pException = std::current_exception();
  const HRESULT hr = HresultFromCurrentException();
  return FAILED(hr) ? hr : E_FAIL;
}
