// DOMDocument60: loading, saving, node creation and the selection properties.
#include <libxml/xmlsave.h>

#include <cwchar>
#include <new>
#include <string_view>

#include "com/live_objects.h"
#include "dom_private.h"

namespace msxml {

DOMDocument::DOMDocument(DocHolder* holder) : m_holder(holder), m_selectionNamespacesText() { com::AddLiveObject(); }

DOMDocument::~DOMDocument() {
  m_holder->Release();
  com::RemoveLiveObject();
}

HRESULT DOMDocument::Create(xmlDocPtr doc, DOMDocument** out) {
  *out = nullptr;
  if (!doc) doc = xmlNewDoc(BAD_CAST "1.0");
  if (!doc) return E_OUTOFMEMORY;
  DocHolder* holder = new (std::nothrow) DocHolder(doc);
  if (!holder) {
    xmlFreeDoc(doc);
    return E_OUTOFMEMORY;
  }
  *out = new (std::nothrow) DOMDocument(holder);
  if (!*out) {
    holder->Release();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void DOMDocument::Adopt(xmlDocPtr doc, std::shared_ptr<SharedSelections> shared) noexcept {
  DocHolder* holder = new (std::nothrow) DocHolder(doc, std::move(shared));
  if (!holder) {
    xmlFreeDoc(doc);
    return;
  }
  m_holder->Release();  // node objects of the old tree keep it
  m_holder = holder;
}

HRESULT DOMDocument::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IXMLDOMNode) || IsEqualIID(riid, IID_IXMLDOMDocument) ||
      IsEqualIID(riid, IID_IXMLDOMDocument2)) {
    *ppv = static_cast<IXMLDOMDocument2*>(this);
    AddRef();
    return S_OK;
  }
  if (IsEqualIID(riid, IID_NodeSource)) {
    *ppv = static_cast<NodeSource*>(this);
    return S_OK;
  }
  if (IsEqualIID(riid, IID_IStream)) return CreateDocumentStream(this, reinterpret_cast<IStream**>(ppv));
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG DOMDocument::Release() {
  const ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

HRESULT DOMDocument::cloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone) {
  if (!clone) return E_POINTER;
  *clone = nullptr;
  xmlDocPtr copy = xmlCopyDoc(m_holder->Doc(), deep != VARIANT_FALSE ? 1 : 0);
  if (!copy) return E_OUTOFMEMORY;
  ClearPrivate(reinterpret_cast<xmlNodePtr>(copy));
  CopyAttributeOrder(reinterpret_cast<xmlNodePtr>(m_holder->Doc()), reinterpret_cast<xmlNodePtr>(copy));
  DOMDocument* document = nullptr;
  const HRESULT hr = Create(copy, &document);
  if (FAILED(hr)) return hr;
  document->m_async = m_async;
  document->m_selectionNamespacesText = m_selectionNamespacesText;
  document->m_namespaces = m_namespaces;
  *clone = static_cast<IXMLDOMDocument2*>(document);
  return S_OK;
}

HRESULT DOMDocument::get_ownerDocument(IXMLDOMDocument** document) {
  if (!document) return E_POINTER;
  *document = nullptr;
  return S_FALSE;
}

HRESULT DOMDocument::get_documentElement(IXMLDOMElement** element) {
  if (!element) return E_POINTER;
  *element = nullptr;
  ComPtr<IXMLDOMNode> node;
  const HRESULT hr = WrapNode(this, m_holder, xmlDocGetRootElement(m_holder->Doc()), node.Receive());
  if (hr != S_OK) return hr;
  return node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(element));
}

namespace {

HRESULT Hand(DOMDocument* document, xmlNodePtr node, REFIID riid, void** out) {
  if (!node) return E_OUTOFMEMORY;
  ComPtr<IXMLDOMNode> wrapped;
  const HRESULT hr = WrapNode(document, document->Holder(), node, wrapped.Receive());
  if (FAILED(hr)) {
    FreeIfUnreferencedOrphan(node);
    return hr;
  }
  return wrapped->QueryInterface(riid, out);
}

bool ValidName(const std::string& name) {
  return !name.empty() && xmlValidateQName(reinterpret_cast<const xmlChar*>(name.c_str()), 0) == 0;
}

}  // namespace

HRESULT DOMDocument::createElement(BSTR tagName, IXMLDOMElement** element) {
  if (!element) return E_POINTER;
  *element = nullptr;
  const std::string name = BstrToUtf8(tagName);
  if (!ValidName(name)) return E_FAIL;
  return Hand(this, xmlNewDocNode(m_holder->Doc(), nullptr, reinterpret_cast<const xmlChar*>(name.c_str()), nullptr),
              IID_IXMLDOMElement, reinterpret_cast<void**>(element));
}

HRESULT DOMDocument::createAttribute(BSTR name, IXMLDOMAttribute** attribute) {
  if (!attribute) return E_POINTER;
  *attribute = nullptr;
  const std::string qname = BstrToUtf8(name);
  if (!ValidName(qname)) return E_FAIL;
  xmlAttrPtr attr = xmlNewDocProp(m_holder->Doc(), reinterpret_cast<const xmlChar*>(qname.c_str()), BAD_CAST "");
  return Hand(this, reinterpret_cast<xmlNodePtr>(attr), IID_IXMLDOMAttribute, reinterpret_cast<void**>(attribute));
}

HRESULT DOMDocument::createTextNode(BSTR data, IXMLDOMNode** text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  const std::string value = BstrToUtf8(data);
  return Hand(this, xmlNewDocText(m_holder->Doc(), reinterpret_cast<const xmlChar*>(value.c_str())), IID_IXMLDOMNode,
              reinterpret_cast<void**>(text));
}

HRESULT DOMDocument::createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) {
  if (!node) return E_POINTER;
  *node = nullptr;
  long kind = 0;
  switch (type.vt) {
    case VT_I4: kind = type.lVal; break;
    case VT_INT: kind = type.intVal; break;
    case VT_I2: kind = type.iVal; break;
    case VT_UI4: kind = static_cast<long>(type.ulVal); break;
    default: return E_INVALIDARG;
  }
  const std::string qname = BstrToUtf8(name);
  const std::string uri = BstrToUtf8(namespaceURI);
  xmlDocPtr doc = m_holder->Doc();
  std::string prefix;
  std::string local = qname;
  if (const std::size_t colon = qname.find(':'); colon != std::string::npos) {
    prefix = qname.substr(0, colon);
    local = qname.substr(colon + 1);
  }
  const xmlChar* prefixBytes = prefix.empty() ? nullptr : reinterpret_cast<const xmlChar*>(prefix.c_str());
  switch (kind) {
    case NODE_ELEMENT: {
      if (!ValidName(qname)) return E_FAIL;
      if (uri.empty())  // no namespace: the qualified name stands as it is
        return Hand(this, xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>(qname.c_str()), nullptr),
                    IID_IXMLDOMNode, reinterpret_cast<void**>(node));
      xmlNodePtr element = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>(local.c_str()), nullptr);
      if (!element) return E_OUTOFMEMORY;
      // The element declares its own namespace; the declaration goes again when it is inserted
      // where the same binding is in scope.
      xmlNsPtr ns = xmlNewNs(element, reinterpret_cast<const xmlChar*>(uri.c_str()), prefixBytes);
      if (!ns) {
        xmlFreeNode(element);
        return E_OUTOFMEMORY;
      }
      xmlSetNs(element, ns);
      return Hand(this, element, IID_IXMLDOMNode, reinterpret_cast<void**>(node));
    }
    case NODE_ATTRIBUTE: {
      if (!ValidName(qname)) return E_FAIL;
      if (uri.empty() || qname == "xmlns" || prefix == "xmlns") {
        xmlAttrPtr attr = xmlNewDocProp(doc, reinterpret_cast<const xmlChar*>(qname.c_str()), BAD_CAST "");
        return Hand(this, reinterpret_cast<xmlNodePtr>(attr), IID_IXMLDOMNode, reinterpret_cast<void**>(node));
      }
      xmlAttrPtr attr = xmlNewDocProp(doc, reinterpret_cast<const xmlChar*>(local.c_str()), BAD_CAST "");
      if (!attr) return E_OUTOFMEMORY;
      attr->ns = m_holder->DetachedNs(reinterpret_cast<const xmlChar*>(uri.c_str()), prefixBytes);
      return Hand(this, reinterpret_cast<xmlNodePtr>(attr), IID_IXMLDOMNode, reinterpret_cast<void**>(node));
    }
    case NODE_TEXT: {
      return Hand(this, xmlNewDocText(doc, BAD_CAST ""), IID_IXMLDOMNode, reinterpret_cast<void**>(node));
    }
    case NODE_COMMENT: {
      return Hand(this, xmlNewDocComment(doc, BAD_CAST ""), IID_IXMLDOMNode, reinterpret_cast<void**>(node));
    }
    default: return E_INVALIDARG;
  }
}

HRESULT DOMDocument::get_async(VARIANT_BOOL* isAsync) {
  if (!isAsync) return E_POINTER;
  *isAsync = m_async;
  return S_OK;
}

HRESULT DOMDocument::put_async(VARIANT_BOOL isAsync) {
  // Loads always finish before they return; the flag is kept for callers that read it back.
  m_async = isAsync;
  return S_OK;
}

HRESULT DOMDocument::FinishLoad(HRESULT parsed, xmlDocPtr doc, std::shared_ptr<SharedSelections> shared,
                                VARIANT_BOOL* isSuccessful) {
  if (isSuccessful) *isSuccessful = VARIANT_FALSE;
  if (parsed == S_OK && doc) {
    Adopt(doc, std::move(shared));
    if (isSuccessful) *isSuccessful = VARIANT_TRUE;
    return S_OK;
  }
  if (doc) xmlFreeDoc(doc);
  xmlDocPtr empty = xmlNewDoc(BAD_CAST "1.0");
  if (!empty) return E_OUTOFMEMORY;
  Adopt(empty);
  return IsXmlParseFailure(parsed) ? S_FALSE : parsed;
}

HRESULT DOMDocument::load(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) {
  if (isSuccessful) *isSuccessful = VARIANT_FALSE;
  ComPtr<ISequentialStream> stream;
  HRESULT hr = StreamFromVariant(xmlSource, stream.Receive());
  if (FAILED(hr)) return hr;  // file names and URLs are not loaded: no file or network access
  StreamSource source(stream.Get());
  xmlDocPtr doc = nullptr;
  std::shared_ptr<SharedSelections> shared;
  hr = ParseDocument(source, 0, &doc, &shared);
  return FinishLoad(hr, doc, std::move(shared), isSuccessful);
}

HRESULT DOMDocument::loadXML(BSTR bstrXML, VARIANT_BOOL* isSuccessful) {
  if (isSuccessful) *isSuccessful = VARIANT_FALSE;
  std::string text;
  try {
    text = BstrToUtf8(bstrXML);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  MemorySource source(text.data(), text.size());
  xmlDocPtr doc = nullptr;
  std::shared_ptr<SharedSelections> shared;
  // The text is Unicode whatever encoding its declaration names.
  const HRESULT hr = ParseDocument(source, XML_PARSE_IGNORE_ENC, &doc, &shared);
  return FinishLoad(hr, doc, std::move(shared), isSuccessful);
}

namespace {

struct SaveSink {
  ISequentialStream* stream;
  std::string* text;
  HRESULT hr = S_OK;
};

int SaveWrite(void* context, const char* buffer, int len) {
  SaveSink* sink = static_cast<SaveSink*>(context);
  if (FAILED(sink->hr)) return -1;
  if (sink->text) {
    try {
      sink->text->append(buffer, static_cast<std::size_t>(len));
    } catch (const std::bad_alloc&) {
      sink->hr = E_OUTOFMEMORY;
      return -1;
    }
    return len;
  }
  ULONG done = 0;
  while (done < static_cast<ULONG>(len)) {
    ULONG written = 0;
    const HRESULT hr = sink->stream->Write(buffer + done, static_cast<ULONG>(len) - done, &written);
    if (FAILED(hr)) {
      sink->hr = hr;
      return -1;
    }
    if (written == 0) {
      sink->hr = STG_E_WRITEFAULT;
      return -1;
    }
    done += written;
  }
  return len;
}

void IgnoreGenericError(void*, const char*, ...) {}

HRESULT Save(xmlDocPtr doc, SaveSink& sink) {
  DeclarationsAsAttributes inPlace(reinterpret_cast<xmlNodePtr>(doc));
  if (!inPlace.Complete()) return E_OUTOFMEMORY;
  // A failing stream is reported by its code; libxml2's own report of it would go to stderr.
  const xmlGenericErrorFunc previous = xmlGenericError;
  void* previousContext = xmlGenericErrorContext;
  xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
  xmlSaveCtxtPtr save = xmlSaveToIO(SaveWrite, nullptr, &sink, "UTF-8", 0);
  long written = -1;
  int closed = -1;
  if (save) {
    written = xmlSaveDoc(save, doc);
    closed = xmlSaveClose(save);
  }
  xmlSetGenericErrorFunc(previousContext, previous);
  if (!save) return E_OUTOFMEMORY;
  if (FAILED(sink.hr)) return sink.hr;
  return (written < 0 || closed < 0) ? E_FAIL : S_OK;
}

}  // namespace

HRESULT SaveDocument(xmlDocPtr doc, ISequentialStream* stream) {
  SaveSink sink{stream, nullptr};
  return Save(doc, sink);
}

HRESULT SaveDocumentToString(xmlDocPtr doc, std::string* out) {
  out->clear();
  SaveSink sink{nullptr, out};
  return Save(doc, sink);
}

HRESULT DOMDocument::save(VARIANT destination) {
  ComPtr<ISequentialStream> stream;
  const HRESULT hr = StreamFromVariant(destination, stream.Receive());
  if (FAILED(hr)) return hr;  // file names are not written: no file access
  return SaveDocument(m_holder->Doc(), stream.Get());
}

namespace {
/// A BSTR (null is the empty text) holding exactly text.
bool Holds(BSTR bstr, std::wstring_view text) noexcept {
  return std::wstring_view(bstr ? bstr : L"", bstr ? SysStringLen(bstr) : 0) == text;
}
}  // namespace

HRESULT DOMDocument::setProperty(BSTR name, VARIANT value) {
  const std::wstring_view property(name ? name : L"", name ? SysStringLen(name) : 0);
  if (property == L"SelectionLanguage") {
    if (value.vt != VT_BSTR) return E_INVALIDARG;
    return std::wcscmp(value.bstrVal ? value.bstrVal : L"", L"XPath") == 0 ? S_OK : E_FAIL;  // no XSLPattern
  }
  if (property == L"SelectionNamespaces") {
    if (value.vt != VT_BSTR) return E_INVALIDARG;
    // Ticket handlers set the same bindings again and again; those are in place already.
    if (Holds(value.bstrVal, m_selectionNamespacesText)) return S_OK;
    const std::wstring text = value.bstrVal ? std::wstring(value.bstrVal, SysStringLen(value.bstrVal)) : L"";
    SelectionNamespaceList bindings;
    const HRESULT hr = ParseSelectionNamespaces(text, &bindings);
    if (FAILED(hr)) return hr;
    m_selectionNamespacesText = text;
    m_namespaces = std::move(bindings);
    return S_OK;
  }
  // Settings that only confirm this document's fixed, safe behaviour.
  if (property == L"ProhibitDTD" || property == L"ResolveExternals" || property == L"AllowDocumentFunction" ||
      property == L"AllowXsltScript") {
    if (value.vt != VT_BOOL) return E_INVALIDARG;
    const bool wanted = value.boolVal != VARIANT_FALSE;
    const bool fixed = property == L"ProhibitDTD";
    return wanted == fixed ? S_OK : E_NOTIMPL;
  }
  return E_INVALIDARG;
}

HRESULT DOMDocument::getProperty(BSTR name, VARIANT* value) {
  if (!value) return E_POINTER;
  value->vt = VT_EMPTY;
  const std::wstring property = name ? std::wstring(name, SysStringLen(name)) : std::wstring();
  const wchar_t* text = nullptr;
  std::wstring storage;
  if (property == L"SelectionLanguage") {
    text = L"XPath";
  } else if (property == L"SelectionNamespaces") {
    text = m_selectionNamespacesText.c_str();
  } else if (property == L"ProhibitDTD" || property == L"ResolveExternals" ||
             property == L"AllowDocumentFunction" || property == L"AllowXsltScript") {
    value->vt = VT_BOOL;
    value->boolVal = property == L"ProhibitDTD" ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  } else {
    return E_INVALIDARG;
  }
  BSTR b = SysAllocString(text);
  if (!b) return E_OUTOFMEMORY;
  value->vt = VT_BSTR;
  value->bstrVal = b;
  return S_OK;
}

HRESULT CreateDOMDocument(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  DOMDocument* document = nullptr;
  HRESULT hr = DOMDocument::Create(nullptr, &document);
  if (FAILED(hr)) return hr;
  hr = document->QueryInterface(riid, ppv);
  document->Release();
  return hr;
}

}  // namespace msxml
