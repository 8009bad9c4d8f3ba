#pragma once
/// MSXML 6 stand-in: the DOM (DOMDocument60) and SAX (SAXXMLReader60) interfaces the system uses.
/// Texts are wchar_t (Unicode code points). S_FALSE with a null node means "none" or "the end".
#include "com/objidl.h"
#include "oleaut/oleauto.h"

FDF_DEFINE_CLSID(DOMDocument60, 0x88d96a05, 0xf192, 0x11d4, 0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5);
FDF_DEFINE_CLSID(SAXXMLReader60, 0x88d96a0c, 0xf192, 0x11d4, 0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5);

/// Parse failures, returned by ISAXXMLReader::parse and recorded by the DOM's load and loadXML
/// (which report them as S_FALSE with VARIANT_FALSE). Markup that is not well-formed answers
/// MSXML 6's code for the kind of error:
#define XML_E_MISSINGEQUALS HR(0xC00CE501u)
#define XML_E_MISSINGQUOTE HR(0xC00CE502u)
#define XML_E_BADSTARTNAMECHAR HR(0xC00CE504u)
#define XML_E_BADCHARINSTRING HR(0xC00CE506u)
#define XML_E_BADCHARDATA HR(0xC00CE508u)
#define XML_E_MISSINGWHITESPACE HR(0xC00CE509u)
#define XML_E_EXPECTINGTAGEND HR(0xC00CE50Au)
#define XML_E_MISSINGSEMICOLON HR(0xC00CE50Du)
#define XML_E_DUPLICATEATTRIBUTE HR(0xC00CE554u)
#define XML_E_MULTIPLEROOTS HR(0xC00CE555u)
#define XML_E_MISSINGROOT HR(0xC00CE558u)
#define XML_E_UNEXPECTEDEOF HR(0xC00CE559u)
#define XML_E_UNCLOSEDPI HR(0xC00CE55Du)
#define XML_E_UNCLOSEDCOMMENT HR(0xC00CE561u)
#define XML_E_ENDTAGMISMATCH HR(0xC00CE56Du)
#define XML_E_INVALIDENCODING HR(0xC00CE56Eu)
#define XML_E_CDATAINVALID HR(0xC00CE578u)
/// A prefix used without its declaration.
#define XML_E_UNDECLAREDPREFIX HR(0xC00CE01Du)
/// Any other markup that is not well-formed (or not namespace-well-formed).
#define XML_E_NOT_WELL_FORMED HR(0xC00CE5F0u)
/// A document type declaration: DTDs are prohibited, so no entity can be declared or loaded.
#define XML_E_DTD_PROHIBITED HR(0xC00CE5F1u)
/// Elements nested deeper than the reader's bound (256 open elements).
#define XML_E_TOO_DEEP HR(0xC00CE5F2u)
/// An element with more attributes and namespace declarations than the reader's bound (10000).
#define XML_E_TOO_MANY_ATTRIBUTES HR(0xC00CE5F3u)
/// Whether hr is one of the parse failures above.
inline bool IsXmlParseFailure(HRESULT hr) { return (static_cast<unsigned>(hr) & 0xFFFFF000u) == 0xC00CE000u; }

FDF_DEFINE_IID(IXMLDOMNode, 0x2933bf80, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60);
FDF_DEFINE_IID(IXMLDOMDocument, 0x2933bf81, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60);
FDF_DEFINE_IID(IXMLDOMNodeList, 0x2933bf82, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60);
FDF_DEFINE_IID(IXMLDOMNamedNodeMap, 0x2933bf83, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60);
FDF_DEFINE_IID(IXMLDOMAttribute, 0x2933bf85, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60);
FDF_DEFINE_IID(IXMLDOMElement, 0x2933bf86, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60);
FDF_DEFINE_IID(IXMLDOMDocument2, 0x2933bf95, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60);
FDF_DEFINE_IID(ISAXXMLReader, 0xa4f96ed0, 0xf829, 0x476e, 0x81, 0xc0, 0xcd, 0xc7, 0xbd, 0x2a, 0x08, 0x02);
FDF_DEFINE_IID(ISAXContentHandler, 0x1545cdfa, 0x9e4e, 0x4497, 0xa8, 0xa4, 0x2b, 0xf7, 0xd0, 0x11, 0x2c, 0x44);
FDF_DEFINE_IID(ISAXAttributes, 0xf078abe1, 0x45d2, 0x4832, 0x91, 0xea, 0x44, 0x66, 0xce, 0x2f, 0x25, 0xc9);
FDF_DEFINE_IID(ISAXLocator, 0x9b7e472a, 0x0de4, 0x4640, 0xbf, 0xf3, 0x84, 0xd3, 0x8a, 0x05, 0x1c, 0x31);

enum DOMNodeType {
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_ENTITY_REFERENCE = 5,
  NODE_ENTITY = 6,
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
  NODE_DOCUMENT_TYPE = 10,
  NODE_DOCUMENT_FRAGMENT = 11,
  NODE_NOTATION = 12,
};

struct IXMLDOMNode;
struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;
struct IXMLDOMDocument;
struct IXMLDOMElement;
struct IXMLDOMAttribute;

struct IXMLDOMNode : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_nodeName(BSTR* name) = 0;
  /// Attribute, text, comment and PI nodes: VT_BSTR; element and document nodes: VT_NULL.
  virtual HRESULT STDMETHODCALLTYPE get_nodeValue(VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_nodeValue(VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_nodeType(DOMNodeType* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_parentNode(IXMLDOMNode** parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_childNodes(IXMLDOMNodeList** childList) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_firstChild(IXMLDOMNode** firstChild) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_lastChild(IXMLDOMNode** lastChild) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_previousSibling(IXMLDOMNode** previousSibling) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_nextSibling(IXMLDOMNode** nextSibling) = 0;
  /// Elements only (S_FALSE and null otherwise); namespace declarations are listed as attributes.
  virtual HRESULT STDMETHODCALLTYPE get_attributes(IXMLDOMNamedNodeMap** attributeMap) = 0;
  virtual HRESULT STDMETHODCALLTYPE insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild) = 0;
  virtual HRESULT STDMETHODCALLTYPE replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild,
                                                 IXMLDOMNode** outOldChild) = 0;
  virtual HRESULT STDMETHODCALLTYPE removeChild(IXMLDOMNode* childNode, IXMLDOMNode** oldChild) = 0;
  virtual HRESULT STDMETHODCALLTYPE appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) = 0;
  virtual HRESULT STDMETHODCALLTYPE hasChildNodes(VARIANT_BOOL* hasChild) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ownerDocument(IXMLDOMDocument** XMLDOMDocument) = 0;
  /// Deep when deep is VARIANT_TRUE; the clone has no parent.
  virtual HRESULT STDMETHODCALLTYPE cloneNode(VARIANT_BOOL deep, IXMLDOMNode** cloneRoot) = 0;
  /// Concatenated text of the node and its descendants.
  virtual HRESULT STDMETHODCALLTYPE get_text(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_text(BSTR text) = 0;
  /// The element's text as VT_BSTR (no schema types here).
  virtual HRESULT STDMETHODCALLTYPE get_nodeTypedValue(VARIANT* typedValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_xml(BSTR* xmlString) = 0;
  /// XPath 1.0 with the document's "SelectionNamespaces"; the node is the context.
  virtual HRESULT STDMETHODCALLTYPE selectNodes(BSTR queryString, IXMLDOMNodeList** resultList) = 0;
  virtual HRESULT STDMETHODCALLTYPE selectSingleNode(BSTR queryString, IXMLDOMNode** resultNode) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_namespaceURI(BSTR* namespaceURI) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_prefix(BSTR* prefixString) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_baseName(BSTR* nameString) = 0;

 protected:
  ~IXMLDOMNode() = default;
};
FDF_INTERFACE_ID(IXMLDOMNode);

struct IXMLDOMNodeList : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_item(long index, IXMLDOMNode** listItem) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_length(long* listLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** nextItem) = 0;
  virtual HRESULT STDMETHODCALLTYPE reset() = 0;

 protected:
  ~IXMLDOMNodeList() = default;
};
FDF_INTERFACE_ID(IXMLDOMNodeList);

struct IXMLDOMNamedNodeMap : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE getNamedItem(BSTR name, IXMLDOMNode** namedItem) = 0;
  virtual HRESULT STDMETHODCALLTYPE setNamedItem(IXMLDOMNode* newItem, IXMLDOMNode** nameItem) = 0;
  virtual HRESULT STDMETHODCALLTYPE removeNamedItem(BSTR name, IXMLDOMNode** namedItem) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_item(long index, IXMLDOMNode** listItem) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_length(long* listLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** nextItem) = 0;
  virtual HRESULT STDMETHODCALLTYPE reset() = 0;

 protected:
  ~IXMLDOMNamedNodeMap() = default;
};
FDF_INTERFACE_ID(IXMLDOMNamedNodeMap);

struct IXMLDOMAttribute : IXMLDOMNode {
  virtual HRESULT STDMETHODCALLTYPE get_name(BSTR* attributeName) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_value(VARIANT* attributeValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_value(VARIANT attributeValue) = 0;

 protected:
  ~IXMLDOMAttribute() = default;
};
FDF_INTERFACE_ID(IXMLDOMAttribute);

struct IXMLDOMElement : IXMLDOMNode {
  virtual HRESULT STDMETHODCALLTYPE get_tagName(BSTR* tagName) = 0;
  /// VT_BSTR, or VT_NULL and S_FALSE when absent.
  virtual HRESULT STDMETHODCALLTYPE getAttribute(BSTR name, VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE setAttribute(BSTR name, VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE removeAttribute(BSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE getAttributeNode(BSTR name, IXMLDOMAttribute** attributeNode) = 0;
  /// Adds the attribute (replacing one of the same name); outAttribute gets the replaced one.
  virtual HRESULT STDMETHODCALLTYPE setAttributeNode(IXMLDOMAttribute* DOMAttribute,
                                                     IXMLDOMAttribute** attributeNode) = 0;

 protected:
  ~IXMLDOMElement() = default;
};
FDF_INTERFACE_ID(IXMLDOMElement);

struct IXMLDOMDocument : IXMLDOMNode {
  virtual HRESULT STDMETHODCALLTYPE get_documentElement(IXMLDOMElement** DOMElement) = 0;
  virtual HRESULT STDMETHODCALLTYPE createElement(BSTR tagName, IXMLDOMElement** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE createAttribute(BSTR name, IXMLDOMAttribute** attribute) = 0;
  virtual HRESULT STDMETHODCALLTYPE createTextNode(BSTR data, IXMLDOMNode** text) = 0;
  /// type: VT_I4 NODE_ELEMENT or NODE_ATTRIBUTE; namespaceURI may be null or empty.
  virtual HRESULT STDMETHODCALLTYPE createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_async(VARIANT_BOOL* isAsync) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_async(VARIANT_BOOL isAsync) = 0;
  /// xmlSource: VT_UNKNOWN holding an IStream or ISequentialStream. *isSuccessful is
  /// VARIANT_TRUE when it parsed; S_FALSE and VARIANT_FALSE when the markup is bad.
  virtual HRESULT STDMETHODCALLTYPE load(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) = 0;
  virtual HRESULT STDMETHODCALLTYPE loadXML(BSTR bstrXML, VARIANT_BOOL* isSuccessful) = 0;
  /// destination: VT_UNKNOWN holding an IStream (or ISequentialStream) that receives UTF-8 XML.
  virtual HRESULT STDMETHODCALLTYPE save(VARIANT destination) = 0;

 protected:
  ~IXMLDOMDocument() = default;
};
FDF_INTERFACE_ID(IXMLDOMDocument);

/// QueryInterface(IID_IStream) gives a new stream over the document: reads return its XML as
/// saved at the first read; bytes written are parsed as they arrive and replace the document as
/// soon as they hold a complete document element, or at Commit (which reports bad markup with an
/// XML_E_* code). Nodes stay valid while referenced, also once removed or after a reload.
struct IXMLDOMDocument2 : IXMLDOMDocument {
  /// "SelectionLanguage" ("XPath") and "SelectionNamespaces" ("xmlns:p='uri' xmlns:q='uri2'").
  virtual HRESULT STDMETHODCALLTYPE setProperty(BSTR name, VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE getProperty(BSTR name, VARIANT* value) = 0;

 protected:
  ~IXMLDOMDocument2() = default;
};
FDF_INTERFACE_ID(IXMLDOMDocument2);

struct ISAXLocator : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE getColumnNumber(int* pnColumn) = 0;
  virtual HRESULT STDMETHODCALLTYPE getLineNumber(int* pnLine) = 0;
  virtual HRESULT STDMETHODCALLTYPE getPublicId(const wchar_t** ppwchPublicId) = 0;
  virtual HRESULT STDMETHODCALLTYPE getSystemId(const wchar_t** ppwchSystemId) = 0;

 protected:
  ~ISAXLocator() = default;
};
FDF_INTERFACE_ID(ISAXLocator);

/// Attributes of one element, by index in document order, values fully decoded. Pointers stay
/// valid until the handler method that received the attributes returns.
struct ISAXAttributes : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE getLength(int* pnLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE getURI(int nIndex, const wchar_t** ppwchUri, int* pcchUri) = 0;
  virtual HRESULT STDMETHODCALLTYPE getLocalName(int nIndex, const wchar_t** ppwchLocalName, int* pcchLocalName) = 0;
  virtual HRESULT STDMETHODCALLTYPE getQName(int nIndex, const wchar_t** ppwchQName, int* pcchQName) = 0;
  virtual HRESULT STDMETHODCALLTYPE getName(int nIndex, const wchar_t** ppwchUri, int* pcchUri,
                                            const wchar_t** ppwchLocalName, int* pcchLocalName,
                                            const wchar_t** ppwchQName, int* pcchQName) = 0;
  virtual HRESULT STDMETHODCALLTYPE getIndexFromName(const wchar_t* pwchUri, int cchUri, const wchar_t* pwchLocalName,
                                                     int cchLocalName, int* pnIndex) = 0;
  virtual HRESULT STDMETHODCALLTYPE getIndexFromQName(const wchar_t* pwchQName, int cchQName, int* pnIndex) = 0;
  virtual HRESULT STDMETHODCALLTYPE getValue(int nIndex, const wchar_t** ppwchValue, int* pcchValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE getValueFromName(const wchar_t* pwchUri, int cchUri, const wchar_t* pwchLocalName,
                                                     int cchLocalName, const wchar_t** ppwchValue, int* pcchValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE getValueFromQName(const wchar_t* pwchQName, int cchQName,
                                                      const wchar_t** ppwchValue, int* pcchValue) = 0;

 protected:
  ~ISAXAttributes() = default;
};
FDF_INTERFACE_ID(ISAXAttributes);

struct ISAXContentHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator* pLocator) = 0;
  virtual HRESULT STDMETHODCALLTYPE startDocument() = 0;
  virtual HRESULT STDMETHODCALLTYPE endDocument() = 0;
  virtual HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t* pwchPrefix, int cchPrefix,
                                                       const wchar_t* pwchUri, int cchUri) = 0;
  virtual HRESULT STDMETHODCALLTYPE endPrefixMapping(const wchar_t* pwchPrefix, int cchPrefix) = 0;
  virtual HRESULT STDMETHODCALLTYPE startElement(const wchar_t* pwchNamespaceUri, int cchNamespaceUri,
                                                 const wchar_t* pwchLocalName, int cchLocalName,
                                                 const wchar_t* pwchQName, int cchQName,
                                                 ISAXAttributes* pAttributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE endElement(const wchar_t* pwchNamespaceUri, int cchNamespaceUri,
                                               const wchar_t* pwchLocalName, int cchLocalName,
                                               const wchar_t* pwchQName, int cchQName) = 0;
  virtual HRESULT STDMETHODCALLTYPE characters(const wchar_t* pwchChars, int cchChars) = 0;
  virtual HRESULT STDMETHODCALLTYPE ignorableWhitespace(const wchar_t* pwchChars, int cchChars) = 0;
  virtual HRESULT STDMETHODCALLTYPE processingInstruction(const wchar_t* pwchTarget, int cchTarget,
                                                          const wchar_t* pwchData, int cchData) = 0;
  virtual HRESULT STDMETHODCALLTYPE skippedEntity(const wchar_t* pwchName, int cchName) = 0;

 protected:
  ~ISAXContentHandler() = default;
};
FDF_INTERFACE_ID(ISAXContentHandler);

struct ISAXXMLReader : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE getFeature(const wchar_t* pwchName, VARIANT_BOOL* pvfValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE putFeature(const wchar_t* pwchName, VARIANT_BOOL vfValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE getProperty(const wchar_t* pwchName, VARIANT* pvarValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE putProperty(const wchar_t* pwchName, VARIANT varValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE getContentHandler(ISAXContentHandler** ppContentHandler) = 0;
  virtual HRESULT STDMETHODCALLTYPE putContentHandler(ISAXContentHandler* pContentHandler) = 0;
  /// varInput: VT_UNKNOWN holding an ISequentialStream (or IStream), or VT_BSTR with the text.
  /// The input is pulled in 64 KiB chunks; memory does not grow with the document's size.
  /// Fails on markup that is not well-formed (XML_E_*) and with a handler method's failure
  /// (that code). A handler method that throws stops the parse too: once the parser has been
  /// cleaned up, parse rethrows that exception to its caller.
  virtual HRESULT STDMETHODCALLTYPE parse(VARIANT varInput) = 0;

 protected:
  ~ISAXXMLReader() = default;
};
FDF_INTERFACE_ID(ISAXXMLReader);
