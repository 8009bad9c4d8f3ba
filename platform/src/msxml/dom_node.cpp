// Node objects over libxml2 nodes: their lifetime, and the element and attribute interfaces.
#include <new>

#include "com/live_objects.h"
#include "dom_private.h"

namespace msxml {

// ---- DocHolder ----

DocHolder::~DocHolder() {
  // The detached list is freed separately because its entries hang on no node's nsDef, so
  // xmlFreeDoc does not reach them.
  xmlFreeDoc(m_doc);
  if (m_detached) xmlFreeNsList(m_detached);
}

// Supplies a namespace record for nodes that have no element to declare it on. The holder owns the
// record, so it stays valid however long the orphan lives and callers must not free it. Equal href
// and prefix pairs share one record, and a null prefix matches only a null prefix.
xmlNsPtr DocHolder::DetachedNs(const xmlChar* href, const xmlChar* prefix) {
  for (xmlNsPtr ns = m_detached; ns; ns = ns->next)
    if (xmlStrEqual(ns->href, href) && xmlStrEqual(ns->prefix, prefix)) return ns;
  // With no node given, xmlNewNs links the record nowhere, so it has to be pushed onto m_detached
  // by hand or it would leak.
  xmlNsPtr ns = xmlNewNs(nullptr, href, prefix);
  if (!ns) return nullptr;
  ns->next = m_detached;
  m_detached = ns;
  return ns;
}

// ---- helpers ----

std::string QualifiedName(xmlNodePtr node) {
  // Only elements and attributes are asked for ns, since other node types need not carry a usable
  // value there. A node named "b" with prefix "a" gives "a:b"; with the default namespace, whose
  // prefix is null, it gives just "b".
  std::string name;
  if ((node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) && node->ns && node->ns->prefix) {
    name = reinterpret_cast<const char*>(node->ns->prefix);
    name.push_back(':');
  }
  if (node->name) name += reinterpret_cast<const char*>(node->name);
  return name;
}

// A null result from the conversion is reported as out of memory, so an S_OK always comes with a
// non-null string, which the caller then owns.
HRESULT BstrOut(const std::string& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = Utf8ToBstr(text.data(), text.size());
  return *out ? S_OK : E_OUTOFMEMORY;
}

namespace {

// Writes to the variant only once the string exists. Callers preset VT_NULL or VT_EMPTY, and that
// value survives a failed allocation.
HRESULT BstrVariant(const std::string& text, VARIANT* out) {
  BSTR b = Utf8ToBstr(text.data(), text.size());
  if (!b) return E_OUTOFMEMORY;
  out->vt = VT_BSTR;
  out->bstrVal = b;
  return S_OK;
}

// xmlNodeGetContent returns an allocated copy that must be released with xmlFree, and null for
// nodes without content, which becomes an empty string here.
std::string Content(xmlNodePtr node) {
  xmlChar* text = xmlNodeGetContent(node);
  std::string out = text ? reinterpret_cast<const char*>(text) : "";
  xmlFree(text);
  return out;
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Strips XML white space at both ends and leaves inner spaces alone. For two spaces, "a b", a
// space and a newline, b stops at 2 and e at 5, so three characters remain. Text that is all white
// space ends with b equal to e and gives an empty string.
std::string Trimmed(std::string text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && IsXmlSpace(text[b])) ++b;
  while (e > b && IsXmlSpace(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// Walks the subtree in document order without recursion, so depth costs no stack. Attributes hang
// on a separate list and are checked beside their element. The climb back up stops at top, so
// siblings and ancestors of top are never visited.
bool SubtreeHasNodeObject(xmlNodePtr top) {
  xmlNodePtr n = top;
  while (n) {
    if (n->_private) return true;
    if (n->type == XML_ELEMENT_NODE)
      for (xmlAttrPtr a = n->properties; a; a = a->next)
        if (a->_private) return true;
    // Children of an entity reference belong to the entity declaration, not to this tree;
    // descending there would make the climb through parent miss top.
    if (n->type != XML_ATTRIBUTE_NODE && n->type != XML_ENTITY_REF_NODE && n->children) {
      n = n->children;
      continue;
    }
    while (n != top && !n->next) n = n->parent;
    if (n == top) break;
    n = n->next;
  }
  return false;
}

// Links by hand rather than with xmlAddChild, which merges adjacent text nodes and frees the one
// being added. That would leave a node object pointing at freed memory. The child must already be
// unlinked from its old place.
void LinkLast(xmlNodePtr parent, xmlNodePtr child) {
  child->parent = parent;
  child->next = nullptr;
  child->prev = parent->last;
  if (parent->last)
    parent->last->next = child;
  else
    parent->children = child;
  parent->last = child;
}

// Same manual linking as LinkLast, but ahead of ref. The parent's last pointer needs no update
// because ref still follows the child.
void LinkBefore(xmlNodePtr ref, xmlNodePtr child) {
  xmlNodePtr parent = ref->parent;
  child->parent = parent;
  child->next = ref;
  child->prev = ref->prev;
  if (ref->prev)
    ref->prev->next = child;
  else
    parent->children = child;
  ref->prev = child;
}

// libxml2 names this option only inside tree.c: drop declarations already in scope.
constexpr int kReconcileRemoveRedundant = 1;

}  // namespace

// Resets _private over a whole subtree, attributes included, with the same walk as
// SubtreeHasNodeObject. It must run only on nodes that have no live node objects, since those
// would lose their link to the tree.
void ClearPrivate(xmlNodePtr top) {
  xmlNodePtr n = top;
  while (n) {
    n->_private = nullptr;
    if (n->type == XML_ELEMENT_NODE)
      for (xmlAttrPtr a = n->properties; a; a = a->next) a->_private = nullptr;
    if (n->type != XML_ATTRIBUTE_NODE && n->type != XML_ENTITY_REF_NODE && n->children) {
      n = n->children;
      continue;
    }
    while (n != top && !n->next) n = n->parent;
    if (n == top) break;
    n = n->next;
  }
}

// Decides about a whole detached tree, not just the given node. It climbs to the topmost ancestor
// and frees everything below it only when no node object remains anywhere inside. If a caller
// still holds a grandchild of a removed element, the entire removed tree stays. After this call
// the node may be gone, so callers must not touch it again.
void FreeIfUnreferencedOrphan(xmlNodePtr node) {
  xmlNodePtr top = node;
  while (top->parent) top = top->parent;
  if (top->type == XML_DOCUMENT_NODE || top->type == XML_HTML_DOCUMENT_NODE) return;  // in the tree
  if (SubtreeHasNodeObject(top)) return;
  if (top->type == XML_ATTRIBUTE_NODE)
    xmlFreeProp(reinterpret_cast<xmlAttrPtr>(top));
  else
    xmlFreeNode(top);
}

// Takes a node out of its tree in a state where it can outlive its former ancestors. Nothing is
// freed here; that is left to FreeIfUnreferencedOrphan or to the last release of a node object.
void DetachNode(DocHolder* holder, xmlNodePtr node) {
  xmlUnlinkNode(node);
  if (node->type == XML_ELEMENT_NODE) {
    // Runs after the unlink on purpose. With the ancestors out of reach, namespaces declared on
    // them count as missing and are declared again on this element, so no ns pointer refers to a
    // declaration outside the subtree.
    xmlDOMWrapReconcileNamespaces(nullptr, node, 0);
  } else if (node->type == XML_ATTRIBUTE_NODE && node->ns) {
    // An attribute cannot carry declarations of its own, so its namespace moves to the holder's
    // list.
    node->ns = holder->DetachedNs(node->ns->href, node->ns->prefix);
  }
}

// Replaces the value with a single text node. xmlNewDocText takes the string literally, so the
// seven characters of "a&amp;b" are stored as they are and not parsed as an entity reference.
void SetAttributeValue(xmlAttrPtr attr, const std::string& value) {
  if (attr->children) xmlFreeNodeList(attr->children);
  attr->children = attr->last = nullptr;
  xmlNodePtr text = xmlNewDocText(attr->doc, reinterpret_cast<const xmlChar*>(value.c_str()));
  if (!text) return;
  text->parent = reinterpret_cast<xmlNodePtr>(attr);
  attr->children = attr->last = text;
}

// Converts by exact variant type. By-reference variants, VT_EMPTY and VT_NULL end in
// DISP_E_TYPEMISMATCH, and then *out is left untouched.
HRESULT VariantToUtf8(const VARIANT& value, std::string* out) {
  switch (value.vt) {
    case VT_BSTR: *out = BstrToUtf8(value.bstrVal); return S_OK;
    case VT_I4: *out = std::to_string(value.lVal); return S_OK;
    case VT_INT: *out = std::to_string(value.intVal); return S_OK;
    case VT_I2: *out = std::to_string(value.iVal); return S_OK;
    case VT_UI4: *out = std::to_string(value.ulVal); return S_OK;
    case VT_UINT: *out = std::to_string(value.uintVal); return S_OK;
    case VT_I8: *out = std::to_string(value.llVal); return S_OK;
    case VT_UI8: *out = std::to_string(value.ullVal); return S_OK;
    // Tests for nonzero, since VARIANT_TRUE is -1 and not 1.
    case VT_BOOL: *out = value.boolVal ? "true" : "false"; return S_OK;
    default: return DISP_E_TYPEMISMATCH;
  }
}

// ---- attributes of an element ----

AttributeRef FindAttribute(xmlNodePtr element, const std::string& name) {
  // Looks up by qualified name as written, prefix included, not by namespace URI. At most one
  // field of the result is set: attr for an ordinary attribute, declaration for an xmlns one. Both
  // stay null when nothing matches.
  AttributeRef ref;
  if (!element || element->type != XML_ELEMENT_NODE) return ref;
  // libxml2 keeps declarations in nsDef, apart from properties, so these names need their own
  // search.
  if (name == "xmlns" || name.rfind("xmlns:", 0) == 0) {
    // Skips the six characters of "xmlns:", so "xmlns:a" looks for prefix "a". Plain "xmlns" has
    // only five characters and looks for the declaration whose prefix is null.
    const char* prefix = name.size() > 5 ? name.c_str() + 6 : nullptr;
    for (xmlNsPtr ns = element->nsDef; ns; ns = ns->next) {
      if (prefix ? xmlStrEqual(ns->prefix, reinterpret_cast<const xmlChar*>(prefix)) : ns->prefix == nullptr) {
        ref.declaration = ns;
        return ref;
      }
    }
    return ref;
  }
  for (xmlAttrPtr a = element->properties; a; a = a->next) {
    if (QualifiedName(reinterpret_cast<xmlNodePtr>(a)) == name) {
      ref.attr = a;
      return ref;
    }
  }
  return ref;
}

long AttributeCount(xmlNodePtr element) {
  // Counts declarations as well as attributes, because the DOM shows both as attributes. An
  // element with one xmlns:a and two ordinary attributes has a count of 3.
  long n = 0;
  if (!element || element->type != XML_ELEMENT_NODE) return 0;
  for (xmlNsPtr ns = element->nsDef; ns; ns = ns->next) ++n;
  for (xmlAttrPtr a = element->properties; a; a = a->next) ++n;
  return n;
}

AttributeRef AttributeAt(xmlNodePtr element, long index) {
  AttributeRef ref;
  if (!element || element->type != XML_ELEMENT_NODE || index < 0) return ref;
  // The index counts down as items go by: for index 1 the first item sees 1 and is passed over,
  // the second sees 0 and is taken. An index past the end leaves ref empty, which WrapAttribute
  // turns into S_FALSE.
  VisitInDocumentOrder(element, [&](const AttributeRef& item) {
    if (index-- != 0) return true;
    ref = item;
    return false;
  });
  return ref;
}

// Ordinary attributes get the shared node object of their tree node. A declaration has no xmlAttr
// behind it, so a separate object is made from its prefix and URI at each call; two calls do not
// yield the same object.
HRESULT WrapAttribute(const NodeCtx& c, const AttributeRef& ref, IXMLDOMNode** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (ref.attr) return WrapNode(c.owner, c.holder, reinterpret_cast<xmlNodePtr>(ref.attr), out);
  if (ref.declaration) {
    IXMLDOMAttribute* attribute = nullptr;
    const HRESULT hr = CreateNamespaceAttribute(ref.declaration->prefix, ref.declaration->href, &attribute);
    *out = attribute;
    return hr;
  }
  return S_FALSE;
}

namespace {

// ---- node objects ----

/// What the tree keeps of a node object: xmlNode::_private points here.
class NodeObject {
 public:
  // Holds a reference on both the document object and the tree holder, so neither can go away
  // while a caller keeps any node. The node must not have an object yet, because _private has room
  // for one; WrapNode checks this first.
  NodeObject(DOMDocument* owner, DocHolder* holder, xmlNodePtr node) : m_owner(owner), m_holder(holder), m_node(node) {
    m_owner->AddRef();
    m_holder->AddRef();
    // Stored as a NodeObject pointer and must be cast back to exactly that type. The interface is
    // a different base of the final class, so its address can differ.
    m_node->_private = this;
    com::AddLiveObject();
  }
  NodeObject(const NodeObject&) = delete;
  NodeObject& operator=(const NodeObject&) = delete;
  virtual ~NodeObject() {
    // The order of the teardown matters. _private is cleared first, or the search for node objects
    // would find this one and never free the orphan. The orphan is freed before the holder is
    // released, because freeing nodes consults the document's string dictionary.
    m_node->_private = nullptr;
    FreeIfUnreferencedOrphan(m_node);
    m_holder->Release();
    m_owner->Release();
    com::RemoveLiveObject();
  }
  virtual IXMLDOMNode* AsNode() = 0;

 protected:
  DOMDocument* m_owner;
  DocHolder* m_holder;
  xmlNodePtr m_node;
};

template <class I>
class NodeObjectOf : public NodeMethods<I>, public NodeObject {
 public:
  using NodeObject::NodeObject;
  NodeCtx Context() override { return {m_owner, m_holder, m_node}; }
  IXMLDOMNode* AsNode() override { return this; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IXMLDOMNode) || IsEqualIID(riid, FDF_IID_OF(I))) {
      *ppv = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    // Internal back door used by Unwrap. Unlike the other interfaces it is handed out without
    // AddRef, so the pointer is borrowed and must not be released.
    if (IsEqualIID(riid, IID_NodeSource)) {
      *ppv = static_cast<NodeSource*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_refs;
    // Runs the NodeObject destructor, which may free the node and its whole detached tree.
    if (left == 0) delete this;
    return left;
  }

 private:
  // Starts at 1, the reference passed to the caller of WrapNode, which therefore does not call
  // AddRef on a new object.
  std::atomic<ULONG> m_refs{1};
};

class OtherNode final : public NodeObjectOf<IXMLDOMNode> {
 public:
  using NodeObjectOf::NodeObjectOf;
};

class AttributeNode final : public NodeObjectOf<IXMLDOMAttribute> {
 public:
  using NodeObjectOf::NodeObjectOf;

  HRESULT STDMETHODCALLTYPE get_name(BSTR* name) override { return BstrOut(QualifiedName(m_node), name); }
  HRESULT STDMETHODCALLTYPE get_value(VARIANT* value) override {
    if (!value) return E_POINTER;
    value->vt = VT_EMPTY;
    return BstrVariant(Content(m_node), value);
  }
  HRESULT STDMETHODCALLTYPE put_value(VARIANT value) override {
    // Called before the argument is looked at, so it also runs for a call that then fails.
    // setAttribute and Insert follow the same order.
    m_holder->Changing();
    std::string text;
    const HRESULT hr = VariantToUtf8(value, &text);
    if (FAILED(hr)) return hr;
    SetAttributeValue(reinterpret_cast<xmlAttrPtr>(m_node), text);
    return S_OK;
  }
};

class ElementNode final : public NodeObjectOf<IXMLDOMElement> {
 public:
  using NodeObjectOf::NodeObjectOf;

  HRESULT STDMETHODCALLTYPE get_attributes(IXMLDOMNamedNodeMap** map) override {
    if (!map) return E_POINTER;
    return CreateNodeMap(this, Context(), map);
  }

  HRESULT STDMETHODCALLTYPE get_tagName(BSTR* tagName) override { return BstrOut(QualifiedName(m_node), tagName); }

  HRESULT STDMETHODCALLTYPE getAttribute(BSTR name, VARIANT* value) override {
    if (!value) return E_POINTER;
    // A missing attribute yields VT_NULL with S_FALSE, which lets callers tell it from an
    // attribute that is present but empty.
    value->vt = VT_NULL;
    const AttributeRef ref = FindAttribute(m_node, BstrToUtf8(name));
    if (ref.attr) return BstrVariant(Content(reinterpret_cast<xmlNodePtr>(ref.attr)), value);
    if (ref.declaration)
      return BstrVariant(reinterpret_cast<const char*>(ref.declaration->href ? ref.declaration->href : BAD_CAST ""),
                         value);
    return S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE setAttribute(BSTR name, VARIANT value) override {
    m_holder->Changing();
    const std::string qname = BstrToUtf8(name);
    if (qname.empty()) return E_INVALIDARG;
    std::string text;
    const HRESULT hr = VariantToUtf8(value, &text);
    if (FAILED(hr)) return hr;
    // Declarations must go into nsDef. Set as an ordinary property, an xmlns name would not bind a
    // prefix for libxml2.
    if (qname == "xmlns" || qname.rfind("xmlns:", 0) == 0) return Declare(qname, text);
    // xmlSetProp resolves a prefix that is in scope and sets the namespaced attribute. It replaces
    // the value of an existing attribute, so a node object for it stays valid.
    if (!xmlSetProp(m_node, reinterpret_cast<const xmlChar*>(qname.c_str()),
                    reinterpret_cast<const xmlChar*>(text.c_str())))
      return E_OUTOFMEMORY;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE removeAttribute(BSTR name) override {
    m_holder->Changing();
    const AttributeRef ref = FindAttribute(m_node, BstrToUtf8(name));
    if (ref.declaration) return E_NOTIMPL;  // a declaration may be in use by the subtree
    if (!ref.attr) return S_FALSE;
    // Done while the attribute is still linked to this element and its memory is valid; the two
    // calls below may end both.
    ForgetAttribute(m_node, ref.attr);
    xmlNodePtr attr = reinterpret_cast<xmlNodePtr>(ref.attr);
    DetachNode(m_holder, attr);
    // Frees the attribute at once if no caller holds a node object for it. Otherwise the last
    // release does so.
    FreeIfUnreferencedOrphan(attr);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE getAttributeNode(BSTR name, IXMLDOMAttribute** attributeNode) override {
    if (!attributeNode) return E_POINTER;
    *attributeNode = nullptr;
    ComPtr<IXMLDOMNode> node;
    const HRESULT hr = WrapAttribute(Context(), FindAttribute(m_node, BstrToUtf8(name)), node.Receive());
    // Compares with S_OK rather than using FAILED, because S_FALSE means no such attribute and
    // leaves node null.
    if (hr != S_OK) return hr;
    return node->QueryInterface(IID_IXMLDOMAttribute, reinterpret_cast<void**>(attributeNode));
  }

  // Moves an existing attribute node into this element without copying it, so the caller's object
  // and the tree share the same xmlAttr afterwards. Attributes from another tree holder are
  // refused, and so is one that still belongs to another element. A declaration object has no tree
  // node and is read through its public interface instead.
  HRESULT STDMETHODCALLTYPE setAttributeNode(IXMLDOMAttribute* attribute, IXMLDOMAttribute** replaced) override {
    m_holder->Changing();
    if (replaced) *replaced = nullptr;
    if (!attribute) return E_INVALIDARG;
    NodeSource* source = Unwrap(attribute);
    if (!source) {
      // A namespace declaration taken from another element's map.
      ComPtr<IXMLDOMAttribute> held(attribute);
      BSTR name = nullptr;
      HRESULT hr = attribute->get_name(&name);
      if (FAILED(hr)) return hr;
      const std::string qname = BstrToUtf8(name);
      SysFreeString(name);
      VARIANT value;
      value.vt = VT_EMPTY;
      hr = attribute->get_value(&value);
      if (FAILED(hr)) return hr;
      std::string text;
      hr = VariantToUtf8(value, &text);
      VariantClear(&value);
      if (FAILED(hr)) return hr;
      if (qname != "xmlns" && qname.rfind("xmlns:", 0) != 0) return E_INVALIDARG;
      return Declare(qname, text);
    }
    const NodeCtx c = source->Context();
    if (c.holder != m_holder || c.node->type != XML_ATTRIBUTE_NODE) return E_INVALIDARG;
    xmlAttrPtr attr = reinterpret_cast<xmlAttrPtr>(c.node);
    // Already in place: nothing is replaced, and *replaced stays null.
    if (attr->parent == m_node) return S_OK;
    if (attr->parent) return E_FAIL;  // in use by another element

    const std::string qname = QualifiedName(c.node);
    if (qname == "xmlns" || qname.rfind("xmlns:", 0) == 0)
      return Declare(qname, Content(c.node));

    // The namespace of the attribute, in scope of this element.
    xmlNsPtr ns = nullptr;
    if (attr->ns) {
      ns = xmlSearchNsByHref(m_node->doc, m_node, attr->ns->href);
      // A default namespace does not apply to attributes, so a match without a prefix is no use
      // and a prefixed declaration is added.
      if (!ns || !ns->prefix) {
        // Declare it here, under its own prefix when that is free, else under a new one.
        std::string prefix = attr->ns->prefix ? reinterpret_cast<const char*>(attr->ns->prefix) : "";
        // Tries the attribute's own prefix first, then ns0, ns1 and so on until one is unbound
        // here. With prefix "p" taken and ns0 also in scope, the loop ends on "ns1". An empty
        // prefix goes straight to ns0.
        for (int i = 0; prefix.empty() || xmlSearchNs(m_node->doc, m_node, reinterpret_cast<const xmlChar*>(prefix.c_str())); ++i)
          prefix = "ns" + std::to_string(i);
        ns = xmlNewNs(m_node, attr->ns->href, reinterpret_cast<const xmlChar*>(prefix.c_str()));
        if (!ns) return E_OUTOFMEMORY;
        SetAttributesBefore(ns, OrdinaryAttributeCount(m_node));  // beside the attribute it is for
      }
    }

    // An attribute of the same name is replaced in its place.
    xmlAttrPtr existing = nullptr;
    for (xmlAttrPtr a = m_node->properties; a; a = a->next) {
      // Compares local name and namespace URI, not the prefix: a:x replaces b:x when both prefixes
      // stand for the same URI.
      if (xmlStrEqual(a->name, attr->name) &&
          (ns ? (a->ns && xmlStrEqual(a->ns->href, ns->href)) : a->ns == nullptr)) {
        existing = a;
        break;
      }
    }
    // Points at a declaration in scope of this element from here on, no longer at the holder's
    // detached record.
    attr->ns = ns;
    attr->parent = m_node;
    attr->doc = m_node->doc;
    if (existing) {
      attr->prev = existing->prev;
      attr->next = existing->next;
      if (existing->prev)
        existing->prev->next = attr;
      else
        m_node->properties = attr;
      if (existing->next) existing->next->prev = attr;
      // With parent and sibling links cleared, the old attribute is an orphan of its own, which
      // FreeIfUnreferencedOrphan relies on when it climbs to the top.
      existing->parent = nullptr;
      existing->next = existing->prev = nullptr;
      xmlNodePtr old = reinterpret_cast<xmlNodePtr>(existing);
      // Its namespace may be declared on an element that is freed before the attribute, so it
      // switches to a record owned by the holder.
      if (old->ns) old->ns = m_holder->DetachedNs(old->ns->href, old->ns->prefix);
      if (replaced) {
        ComPtr<IXMLDOMNode> node;
        if (SUCCEEDED(WrapNode(m_owner, m_holder, old, node.Receive())) && node)
          node->QueryInterface(IID_IXMLDOMAttribute, reinterpret_cast<void**>(replaced));
      }
      // Keeps the old attribute if the caller asked for it through replaced or already held it,
      // and frees it otherwise.
      FreeIfUnreferencedOrphan(old);
    } else {
      attr->next = nullptr;
      attr->prev = nullptr;
      if (!m_node->properties) {
        m_node->properties = attr;
      } else {
        xmlAttrPtr last = m_node->properties;
        while (last->next) last = last->next;
        last->next = attr;
        attr->prev = last;
      }
    }
    return S_OK;
  }

 private:
  // Adds a declaration to this element. Repeating an existing one succeeds without change. Binding
  // the same prefix to another URI fails, because nodes refer to the xmlNs record itself and a new
  // URI would silently move them to another namespace.
  HRESULT Declare(const std::string& qname, const std::string& href) {
    const xmlChar* prefix = qname.size() > 5 ? reinterpret_cast<const xmlChar*>(qname.c_str() + 6) : nullptr;
    for (xmlNsPtr ns = m_node->nsDef; ns; ns = ns->next) {
      if (xmlStrEqual(ns->prefix, prefix))
        return xmlStrEqual(ns->href, reinterpret_cast<const xmlChar*>(href.c_str())) ? S_OK : E_FAIL;
    }
    xmlNsPtr ns = xmlNewNs(m_node, reinterpret_cast<const xmlChar*>(href.c_str()), prefix);
    if (!ns) return E_OUTOFMEMORY;
    SetAttributesBefore(ns, OrdinaryAttributeCount(m_node));  // after every attribute, as a new one
    return S_OK;
  }
};

}  // namespace

// Returns the node behind a COM object, or null for objects that do not answer IID_NodeSource. No
// reference is taken, so the result is valid only while the caller keeps the object alive.
NodeSource* Unwrap(IUnknown* node) {
  if (!node) return nullptr;
  void* source = nullptr;
  if (FAILED(node->QueryInterface(IID_NodeSource, &source))) return nullptr;
  return static_cast<NodeSource*>(source);
}

// The one place where tree nodes become COM objects. S_FALSE with a null *out means there is
// nothing to show, as for a missing sibling, so callers can pass null links straight through. Each
// success gives the caller one reference.
HRESULT WrapNode(DOMDocument* owner, DocHolder* holder, xmlNodePtr node, IXMLDOMNode** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!node) return S_FALSE;
  if (node->type == XML_DOCUMENT_NODE) {
    // The document object stands for its tree only while it still uses this holder. Nodes kept
    // from an earlier tree must not be given a document that now holds other content.
    if (owner->Holder() != holder || reinterpret_cast<xmlDocPtr>(node) != holder->Doc()) return S_FALSE;
    *out = owner;
    owner->AddRef();
    return S_OK;
  }
  if (node->type == XML_NAMESPACE_DECL) return S_FALSE;
  // A node has at most one object at a time, so asking twice yields the same interface pointer and
  // callers can compare nodes by identity.
  if (node->_private) {
    *out = static_cast<NodeObject*>(node->_private)->AsNode();
    (*out)->AddRef();
    return S_OK;
  }
  NodeObject* object = nullptr;
  switch (node->type) {
    case XML_ELEMENT_NODE: object = new (std::nothrow) ElementNode(owner, holder, node); break;
    case XML_ATTRIBUTE_NODE: object = new (std::nothrow) AttributeNode(owner, holder, node); break;
    default: object = new (std::nothrow) OtherNode(owner, holder, node); break;
  }
  if (!object) return E_OUTOFMEMORY;
  *out = object->AsNode();
  return S_OK;
}

// ---- IXMLDOMNode operations ----

namespace nodeops {
namespace {

// Attributes and entity references do have children in libxml2, but these are value text and
// shared entity content, so the child methods treat them as leaves.
bool CanHaveChildren(xmlNodePtr n) {
  return n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE || n->type == XML_DOCUMENT_FRAG_NODE;
}
bool IsAncestorOrSelf(xmlNodePtr candidate, xmlNodePtr node) {
  for (xmlNodePtr n = node; n; n = n->parent)
    if (n == candidate) return true;
  return false;
}
HRESULT Wrap(const NodeCtx& c, xmlNodePtr node, IXMLDOMNode** out) { return WrapNode(c.owner, c.holder, node, out); }

/// Puts newChild under c.node before ref (null: at the end).
HRESULT Insert(const NodeCtx& c, IXMLDOMNode* newChild, xmlNodePtr ref, IXMLDOMNode** out) {
  // Validates everything before the first change to the tree, so a refused call leaves both the
  // old and the new position intact.
  c.holder->Changing();
  if (out) *out = nullptr;
  if (!newChild) return E_INVALIDARG;
  if (!CanHaveChildren(c.node)) return E_FAIL;
  NodeSource* source = Unwrap(newChild);
  if (!source) return E_INVALIDARG;
  const NodeCtx child = source->Context();
  if (child.holder != c.holder) return E_INVALIDARG;  // another document's node
  xmlNodePtr n = child.node;
  if (n->type == XML_ATTRIBUTE_NODE || n->type == XML_DOCUMENT_NODE) return E_INVALIDARG;
  // Putting a node under itself or its own descendant would create a cycle and cut it off from the
  // document.
  if (IsAncestorOrSelf(n, c.node)) return E_INVALIDARG;
  if (ref && ref->parent != c.node) return E_INVALIDARG;
  if (c.node->type == XML_DOCUMENT_NODE) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) return E_FAIL;
    if (n->type == XML_ELEMENT_NODE) {
      xmlNodePtr root = xmlDocGetRootElement(c.holder->Doc());
      // Allows the root itself, so the document element can still be moved among comments and
      // processing instructions.
      if (root && root != n) return E_FAIL;  // one document element only
    }
  }
  // Inserting a node before itself changes nothing. Going on would detach ref and lose the
  // position.
  if (ref != n) {
    if (n->parent) DetachNode(c.holder, n);
    if (ref)
      LinkBefore(ref, n);
    else
      LinkLast(c.node, n);
    // Undoes what DetachNode added. An element moved between two places that both see the same p
    // binding first gets its own xmlns:p, then drops it here because the new ancestors already
    // declare it.
    if (n->type == XML_ELEMENT_NODE) xmlDOMWrapReconcileNamespaces(nullptr, n, kReconcileRemoveRedundant);
  }
  if (out) {
    *out = newChild;
    newChild->AddRef();
  }
  return S_OK;
}

// Checks that child really is a child of c.node in the same tree. An attribute also has the
// element as parent in libxml2, so its type is ruled out separately.
HRESULT ChildOf(const NodeCtx& c, IXMLDOMNode* child, xmlNodePtr* node) {
  NodeSource* source = Unwrap(child);
  if (!source) return E_INVALIDARG;
  const NodeCtx cc = source->Context();
  if (cc.holder != c.holder || cc.node->parent != c.node || cc.node->type == XML_ATTRIBUTE_NODE) return E_INVALIDARG;
  *node = cc.node;
  return S_OK;
}

}  // namespace

// Uses the fixed DOM names for unnamed kinds, since libxml2 stores internal names of its own, such
// as "text", in those nodes.
HRESULT get_nodeName(const NodeCtx& c, BSTR* name) {
  switch (c.node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE: return BstrOut(QualifiedName(c.node), name);
    case XML_TEXT_NODE: return BstrOut("#text", name);
    case XML_CDATA_SECTION_NODE: return BstrOut("#cdata-section", name);
    case XML_COMMENT_NODE: return BstrOut("#comment", name);
    case XML_DOCUMENT_NODE: return BstrOut("#document", name);
    case XML_DOCUMENT_FRAG_NODE: return BstrOut("#document-fragment", name);
    default: return BstrOut("", name);
  }
}

HRESULT get_nodeValue(const NodeCtx& c, VARIANT* value) {
  if (!value) return E_POINTER;
  // Kinds without a value, such as elements and documents, keep this VT_NULL and return S_FALSE.
  value->vt = VT_NULL;
  switch (c.node->type) {
    case XML_ATTRIBUTE_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: return BstrVariant(Content(c.node), value);
    default: return S_FALSE;
  }
}

HRESULT put_nodeValue(const NodeCtx& c, const VARIANT& value) {
  c.holder->Changing();
  std::string text;
  const HRESULT hr = VariantToUtf8(value, &text);
  if (FAILED(hr)) return hr;
  switch (c.node->type) {
    case XML_ATTRIBUTE_NODE: SetAttributeValue(reinterpret_cast<xmlAttrPtr>(c.node), text); return S_OK;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    // For these four kinds xmlNodeSetContent stores the text literally. Attributes go through
    // SetAttributeValue because there it would parse entity references.
    case XML_PI_NODE: xmlNodeSetContent(c.node, reinterpret_cast<const xmlChar*>(text.c_str())); return S_OK;
    default: return E_FAIL;
  }
}

HRESULT get_nodeType(const NodeCtx& c, DOMNodeType* type) {
  if (!type) return E_POINTER;
  switch (c.node->type) {
    case XML_ELEMENT_NODE: *type = NODE_ELEMENT; break;
    case XML_ATTRIBUTE_NODE: *type = NODE_ATTRIBUTE; break;
    case XML_TEXT_NODE: *type = NODE_TEXT; break;
    case XML_CDATA_SECTION_NODE: *type = NODE_CDATA_SECTION; break;
    case XML_ENTITY_REF_NODE: *type = NODE_ENTITY_REFERENCE; break;
    case XML_PI_NODE: *type = NODE_PROCESSING_INSTRUCTION; break;
    case XML_COMMENT_NODE: *type = NODE_COMMENT; break;
    case XML_DOCUMENT_NODE: *type = NODE_DOCUMENT; break;
    case XML_DOCUMENT_FRAG_NODE: *type = NODE_DOCUMENT_FRAGMENT; break;
    case XML_DTD_NODE: *type = NODE_DOCUMENT_TYPE; break;
    default: *type = NODE_INVALID; break;
  }
  return S_OK;
}

HRESULT get_parentNode(const NodeCtx& c, IXMLDOMNode** parent) {
  if (!parent) return E_POINTER;
  *parent = nullptr;
  if (c.node->type == XML_ATTRIBUTE_NODE) return S_FALSE;  // attributes have no parent in the DOM
  return Wrap(c, c.node->parent, parent);
}

HRESULT get_childNodes(const NodeCtx& c, IXMLDOMNodeList** list) {
  if (!list) return E_POINTER;
  *list = nullptr;
  // Collects a snapshot: the references keep every child alive, and later changes to the tree do
  // not alter this vector.
  std::vector<ComPtr<IXMLDOMNode>> nodes;
  try {
    if (CanHaveChildren(c.node)) {
      for (xmlNodePtr n = c.node->children; n; n = n->next) {
        ComPtr<IXMLDOMNode> node;
        const HRESULT hr = Wrap(c, n, node.Receive());
        if (FAILED(hr)) return hr;
        // WrapNode may answer S_FALSE and leave node null, so such children are left out of the
        // list.
        if (node) nodes.push_back(std::move(node));
      }
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return CreateNodeList(std::move(nodes), list);
}

HRESULT get_firstChild(const NodeCtx& c, IXMLDOMNode** child) {
  if (!child) return E_POINTER;
  *child = nullptr;
  return CanHaveChildren(c.node) ? Wrap(c, c.node->children, child) : S_FALSE;
}

HRESULT get_lastChild(const NodeCtx& c, IXMLDOMNode** child) {
  if (!child) return E_POINTER;
  *child = nullptr;
  return CanHaveChildren(c.node) ? Wrap(c, c.node->last, child) : S_FALSE;
}

HRESULT get_previousSibling(const NodeCtx& c, IXMLDOMNode** sibling) {
  if (!sibling) return E_POINTER;
  *sibling = nullptr;
  // In libxml2 the neighbours of an attribute are other attributes, which the DOM does not treat
  // as siblings.
  if (c.node->type == XML_ATTRIBUTE_NODE || c.node->type == XML_DOCUMENT_NODE) return S_FALSE;
  return Wrap(c, c.node->prev, sibling);
}

HRESULT get_nextSibling(const NodeCtx& c, IXMLDOMNode** sibling) {
  if (!sibling) return E_POINTER;
  *sibling = nullptr;
  if (c.node->type == XML_ATTRIBUTE_NODE || c.node->type == XML_DOCUMENT_NODE) return S_FALSE;
  return Wrap(c, c.node->next, sibling);
}

HRESULT insertBefore(const NodeCtx& c, IXMLDOMNode* newChild, const VARIANT& refChild, IXMLDOMNode** out) {
  xmlNodePtr ref = nullptr;
  // A null object pointer in the variant counts like VT_EMPTY or VT_NULL: ref stays null and the
  // node is appended.
  if ((refChild.vt == VT_UNKNOWN || refChild.vt == VT_DISPATCH) && refChild.punkVal) {
    NodeSource* source = Unwrap(refChild.punkVal);
    if (!source) return E_INVALIDARG;
    ref = source->Context().node;
  } else if (refChild.vt != VT_EMPTY && refChild.vt != VT_NULL && refChild.vt != VT_UNKNOWN &&
             refChild.vt != VT_DISPATCH) {
    return E_INVALIDARG;
  }
  return Insert(c, newChild, ref, out);
}

HRESULT replaceChild(const NodeCtx& c, IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** out) {
  c.holder->Changing();
  if (out) *out = nullptr;
  if (!newChild || !oldChild) return E_INVALIDARG;
  xmlNodePtr old = nullptr;
  HRESULT hr = ChildOf(c, oldChild, &old);
  if (FAILED(hr)) return hr;
  NodeSource* source = Unwrap(newChild);
  // Replacing a node by itself is skipped. Otherwise the new node goes in before the old one,
  // which marks the position, and the old one is detached only once that has succeeded.
  if (source && source->Context().node != old) {
    hr = Insert(c, newChild, old, nullptr);
    if (FAILED(hr)) return hr;
    DetachNode(c.holder, old);
  }
  if (out) {
    *out = oldChild;
    oldChild->AddRef();
  }
  return source ? S_OK : E_INVALIDARG;
}

HRESULT removeChild(const NodeCtx& c, IXMLDOMNode* child, IXMLDOMNode** out) {
  c.holder->Changing();
  if (out) *out = nullptr;
  if (!child) return E_INVALIDARG;
  xmlNodePtr node = nullptr;
  const HRESULT hr = ChildOf(c, child, &node);
  if (FAILED(hr)) return hr;
  DetachNode(c.holder, node);  // the caller's reference keeps it; its release frees it
  if (out) {
    *out = child;
    child->AddRef();
  }
  return S_OK;
}

HRESULT appendChild(const NodeCtx& c, IXMLDOMNode* newChild, IXMLDOMNode** out) {
  return Insert(c, newChild, nullptr, out);
}

HRESULT hasChildNodes(const NodeCtx& c, VARIANT_BOOL* has) {
  if (!has) return E_POINTER;
  const bool yes = CanHaveChildren(c.node) && c.node->children;
  *has = yes ? VARIANT_TRUE : VARIANT_FALSE;
  return yes ? S_OK : S_FALSE;
}

HRESULT get_ownerDocument(const NodeCtx& c, IXMLDOMDocument** document) {
  if (!document) return E_POINTER;
  return c.owner->QueryInterface(IID_IXMLDOMDocument, reinterpret_cast<void**>(document));
}

HRESULT cloneNode(const NodeCtx& c, VARIANT_BOOL deep, IXMLDOMNode** clone) {
  if (!clone) return E_POINTER;
  *clone = nullptr;
  xmlNodePtr copy = nullptr;
  if (c.node->type == XML_ATTRIBUTE_NODE) {
    xmlAttrPtr source = reinterpret_cast<xmlAttrPtr>(c.node);
    // Without a target element xmlCopyProp leaves the copy with no namespace, so the document and
    // a holder-owned namespace are filled in below.
    xmlAttrPtr attr = xmlCopyProp(nullptr, source);
    if (!attr) return E_OUTOFMEMORY;
    attr->doc = c.holder->Doc();
    if (source->ns) attr->ns = c.holder->DetachedNs(source->ns->href, source->ns->prefix);
    copy = reinterpret_cast<xmlNodePtr>(attr);
  } else {
    // Mode 1 copies the whole subtree. Mode 2 copies an element with its attributes and namespaces
    // but no children, which is what a shallow clone keeps.
    copy = xmlDocCopyNode(c.node, c.holder->Doc(), deep != VARIANT_FALSE ? 1 : 2);
    if (!copy) return E_OUTOFMEMORY;
    CopyAttributeOrder(c.node, copy);
  }
  // The copy has to start without node objects. A _private value taken from the source would make
  // Wrap return the source's object instead of one for the copy.
  ClearPrivate(copy);
  const HRESULT hr = Wrap(c, copy, clone);
  // No object owns the copy when wrapping fails, so it is released here.
  if (FAILED(hr)) FreeIfUnreferencedOrphan(copy);
  return hr;
}

HRESULT get_text(const NodeCtx& c, BSTR* text) {
  if (!text) return E_POINTER;
  // Only elements and documents are trimmed; text, comments and attributes return their content
  // exactly.
  if (c.node->type == XML_ELEMENT_NODE || c.node->type == XML_DOCUMENT_NODE)
    return BstrOut(Trimmed(Content(c.node)), text);
  return BstrOut(Content(c.node), text);
}

HRESULT put_text(const NodeCtx& c, BSTR text) {
  c.holder->Changing();
  const std::string value = BstrToUtf8(text);
  switch (c.node->type) {
    case XML_ELEMENT_NODE: {
      for (xmlNodePtr n = c.node->children; n;) {
        // Read before the detach, which clears the link, and before the node may be freed.
        xmlNodePtr next = n->next;
        DetachNode(c.holder, n);
        // Children that a caller still holds survive as orphans; the others are freed immediately.
        FreeIfUnreferencedOrphan(n);
        n = next;
      }
      // Empty text leaves the element with no children at all, so hasChildNodes then reports
      // false.
      if (!value.empty()) {
        xmlNodePtr t = xmlNewDocText(c.holder->Doc(), reinterpret_cast<const xmlChar*>(value.c_str()));
        if (!t) return E_OUTOFMEMORY;
        LinkLast(c.node, t);
      }
      return S_OK;
    }
    case XML_ATTRIBUTE_NODE: SetAttributeValue(reinterpret_cast<xmlAttrPtr>(c.node), value); return S_OK;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: xmlNodeSetContent(c.node, reinterpret_cast<const xmlChar*>(value.c_str())); return S_OK;
    default: return E_FAIL;
  }
}

HRESULT get_nodeTypedValue(const NodeCtx& c, VARIANT* value) {
  if (!value) return E_POINTER;
  value->vt = VT_NULL;
  if (c.node->type == XML_ELEMENT_NODE) return BstrVariant(Trimmed(Content(c.node)), value);
  return get_nodeValue(c, value);
}

HRESULT get_xml(const NodeCtx& c, BSTR* xml) {
  if (!xml) return E_POINTER;
  *xml = nullptr;
  // Lives until the function returns, so it covers the whole dump below.
  DeclarationsAsAttributes inPlace(c.node);
  if (!inPlace.Complete()) return E_OUTOFMEMORY;
  xmlBufferPtr buffer = xmlBufferCreate();
  if (!buffer) return E_OUTOFMEMORY;
  if (c.node->type == XML_DOCUMENT_NODE) {
    // Dumping child by child writes no XML declaration and ends each top-level node with a
    // newline: a comment and a root come out on two lines.
    for (xmlNodePtr n = c.node->children; n; n = n->next) {
      xmlNodeDump(buffer, c.holder->Doc(), n, 0, 0);
      xmlBufferCCat(buffer, "\n");
    }
  } else {
    xmlNodeDump(buffer, c.holder->Doc(), c.node, 0, 0);
  }
  std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)), static_cast<std::size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  // libxml2 writes an attribute with the space that separates it from the tag name, so a dump of '
  // a="1"' becomes 'a="1"'.
  if (c.node->type == XML_ATTRIBUTE_NODE && !text.empty() && text[0] == ' ') text.erase(0, 1);
  return BstrOut(text, xml);
}

HRESULT selectNodes(const NodeCtx& c, BSTR query, IXMLDOMNodeList** list) {
  if (!list) return E_POINTER;
  *list = nullptr;
  std::vector<xmlNodePtr> found;
  HRESULT hr = SelectXPath(c, query, &found);
  if (FAILED(hr)) return hr;
  std::vector<ComPtr<IXMLDOMNode>> nodes;
  try {
    for (xmlNodePtr n : found) {
      ComPtr<IXMLDOMNode> node;
      hr = Wrap(c, n, node.Receive());
      if (FAILED(hr)) return hr;
      // Results that have no DOM object here, such as namespace nodes, are dropped without failing
      // the query.
      if (node) nodes.push_back(std::move(node));
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return CreateNodeList(std::move(nodes), list);
}

HRESULT selectSingleNode(const NodeCtx& c, BSTR query, IXMLDOMNode** node) {
  if (!node) return E_POINTER;
  *node = nullptr;
  std::vector<xmlNodePtr> found;
  const HRESULT hr = SelectXPath(c, query, &found);
  if (FAILED(hr)) return hr;
  for (xmlNodePtr n : found) {
    const HRESULT wrapped = Wrap(c, n, node);
    // Moves past results that cannot be wrapped and returns the first that can. A real failure
    // also ends the search and is passed on.
    if (wrapped != S_FALSE) return wrapped;
  }
  return S_FALSE;
}

HRESULT get_namespaceURI(const NodeCtx& c, BSTR* uri) {
  // The type test comes before reading ns, because a document node has a different layout at that
  // point and the field would be meaningless.
  const bool named = c.node->type == XML_ELEMENT_NODE || c.node->type == XML_ATTRIBUTE_NODE;
  return Utf8ToBstrOut(named && c.node->ns ? c.node->ns->href : nullptr, uri);
}

HRESULT get_prefix(const NodeCtx& c, BSTR* prefix) {
  const bool named = c.node->type == XML_ELEMENT_NODE || c.node->type == XML_ATTRIBUTE_NODE;
  return Utf8ToBstrOut(named && c.node->ns ? c.node->ns->prefix : nullptr, prefix);
}

HRESULT get_baseName(const NodeCtx& c, BSTR* name) {
  // Text and comment nodes carry libxml2's internal names, which must not show up as base names,
  // so only these three kinds report one.
  const bool named = c.node->type == XML_ELEMENT_NODE || c.node->type == XML_ATTRIBUTE_NODE ||
                     c.node->type == XML_PI_NODE;
  return Utf8ToBstrOut(named ? c.node->name : nullptr, name);
}

}  // namespace nodeops
}  // namespace msxml
