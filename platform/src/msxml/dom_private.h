#pragma once
// Private to the DOM: how COM node objects sit on a libxml2 tree.
//
// Lifetime: a DocHolder owns one xmlDoc and is kept by the document object and by every node
// object made over that tree, so a tree outlives a reload of its document while any node of it is
// held. Each xmlNode has at most one node object (xmlNode::_private points at it), made on demand
// and holding a reference to the document object. A node taken out of the tree (removeChild,
// a replaced attribute, a clone never inserted) stays allocated while any node object in its
// subtree lives; when the last of them goes and the subtree still has no parent it is freed, once,
// by FreeIfUnreferencedOrphan. A subtree that leaves the tree is first made namespace
// self-contained, so it never points at a declaration of an element that may be freed later.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "com/com_ptr.h"
#include "msxml_private.h"

namespace msxml {

class DOMDocument;

using SelectionNamespaceList = std::vector<std::pair<std::string, std::string>>;  // prefix, URI

/// What the selections made from a document node found, kept while its tree stays as it is: the
/// readers of print tickets ask the same questions of the same job and document tickets on
/// every page. A few small answers per tree (dom_selection_memo.cpp).
class SelectionMemo {
 public:
  /// The nodes that query with these bindings found, or null when it is not kept.
  const std::vector<xmlNodePtr>* Find(BSTR query, const SelectionNamespaceList& bindings) const noexcept;
  void Keep(BSTR query, const SelectionNamespaceList& bindings, const std::vector<xmlNodePtr>& nodes) noexcept;
  void Clear() noexcept { m_entries.clear(); }

 private:
  struct Entry {
    std::wstring query;
    SelectionNamespaceList bindings;
    std::vector<xmlNodePtr> nodes;
  };
  std::vector<Entry> m_entries;
};

/// What selections found in the trees made from one kept parse (parsed_document_memo.cpp), as
/// positions of nodes in the tree: those trees all have one shape, so what a selection finds in
/// one that is still unchanged it finds at the same positions in any other. Trees of several
/// threads share it, so it has a lock (dom_selection_memo.cpp).
class SharedSelections {
 public:
  using Positions = std::vector<std::uint32_t>;
  /// Whether a tree of this shape (a digest of its nodes' kinds and names, by position) is one of
  /// the trees these selections were made in; the first tree to ask sets it.
  bool Fits(std::uint64_t shape) noexcept;
  bool Find(BSTR query, const SelectionNamespaceList& bindings, std::uint32_t context, Positions* found) const;
  void Keep(BSTR query, const SelectionNamespaceList& bindings, std::uint32_t context, const Positions& found) noexcept;

 private:
  struct Entry {
    std::wstring query;
    SelectionNamespaceList bindings;
    std::uint32_t context;
    Positions found;
  };
  mutable std::mutex m_lock;
  std::vector<Entry> m_entries;
  std::uint64_t m_shape = 0;
  bool m_shapeKnown = false;
};

/// One libxml2 tree, with the namespace records that detached attributes point at.
class DocHolder {
 public:
  /// shared: when the tree is one made from a kept parse, what selections found in such trees.
  explicit DocHolder(xmlDocPtr doc, std::shared_ptr<SharedSelections> shared = nullptr) noexcept
      : m_doc(doc), m_shared(std::move(shared)) {}
  DocHolder(const DocHolder&) = delete;
  DocHolder& operator=(const DocHolder&) = delete;
  void AddRef() noexcept { ++m_refs; }
  void Release() noexcept {
    if (--m_refs == 0) delete this;
  }
  xmlDocPtr Doc() const noexcept { return m_doc; }
  /// A namespace record owned by the holder, for an attribute outside any element.
  xmlNsPtr DetachedNs(const xmlChar* href, const xmlChar* prefix);
  SelectionMemo& Selections() noexcept { return m_selections; }
  /// What the selection from context found in a tree of this one's shape; false when that is
  /// not known (or this tree has changed since it was made).
  bool FindShared(BSTR query, const SelectionNamespaceList& bindings, xmlNodePtr context, std::vector<xmlNodePtr>* nodes);
  void KeepShared(BSTR query, const SelectionNamespaceList& bindings, xmlNodePtr context,
                  const std::vector<xmlNodePtr>& nodes) noexcept;
  /// Every operation that changes a node of this tree, in the tree or out of it, calls this
  /// first.
  void Changing() noexcept {
    m_selections.Clear();
    m_shared.reset();
    m_positions.clear();
  }

 private:
  ~DocHolder();
  /// The position of node in the tree (the document 0, then each node in document order with an
  /// element's attributes right after it); false when it is none of the tree's.
  bool PositionOf(xmlNodePtr node, std::uint32_t* position);
  bool IndexPositions() noexcept;

  std::atomic<long> m_refs{1};
  xmlDocPtr m_doc;
  xmlNsPtr m_detached = nullptr;  // chained through next
  SelectionMemo m_selections;
  std::shared_ptr<SharedSelections> m_shared;
  std::vector<xmlNodePtr> m_positions;  // the tree's nodes by position, made on first use
};

/// The next node of top's subtree after n in document order (attributes and what they hold not
/// among them); null after the last.
inline xmlNodePtr NextInSubtree(xmlNodePtr n, xmlNodePtr top) noexcept {
  if (n->type != XML_ATTRIBUTE_NODE && n->type != XML_ENTITY_REF_NODE && n->children) return n->children;
  while (n != top && !n->next) n = n->parent;
  return n == top ? nullptr : n->next;
}

/// What every node operation works on.
struct NodeCtx {
  DOMDocument* owner;
  DocHolder* holder;
  xmlNodePtr node;
};

/// Answered by QueryInterface(IID_NodeSource) of this stand-in's tree nodes (and document): a
/// borrowed pointer, valid while the caller holds the interface it asked.
inline constexpr IID IID_NodeSource = {0x5a3e09c1, 0x7d2b, 0x4f6e, {0x8b, 0x14, 0x2c, 0x90, 0x61, 0xd7, 0x3a, 0x0f}};
class NodeSource {
 public:
  virtual NodeCtx Context() = 0;

 protected:
  ~NodeSource() = default;
};
/// The tree node behind a COM node, or null when it is none of ours.
NodeSource* Unwrap(IUnknown* node);

/// The node object of an xmlNode (made when it has none); S_FALSE and null for a null node.
HRESULT WrapNode(DOMDocument* owner, DocHolder* holder, xmlNodePtr node, IXMLDOMNode** out);
/// Takes a node out of its parent and makes its subtree namespace self-contained.
void DetachNode(DocHolder* holder, xmlNodePtr node);
/// Frees the parentless subtree that holds node once no node object in it is alive.
void FreeIfUnreferencedOrphan(xmlNodePtr node);
/// Clears the node-object links of a fresh copy.
void ClearPrivate(xmlNodePtr node);

std::string QualifiedName(xmlNodePtr node);
HRESULT VariantToUtf8(const VARIANT& value, std::string* out);
void SetAttributeValue(xmlAttrPtr attr, const std::string& value);
HRESULT BstrOut(const std::string& text, BSTR* out);

/// The IXMLDOMNode operations, on any node of a tree (document included).
namespace nodeops {
HRESULT get_nodeName(const NodeCtx& c, BSTR* name);
HRESULT get_nodeValue(const NodeCtx& c, VARIANT* value);
HRESULT put_nodeValue(const NodeCtx& c, const VARIANT& value);
HRESULT get_nodeType(const NodeCtx& c, DOMNodeType* type);
HRESULT get_parentNode(const NodeCtx& c, IXMLDOMNode** parent);
HRESULT get_childNodes(const NodeCtx& c, IXMLDOMNodeList** list);
HRESULT get_firstChild(const NodeCtx& c, IXMLDOMNode** child);
HRESULT get_lastChild(const NodeCtx& c, IXMLDOMNode** child);
HRESULT get_previousSibling(const NodeCtx& c, IXMLDOMNode** sibling);
HRESULT get_nextSibling(const NodeCtx& c, IXMLDOMNode** sibling);
HRESULT insertBefore(const NodeCtx& c, IXMLDOMNode* newChild, const VARIANT& refChild, IXMLDOMNode** out);
HRESULT replaceChild(const NodeCtx& c, IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** out);
HRESULT removeChild(const NodeCtx& c, IXMLDOMNode* child, IXMLDOMNode** out);
HRESULT appendChild(const NodeCtx& c, IXMLDOMNode* newChild, IXMLDOMNode** out);
HRESULT hasChildNodes(const NodeCtx& c, VARIANT_BOOL* has);
HRESULT get_ownerDocument(const NodeCtx& c, IXMLDOMDocument** document);
HRESULT cloneNode(const NodeCtx& c, VARIANT_BOOL deep, IXMLDOMNode** clone);
HRESULT get_text(const NodeCtx& c, BSTR* text);
HRESULT put_text(const NodeCtx& c, BSTR text);
HRESULT get_nodeTypedValue(const NodeCtx& c, VARIANT* value);
HRESULT get_xml(const NodeCtx& c, BSTR* xml);
HRESULT selectNodes(const NodeCtx& c, BSTR query, IXMLDOMNodeList** list);
HRESULT selectSingleNode(const NodeCtx& c, BSTR query, IXMLDOMNode** node);
HRESULT get_namespaceURI(const NodeCtx& c, BSTR* uri);
HRESULT get_prefix(const NodeCtx& c, BSTR* prefix);
HRESULT get_baseName(const NodeCtx& c, BSTR* name);
}  // namespace nodeops

/// IXMLDOMNode forwarded to nodeops over Context().
template <class I>
class NodeMethods : public I, public NodeSource {
 public:
  HRESULT STDMETHODCALLTYPE get_nodeName(BSTR* v) override { return nodeops::get_nodeName(Context(), v); }
  HRESULT STDMETHODCALLTYPE get_nodeValue(VARIANT* v) override { return nodeops::get_nodeValue(Context(), v); }
  HRESULT STDMETHODCALLTYPE put_nodeValue(VARIANT v) override { return nodeops::put_nodeValue(Context(), v); }
  HRESULT STDMETHODCALLTYPE get_nodeType(DOMNodeType* v) override { return nodeops::get_nodeType(Context(), v); }
  HRESULT STDMETHODCALLTYPE get_parentNode(IXMLDOMNode** v) override { return nodeops::get_parentNode(Context(), v); }
  HRESULT STDMETHODCALLTYPE get_childNodes(IXMLDOMNodeList** v) override {
    return nodeops::get_childNodes(Context(), v);
  }
  HRESULT STDMETHODCALLTYPE get_firstChild(IXMLDOMNode** v) override { return nodeops::get_firstChild(Context(), v); }
  HRESULT STDMETHODCALLTYPE get_lastChild(IXMLDOMNode** v) override { return nodeops::get_lastChild(Context(), v); }
  HRESULT STDMETHODCALLTYPE get_previousSibling(IXMLDOMNode** v) override {
    return nodeops::get_previousSibling(Context(), v);
  }
  HRESULT STDMETHODCALLTYPE get_nextSibling(IXMLDOMNode** v) override {
    return nodeops::get_nextSibling(Context(), v);
  }
  /// Elements override this; other nodes have no attribute map.
  HRESULT STDMETHODCALLTYPE get_attributes(IXMLDOMNamedNodeMap** v) override {
    if (!v) return E_POINTER;
    *v = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE insertBefore(IXMLDOMNode* n, VARIANT r, IXMLDOMNode** o) override {
    return nodeops::insertBefore(Context(), n, r, o);
  }
  HRESULT STDMETHODCALLTYPE replaceChild(IXMLDOMNode* n, IXMLDOMNode* old, IXMLDOMNode** o) override {
    return nodeops::replaceChild(Context(), n, old, o);
  }
  HRESULT STDMETHODCALLTYPE removeChild(IXMLDOMNode* n, IXMLDOMNode** o) override {
    return nodeops::removeChild(Context(), n, o);
  }
  HRESULT STDMETHODCALLTYPE appendChild(IXMLDOMNode* n, IXMLDOMNode** o) override {
    return nodeops::appendChild(Context(), n, o);
  }
  HRESULT STDMETHODCALLTYPE hasChildNodes(VARIANT_BOOL* v) override { return nodeops::hasChildNodes(Context(), v); }
  HRESULT STDMETHODCALLTYPE get_ownerDocument(IXMLDOMDocument** v) override {
    return nodeops::get_ownerDocument(Context(), v);
  }
  HRESULT STDMETHODCALLTYPE cloneNode(VARIANT_BOOL deep, IXMLDOMNode** v) override {
    return nodeops::cloneNode(Context(), deep, v);
  }
  HRESULT STDMETHODCALLTYPE get_text(BSTR* v) override { return nodeops::get_text(Context(), v); }
  HRESULT STDMETHODCALLTYPE put_text(BSTR v) override { return nodeops::put_text(Context(), v); }
  HRESULT STDMETHODCALLTYPE get_nodeTypedValue(VARIANT* v) override {
    return nodeops::get_nodeTypedValue(Context(), v);
  }
  HRESULT STDMETHODCALLTYPE get_xml(BSTR* v) override { return nodeops::get_xml(Context(), v); }
  HRESULT STDMETHODCALLTYPE selectNodes(BSTR q, IXMLDOMNodeList** v) override {
    return nodeops::selectNodes(Context(), q, v);
  }
  HRESULT STDMETHODCALLTYPE selectSingleNode(BSTR q, IXMLDOMNode** v) override {
    return nodeops::selectSingleNode(Context(), q, v);
  }
  HRESULT STDMETHODCALLTYPE get_namespaceURI(BSTR* v) override { return nodeops::get_namespaceURI(Context(), v); }
  HRESULT STDMETHODCALLTYPE get_prefix(BSTR* v) override { return nodeops::get_prefix(Context(), v); }
  HRESULT STDMETHODCALLTYPE get_baseName(BSTR* v) override { return nodeops::get_baseName(Context(), v); }
};

/// DOMDocument60.
class DOMDocument final : public NodeMethods<IXMLDOMDocument2> {
 public:
  /// A new document over doc (taken over), or empty when doc is null.
  static HRESULT Create(xmlDocPtr doc, DOMDocument** out);

  DocHolder* Holder() const noexcept { return m_holder; }
  const SelectionNamespaceList& SelectionNamespaces() const noexcept { return m_namespaces; }
  /// Replaces the tree with doc (taken over); nodes of the old tree stay valid. shared: as for
  /// DocHolder.
  void Adopt(xmlDocPtr doc, std::shared_ptr<SharedSelections> shared = nullptr) noexcept;

  NodeCtx Context() override { return {this, m_holder, reinterpret_cast<xmlNodePtr>(m_holder->Doc())}; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE cloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone) override;
  HRESULT STDMETHODCALLTYPE get_ownerDocument(IXMLDOMDocument** document) override;

  HRESULT STDMETHODCALLTYPE get_documentElement(IXMLDOMElement** element) override;
  HRESULT STDMETHODCALLTYPE createElement(BSTR tagName, IXMLDOMElement** element) override;
  HRESULT STDMETHODCALLTYPE createAttribute(BSTR name, IXMLDOMAttribute** attribute) override;
  HRESULT STDMETHODCALLTYPE createTextNode(BSTR data, IXMLDOMNode** text) override;
  HRESULT STDMETHODCALLTYPE createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) override;
  HRESULT STDMETHODCALLTYPE get_async(VARIANT_BOOL* isAsync) override;
  HRESULT STDMETHODCALLTYPE put_async(VARIANT_BOOL isAsync) override;
  HRESULT STDMETHODCALLTYPE load(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) override;
  HRESULT STDMETHODCALLTYPE loadXML(BSTR bstrXML, VARIANT_BOOL* isSuccessful) override;
  HRESULT STDMETHODCALLTYPE save(VARIANT destination) override;
  HRESULT STDMETHODCALLTYPE setProperty(BSTR name, VARIANT value) override;
  HRESULT STDMETHODCALLTYPE getProperty(BSTR name, VARIANT* value) override;

  /// Loads from a finished parse: S_OK and VARIANT_TRUE, or S_FALSE and VARIANT_FALSE with an
  /// empty document for bad markup; other failures (a failing stream) are returned as they are.
  HRESULT FinishLoad(HRESULT parsed, xmlDocPtr doc, std::shared_ptr<SharedSelections> shared,
                     VARIANT_BOOL* isSuccessful);

 private:
  explicit DOMDocument(DocHolder* holder);
  ~DOMDocument();

  std::atomic<ULONG> m_refs{1};
  DocHolder* m_holder;
  VARIANT_BOOL m_async = VARIANT_TRUE;
  std::wstring m_selectionNamespacesText;
  SelectionNamespaceList m_namespaces;
};

/// XPath 1.0 over the context node with the document's selection namespaces, in document order.
HRESULT SelectXPath(const NodeCtx& c, BSTR query, std::vector<xmlNodePtr>* nodes);
/// A union of location paths of prefixed names and "[@a = 'text']" predicates, selected by a
/// walk of the tree; false (nodes unspecified) for any other expression, left to libxml2.
bool SelectSimplePath(xmlDocPtr doc, xmlNodePtr context, const std::string& expression,
                      const SelectionNamespaceList& bindings, std::vector<xmlNodePtr>* nodes);
/// The expression with each "//x[@a = 'text']..." step written as "/descendant::x[...]", which
/// selects the same nodes and which libxml2 evaluates in one walk; other steps as they are.
std::string WithDescendantSteps(const std::string& expression);
/// "xmlns:p='uri' xmlns:q=\"uri2\"" into bindings; E_INVALIDARG when malformed.
HRESULT ParseSelectionNamespaces(const std::wstring& text, SelectionNamespaceList* out);

/// A static list of nodes.
HRESULT CreateNodeList(std::vector<ComPtr<IXMLDOMNode>>&& nodes, IXMLDOMNodeList** list);
/// The attribute map of an element (an IXMLDOMElement of ours).
HRESULT CreateNodeMap(IXMLDOMElement* element, const NodeCtx& c, IXMLDOMNamedNodeMap** map);
/// A namespace declaration seen as an attribute named xmlns or xmlns:prefix (a snapshot).
HRESULT CreateNamespaceAttribute(const xmlChar* prefix, const xmlChar* href, IXMLDOMAttribute** attribute);
/// The document's IStream: reads give its XML, writes load it.
HRESULT CreateDocumentStream(DOMDocument* document, IStream** stream);
/// Writes the document as UTF-8 XML with a declaration.
HRESULT SaveDocument(xmlDocPtr doc, ISequentialStream* stream);
HRESULT SaveDocumentToString(xmlDocPtr doc, std::string* out);

/// Attribute access shared by elements and attribute maps.
struct AttributeRef {
  xmlAttrPtr attr = nullptr;
  xmlNsPtr declaration = nullptr;
};
AttributeRef FindAttribute(xmlNodePtr element, const std::string& qualifiedName);
long AttributeCount(xmlNodePtr element);
AttributeRef AttributeAt(xmlNodePtr element, long index);
HRESULT WrapAttribute(const NodeCtx& c, const AttributeRef& ref, IXMLDOMNode** out);

// ---- document order of an element's attributes (dom_attribute_order.cpp) ----
//
// libxml2 keeps an element's namespace declarations (nsDef) apart from its attributes
// (properties), each list in document order. Where each declaration stood among the attributes
// is kept in the declaration itself: its _private holds how many of the element's attributes
// come before it. A declaration libxml2 makes by itself holds 0 and so comes first.

inline long AttributesBefore(xmlNsPtr declaration) noexcept {
  return static_cast<long>(reinterpret_cast<std::intptr_t>(declaration->_private));
}
inline void SetAttributesBefore(xmlNsPtr declaration, long count) noexcept {
  declaration->_private = reinterpret_cast<void*>(static_cast<std::intptr_t>(count));
}
/// The number of attributes of the element, declarations not counted.
long OrdinaryAttributeCount(xmlNodePtr element) noexcept;
/// Calls visit(const AttributeRef&) -> bool for each attribute and declaration of the element in
/// document order, until it returns false.
template <class Visit>
void VisitInDocumentOrder(xmlNodePtr element, Visit&& visit) {
  xmlAttrPtr attr = element->properties;
  long seen = 0;
  for (xmlNsPtr ns = element->nsDef; ns; ns = ns->next) {
    for (; attr && seen < AttributesBefore(ns); attr = attr->next, ++seen)
      if (!visit(AttributeRef{attr, nullptr})) return;
    if (!visit(AttributeRef{nullptr, ns})) return;
  }
  for (; attr; attr = attr->next)
    if (!visit(AttributeRef{attr, nullptr})) return;
}
/// To be called before an attribute leaves its element: the declarations after it move up.
void ForgetAttribute(xmlNodePtr element, xmlAttrPtr attribute) noexcept;
/// Gives every element of a copy (as libxml2's copy functions make it) the order of its original.
void CopyAttributeOrder(xmlNodePtr from, xmlNodePtr to) noexcept;

/// While alive, every element of a subtree holds its declarations as plain attributes named xmlns
/// or xmlns:p, in document order among its other attributes, so that libxml2's writer (which
/// writes declarations first, and their names unescaped) writes them where the document has them,
/// escaped as attribute values. The destructor puts the tree back as it was. Nothing else may use
/// the tree meanwhile.
class DeclarationsAsAttributes {
 public:
  explicit DeclarationsAsAttributes(xmlNodePtr top) noexcept;
  ~DeclarationsAsAttributes();
  DeclarationsAsAttributes(const DeclarationsAsAttributes&) = delete;
  DeclarationsAsAttributes& operator=(const DeclarationsAsAttributes&) = delete;
  /// False when memory ran out: some elements still hold their declarations apart.
  bool Complete() const noexcept { return m_complete; }

 private:
  bool Move(xmlNodePtr element) noexcept;
  struct Moved {
    xmlNodePtr element;
    xmlNsPtr declarations;
  };
  std::vector<Moved> m_moved;
  bool m_complete = true;
};

}  // namespace msxml
