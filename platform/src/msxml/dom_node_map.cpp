// IXMLDOMNamedNodeMap: an element's attributes, namespace declarations included, read live.
#include <new>

#include "com/com_object.h"
#include "dom_private.h"

// An attribute is a node too.
template <>
struct com::InterfaceBase<IXMLDOMAttribute> {
  using type = IXMLDOMNode;
};

namespace msxml {
namespace {

// Presents an element's attributes as a map without storing them: each lookup, count or step goes
// back to the tree through m_ctx, so changes to the element show at once. Changes go through the
// element's own COM methods instead of touching the tree here. The cursor is the only state of the
// map itself.
class NodeMap final : public com::ComObject<IXMLDOMNamedNodeMap> {
 public:
  NodeMap(IXMLDOMElement* element, const NodeCtx& c) : m_element(element), m_ctx(c) {}
  NodeMap(const NodeMap&) = delete;
  NodeMap& operator=(const NodeMap&) = delete;

  HRESULT STDMETHODCALLTYPE getNamedItem(BSTR name, IXMLDOMNode** namedItem) override {
    if (!namedItem) return E_POINTER;
    *namedItem = nullptr;
    return WrapAttribute(m_ctx, FindAttribute(m_ctx.node, BstrToUtf8(name)), namedItem);
  }
  HRESULT STDMETHODCALLTYPE setNamedItem(IXMLDOMNode* newItem, IXMLDOMNode** nameItem) override {
    if (nameItem) *nameItem = nullptr;
    if (!newItem) return E_INVALIDARG;
    ComPtr<IXMLDOMAttribute> attribute;
    // Any node that does not answer as an attribute, such as an element or text node, is turned
    // away with E_INVALIDARG whatever QueryInterface returned.
    if (FAILED(newItem->QueryInterface(IID_IXMLDOMAttribute, attribute.ReceiveVoid()))) return E_INVALIDARG;
    // The null second argument means that an attribute replaced by this call is not handed back to
    // the caller.
    const HRESULT hr = m_element->setAttributeNode(attribute.Get(), nullptr);
    if (FAILED(hr)) return hr;
    // The caller gets the very object it passed in, with a reference of its own to release.
    if (nameItem) {
      *nameItem = newItem;
      newItem->AddRef();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE removeNamedItem(BSTR name, IXMLDOMNode** namedItem) override {
    if (namedItem) *namedItem = nullptr;
    ComPtr<IXMLDOMNode> item;
    // The node is fetched before the removal, because afterwards the name would no longer lead to
    // it.
    HRESULT hr = getNamedItem(name, item.Receive());
    // Compared with S_OK rather than tested with FAILED, so that S_FALSE also ends the call here,
    // before anything is removed.
    if (hr != S_OK) return hr;
    hr = m_element->removeAttribute(name);
    if (FAILED(hr)) return hr;
    // Detach passes the reference held by item to the caller; without namedItem, item releases it
    // on return.
    if (namedItem) *namedItem = item.Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_item(long index, IXMLDOMNode** listItem) override {
    if (!listItem) return E_POINTER;
    *listItem = nullptr;
    return WrapAttribute(m_ctx, AttributeAt(m_ctx.node, index), listItem);
  }
  HRESULT STDMETHODCALLTYPE get_length(long* listLength) override {
    if (!listLength) return E_POINTER;
    *listLength = AttributeCount(m_ctx.node);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** nextItem) override {
    if (!nextItem) return E_POINTER;
    *nextItem = nullptr;
    const HRESULT hr = WrapAttribute(m_ctx, AttributeAt(m_ctx.node, m_cursor), nextItem);
    // The cursor moves only when a node was delivered, so a call at the end or a failed one leaves
    // the position unchanged. It is an index into the live attributes: after reading the first of
    // a, b and c it is 1, and if a is then removed the next call gives c.
    if (hr == S_OK) ++m_cursor;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE reset() override {
    m_cursor = 0;
    return S_OK;
  }

 private:
  ComPtr<IXMLDOMElement> m_element;  // keeps the element, its tree and its document
  // Holds plain pointers without references, so it is valid only as long as m_element is held.
  NodeCtx m_ctx;
  long m_cursor = 0;
};

// The namespace that the XML namespaces standard binds to the xmlns prefix, reported for every
// declaration.
constexpr const char* kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

/// A namespace declaration as an attribute: a snapshot of its prefix and URI, read-only.
class NamespaceAttribute final : public com::ComObject<IXMLDOMAttribute> {
 public:
  // Copies both strings, so the object does not depend on the libxml2 record afterwards. A null
  // prefix becomes empty and so stands for the default namespace; a null href becomes an empty
  // value.
  NamespaceAttribute(const xmlChar* prefix, const xmlChar* href)
      : m_prefix(prefix ? reinterpret_cast<const char*>(prefix) : ""),
        m_href(href ? reinterpret_cast<const char*>(href) : "") {}
  NamespaceAttribute(const NamespaceAttribute&) = delete;
  NamespaceAttribute& operator=(const NamespaceAttribute&) = delete;

  HRESULT STDMETHODCALLTYPE get_nodeName(BSTR* name) override { return BstrOut(Name(), name); }
  HRESULT STDMETHODCALLTYPE get_nodeValue(VARIANT* value) override { return Value(value); }
  HRESULT STDMETHODCALLTYPE put_nodeValue(VARIANT) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE get_nodeType(DOMNodeType* type) override {
    if (!type) return E_POINTER;
    *type = NODE_ATTRIBUTE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_parentNode(IXMLDOMNode** node) override { return None(node); }
  // An empty list rather than a null pointer, so callers can loop over the result without a
  // special case.
  HRESULT STDMETHODCALLTYPE get_childNodes(IXMLDOMNodeList** list) override { return CreateNodeList({}, list); }
  HRESULT STDMETHODCALLTYPE get_firstChild(IXMLDOMNode** node) override { return None(node); }
  HRESULT STDMETHODCALLTYPE get_lastChild(IXMLDOMNode** node) override { return None(node); }
  HRESULT STDMETHODCALLTYPE get_previousSibling(IXMLDOMNode** node) override { return None(node); }
  HRESULT STDMETHODCALLTYPE get_nextSibling(IXMLDOMNode** node) override { return None(node); }
  HRESULT STDMETHODCALLTYPE get_attributes(IXMLDOMNamedNodeMap** map) override {
    if (!map) return E_POINTER;
    *map = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE insertBefore(IXMLDOMNode*, VARIANT, IXMLDOMNode** out) override { return Refuse(out); }
  HRESULT STDMETHODCALLTYPE replaceChild(IXMLDOMNode*, IXMLDOMNode*, IXMLDOMNode** out) override {
    return Refuse(out);
  }
  HRESULT STDMETHODCALLTYPE removeChild(IXMLDOMNode*, IXMLDOMNode** out) override { return Refuse(out); }
  HRESULT STDMETHODCALLTYPE appendChild(IXMLDOMNode*, IXMLDOMNode** out) override { return Refuse(out); }
  HRESULT STDMETHODCALLTYPE hasChildNodes(VARIANT_BOOL* has) override {
    if (!has) return E_POINTER;
    *has = VARIANT_FALSE;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_ownerDocument(IXMLDOMDocument** document) override {
    if (!document) return E_POINTER;
    *document = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE cloneNode(VARIANT_BOOL, IXMLDOMNode** clone) override {
    // The deep flag makes no difference, as there are no children to copy. The pointers from Bytes
    // need to last only for this call, since the constructor copies the text.
    if (!clone) return E_POINTER;
    *clone = new (std::nothrow) NamespaceAttribute(Bytes(m_prefix), Bytes(m_href));
    return *clone ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_text(BSTR* text) override { return BstrOut(m_href, text); }
  HRESULT STDMETHODCALLTYPE put_text(BSTR) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE get_nodeTypedValue(VARIANT* value) override { return Value(value); }
  HRESULT STDMETHODCALLTYPE get_xml(BSTR* xml) override { return BstrOut(Name() + "=\"" + m_href + "\"", xml); }
  HRESULT STDMETHODCALLTYPE selectNodes(BSTR, IXMLDOMNodeList** list) override { return CreateNodeList({}, list); }
  HRESULT STDMETHODCALLTYPE selectSingleNode(BSTR, IXMLDOMNode** node) override { return None(node); }
  HRESULT STDMETHODCALLTYPE get_namespaceURI(BSTR* uri) override { return BstrOut(kXmlnsNamespace, uri); }
  // Together with get_baseName this splits the qualified name: for prefix p, xmlns:p gives prefix
  // xmlns and base name p; for the default declaration the prefix is empty and the base name is
  // xmlns.
  HRESULT STDMETHODCALLTYPE get_prefix(BSTR* prefix) override {
    return BstrOut(m_prefix.empty() ? "" : "xmlns", prefix);
  }
  HRESULT STDMETHODCALLTYPE get_baseName(BSTR* name) override {
    return BstrOut(m_prefix.empty() ? "xmlns" : m_prefix, name);
  }
  HRESULT STDMETHODCALLTYPE get_name(BSTR* name) override { return BstrOut(Name(), name); }
  HRESULT STDMETHODCALLTYPE get_value(VARIANT* value) override { return Value(value); }
  HRESULT STDMETHODCALLTYPE put_value(VARIANT) override { return E_FAIL; }

 private:
  static const xmlChar* Bytes(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
  std::string Name() const { return m_prefix.empty() ? std::string("xmlns") : "xmlns:" + m_prefix; }
  HRESULT Value(VARIANT* value) const {
    if (!value) return E_POINTER;
    // The old content is overwritten, not released, so the caller must pass a VARIANT that owns
    // nothing. It stays VT_EMPTY until the string exists, so after a failure there is nothing in
    // it to free.
    value->vt = VT_EMPTY;
    BSTR text = nullptr;
    const HRESULT hr = BstrOut(m_href, &text);
    if (FAILED(hr)) return hr;
    value->vt = VT_BSTR;
    value->bstrVal = text;
    return S_OK;
  }
  // Shared answer for relatives a declaration does not have: the out pointer is required, and the
  // result is S_FALSE with null rather than an error.
  static HRESULT None(IXMLDOMNode** node) {
    if (!node) return E_POINTER;
    *node = nullptr;
    return S_FALSE;
  }
  // Shared answer for attempts to change the children. Here out may be null, but when given it is
  // cleared so that no stale pointer remains after the failure.
  static HRESULT Refuse(IXMLDOMNode** out) {
    if (out) *out = nullptr;
    return E_FAIL;
  }

  std::string m_prefix;  // empty for the default namespace
  std::string m_href;
};

}  // namespace

// element and c must describe the same element, because the map reads through c.node and writes
// through element.
HRESULT CreateNodeMap(IXMLDOMElement* element, const NodeCtx& c, IXMLDOMNamedNodeMap** map) {
  if (!map) return E_POINTER;
  *map = new (std::nothrow) NodeMap(element, c);
  return *map ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateNamespaceAttribute(const xmlChar* prefix, const xmlChar* href, IXMLDOMAttribute** attribute) {
  if (!attribute) return E_POINTER;
  *attribute = new (std::nothrow) NamespaceAttribute(prefix, href);
  return *attribute ? S_OK : E_OUTOFMEMORY;
}

}  // namespace msxml
