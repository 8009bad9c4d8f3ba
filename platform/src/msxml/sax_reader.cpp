// SAXXMLReader60: ISAXXMLReader on libxml2's SAX2 push parser. The input is pulled in chunks
// and no tree is built, so memory does not grow with the document; names are converted to
// wchar_t once per thread (SaxNameCache), text through reusable buffers.
#include <atomic>
#include <exception>
#include <new>
#include <vector>

#include "com/com_ptr.h"
#include "com/com_object.h"
#include "sax_private.h"

namespace msxml {
namespace {

/// Line and column of the running parse; answers E_UNEXPECTED once the parse is over.
class SaxLocator final : public ISAXLocator {
 public:
  explicit SaxLocator(const ParseControl& control) : m_control(control) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISAXLocator)) {
      *ppv = static_cast<ISAXLocator*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives inside the parse
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE getColumnNumber(int* pnColumn) override {
    if (!pnColumn) return E_POINTER;
    if (!m_control.ctxt) return E_UNEXPECTED;
    *pnColumn = xmlSAX2GetColumnNumber(m_control.ctxt);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getLineNumber(int* pnLine) override {
    if (!pnLine) return E_POINTER;
    if (!m_control.ctxt) return E_UNEXPECTED;
    *pnLine = xmlSAX2GetLineNumber(m_control.ctxt);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getPublicId(const wchar_t** ppwchPublicId) override {
    if (!ppwchPublicId) return E_POINTER;
    *ppwchPublicId = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getSystemId(const wchar_t** ppwchSystemId) override {
    if (!ppwchSystemId) return E_POINTER;
    *ppwchSystemId = nullptr;
    return S_OK;
  }

 private:
  const ParseControl& m_control;
};

/// One parse: libxml2's callbacks turned into handler calls.
class SaxSession {
 public:
  explicit SaxSession(ISAXContentHandler* handler) : m_handler(handler), m_attributes(m_names), m_locator(m_control) {}

  HRESULT Run(ByteSource& source, int extraOptions) {
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.setDocumentLocator = OnLocator;
    sax.startDocument = OnStartDocument;
    sax.endDocument = OnEndDocument;
    sax.startElementNs = OnStartElement;
    sax.endElementNs = OnEndElement;
    sax.characters = OnCharacters;
    sax.cdataBlock = OnCharacters;
    sax.ignorableWhitespace = OnIgnorableWhitespace;
    sax.processingInstruction = OnProcessingInstruction;
    sax.internalSubset = OnDoctype;
    sax.serror = RecordParseError;
    ParserCtxtPtr ctxt;
    const HRESULT hr = RunPushParse(source, sax, this, kParseOptions | extraOptions, m_control, &ctxt);
    ctxt.reset();
    if (m_exception) std::rethrow_exception(m_exception);
    return hr;
  }

 private:
  static SaxSession* Of(void* ctx) { return static_cast<SaxSession*>(ctx); }

  bool Running() const noexcept { return m_control.stopCode == S_OK; }

  /// Calls the handler; a failure or an exception stops the parse.
  template <class Call>
  void Invoke(Call&& call) {
    if (!m_handler || !Running()) return;
    HRESULT hr;
    try {
      hr = call(m_handler);
    } catch (...) {
      m_exception = std::current_exception();
      m_control.Stop(E_FAIL);
      return;
    }
    if (FAILED(hr)) m_control.Stop(hr);
  }

  static void OnLocator(void* ctx, xmlSAXLocatorPtr) {
    SaxSession* s = Of(ctx);
    s->Invoke([s](ISAXContentHandler* h) { return h->putDocumentLocator(&s->m_locator); });
  }
  static void OnStartDocument(void* ctx) {
    Of(ctx)->Invoke([](ISAXContentHandler* h) { return h->startDocument(); });
  }
  static void OnEndDocument(void* ctx) {
    SaxSession* s = Of(ctx);
    // libxml2 also ends a document that failed at its very end; that one is not reported.
    if (!s->m_control.ctxt || !s->m_control.WellFormed(s->m_control.ctxt)) return;
    s->Invoke([](ISAXContentHandler* h) { return h->endDocument(); });
  }
  static void OnDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    Of(ctx)->m_control.Stop(XML_E_DTD_PROHIBITED);
  }

  static void OnStartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                             int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int /*nbDefaulted*/,
                             const xmlChar** attributes) {
    SaxSession* s = Of(ctx);
    if (!s->m_control.AcceptAttributes(nbAttributes + nbNamespaces)) return;
    if (!s->m_control.EnterElement()) return;
    s->m_prefixCounts.push_back(nbNamespaces);
    for (int i = 0; i < nbNamespaces; ++i) {
      const xmlChar* nsPrefix = namespaces[2 * i];
      s->m_prefixes.push_back(nsPrefix);
      const std::wstring& p = s->m_names.Text(nsPrefix);
      const std::wstring& u = s->m_names.Text(namespaces[2 * i + 1]);
      s->Invoke([&](ISAXContentHandler* h) {
        return h->startPrefixMapping(p.c_str(), static_cast<int>(p.size()), u.c_str(), static_cast<int>(u.size()));
      });
    }
    if (!s->m_handler || !s->Running()) return;
    s->m_attributes.Reset(nbAttributes, attributes);
    const SaxNameCache::QName& name = s->m_names.Name(prefix, localname);
    const std::wstring& ns = s->m_names.Text(uri);
    s->Invoke([&](ISAXContentHandler* h) {
      return h->startElement(ns.c_str(), static_cast<int>(ns.size()), name.local.c_str(),
                             static_cast<int>(name.local.size()), name.qualified.c_str(),
                             static_cast<int>(name.qualified.size()), &s->m_attributes);
    });
  }

  static void OnEndElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
    SaxSession* s = Of(ctx);
    s->m_control.LeaveElement();
    const SaxNameCache::QName& name = s->m_names.Name(prefix, localname);
    const std::wstring& ns = s->m_names.Text(uri);
    s->Invoke([&](ISAXContentHandler* h) {
      return h->endElement(ns.c_str(), static_cast<int>(ns.size()), name.local.c_str(),
                           static_cast<int>(name.local.size()), name.qualified.c_str(),
                           static_cast<int>(name.qualified.size()));
    });
    if (s->m_prefixCounts.empty()) return;
    const int count = s->m_prefixCounts.back();
    s->m_prefixCounts.pop_back();
    const std::size_t first = s->m_prefixes.size() - static_cast<std::size_t>(count);
    for (std::size_t i = first; i < s->m_prefixes.size(); ++i) {
      const std::wstring& p = s->m_names.Text(s->m_prefixes[i]);
      s->Invoke([&](ISAXContentHandler* h) { return h->endPrefixMapping(p.c_str(), static_cast<int>(p.size())); });
    }
    s->m_prefixes.resize(first);
  }

  static void OnCharacters(void* ctx, const xmlChar* ch, int len) {
    SaxSession* s = Of(ctx);
    if (!s->m_handler || !s->Running()) return;
    const int n = s->m_text.Convert(ch, static_cast<std::size_t>(len));
    s->Invoke([&](ISAXContentHandler* h) { return h->characters(s->m_text.Data(), n); });
  }
  static void OnIgnorableWhitespace(void* ctx, const xmlChar* ch, int len) {
    SaxSession* s = Of(ctx);
    if (!s->m_handler || !s->Running()) return;
    const int n = s->m_text.Convert(ch, static_cast<std::size_t>(len));
    s->Invoke([&](ISAXContentHandler* h) { return h->ignorableWhitespace(s->m_text.Data(), n); });
  }
  static void OnProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
    SaxSession* s = Of(ctx);
    if (!s->m_handler || !s->Running()) return;
    const std::wstring& t = s->m_names.Text(target);
    const std::size_t dataLength = data ? std::strlen(reinterpret_cast<const char*>(data)) : 0;
    const int n = s->m_text.Convert(data ? data : reinterpret_cast<const xmlChar*>(""), dataLength);
    s->Invoke([&](ISAXContentHandler* h) {
      return h->processingInstruction(t.c_str(), static_cast<int>(t.size()), s->m_text.Data(), n);
    });
  }

  ISAXContentHandler* m_handler;  // the reader holds the reference
  ParseControl m_control;
  SaxNameCache m_names;
  SaxAttributes m_attributes;
  SaxLocator m_locator;
  WideBuffer m_text;
  std::vector<int> m_prefixCounts;         // per open element: namespaces it declared
  std::vector<const xmlChar*> m_prefixes;  // those prefixes, innermost last
  std::exception_ptr m_exception;
};

class SAXXMLReader final : public com::ComObject<ISAXXMLReader> {
 public:
  SAXXMLReader() = default;
  SAXXMLReader(const SAXXMLReader&) = delete;
  SAXXMLReader& operator=(const SAXXMLReader&) = delete;

  // The reader's fixed behaviour, as features: namespaces on, declarations not listed among
  // the attributes, DTDs prohibited.
  HRESULT STDMETHODCALLTYPE getFeature(const wchar_t* pwchName, VARIANT_BOOL* pvfValue) override {
    if (!pwchName || !pvfValue) return E_POINTER;
    const int value = FeatureValue(pwchName);
    if (value < 0) return E_INVALIDARG;
    *pvfValue = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE putFeature(const wchar_t* pwchName, VARIANT_BOOL vfValue) override {
    if (!pwchName) return E_POINTER;
    const int value = FeatureValue(pwchName);
    if (value < 0) return E_INVALIDARG;
    return (vfValue != VARIANT_FALSE) == (value != 0) ? S_OK : E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE getProperty(const wchar_t* pwchName, VARIANT* pvarValue) override {
    if (!pwchName || !pvarValue) return E_POINTER;
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE putProperty(const wchar_t* pwchName, VARIANT) override {
    if (!pwchName) return E_POINTER;
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE getContentHandler(ISAXContentHandler** ppContentHandler) override {
    if (!ppContentHandler) return E_POINTER;
    return m_handler.CopyTo(ppContentHandler);
  }
  HRESULT STDMETHODCALLTYPE putContentHandler(ISAXContentHandler* pContentHandler) override {
    m_handler = pContentHandler;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE parse(VARIANT varInput) override {
    if (m_parsing) return E_UNEXPECTED;
    m_parsing = true;
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{m_parsing};
    ComPtr<ISAXContentHandler> handler = m_handler;  // a handler may replace itself meanwhile
    SaxSession session(handler.Get());
    if (varInput.vt == VT_BSTR) {
      std::string text;
      try {
        text = BstrToUtf8(varInput.bstrVal);
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
      MemorySource source(text.data(), text.size());
      return session.Run(source, XML_PARSE_IGNORE_ENC);  // the text is Unicode, whatever it declares
    }
    ComPtr<ISequentialStream> stream;
    HRESULT hr = StreamFromVariant(varInput, stream.Receive());
    if (FAILED(hr)) return hr;
    StreamSource source(stream.Get());
    return session.Run(source, 0);
  }

 private:
  static int FeatureValue(const wchar_t* name) {
    const std::wstring n(name);
    if (n == L"http://xml.org/sax/features/namespaces") return 1;
    if (n == L"http://xml.org/sax/features/namespace-prefixes") return 0;
    if (n == L"prohibit-dtd") return 1;
    if (n == L"http://xml.org/sax/features/external-general-entities") return 0;
    if (n == L"http://xml.org/sax/features/external-parameter-entities") return 0;
    return -1;
  }

  ComPtr<ISAXContentHandler> m_handler;
  bool m_parsing = false;
};

}  // namespace

HRESULT CreateSAXXMLReader(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  SAXXMLReader* reader = new (std::nothrow) SAXXMLReader;
  if (!reader) return E_OUTOFMEMORY;
  const HRESULT hr = reader->QueryInterface(riid, ppv);
  reader->Release();
  return hr;
}

}  // namespace msxml
