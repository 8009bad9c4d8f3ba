// Where an element's namespace declarations stand among its attributes: learnt from the start
// tag when the tree is built, kept through edits and copies, and written by the save.
#include <new>
#include <string>

#include "dom_private.h"

namespace msxml {

namespace {

bool IsXmlSpace(xmlChar c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/// One declaration of a start tag: its prefix (empty with isDefault for xmlns) and how many
/// attributes came before it.
struct TagDeclaration {
  const xmlChar* prefix;
  std::size_t prefixLength;
  bool isDefault;
  long attributesBefore;
};

bool Declares(const TagDeclaration& d, xmlNsPtr ns) noexcept {
  if (!ns->prefix) return d.isDefault;
  return !d.isDefault && xmlStrlen(ns->prefix) == static_cast<int>(d.prefixLength) &&
         std::memcmp(ns->prefix, d.prefix, d.prefixLength) == 0;
}

/// Reads the names of a start tag that libxml2 has parsed as well-formed, from just after its
/// "<" to its end, and calls found(declaration) for each declaration. False when the text is not
/// such a tag after all; then nothing is to be trusted.
template <class Found>
bool ReadStartTag(const xmlChar* p, const xmlChar* end, Found&& found) {
  while (p < end && !IsXmlSpace(*p) && *p != '/' && *p != '>') ++p;  // the element's name
  long attributes = 0;
  for (;;) {
    while (p < end && IsXmlSpace(*p)) ++p;
    if (p >= end || *p == '/' || *p == '>') return true;
    const xmlChar* name = p;
    while (p < end && !IsXmlSpace(*p) && *p != '=') ++p;
    const std::size_t nameLength = static_cast<std::size_t>(p - name);
    while (p < end && IsXmlSpace(*p)) ++p;
    if (p >= end || *p != '=') return false;
    ++p;
    while (p < end && IsXmlSpace(*p)) ++p;
    if (p >= end || (*p != '"' && *p != '\'')) return false;
    const xmlChar quote = *p++;
    while (p < end && *p != quote) ++p;  // a value holds no quote of its own kind, and no "<"
    if (p >= end) return false;
    ++p;
    if (nameLength == 5 && std::memcmp(name, "xmlns", 5) == 0) {
      found(TagDeclaration{name, 0, true, attributes});
    } else if (nameLength > 6 && std::memcmp(name, "xmlns:", 6) == 0) {
      found(TagDeclaration{name + 6, nameLength - 6, false, attributes});
    } else {
      ++attributes;
    }
  }
}

void DecodeNamespaceNames(xmlNodePtr element) noexcept {
  for (xmlNsPtr ns = element->nsDef; ns; ns = ns->next) {
    if (!ns->href || !xmlStrstr(ns->href, BAD_CAST "&#38;")) continue;
    // Each "&" of libxml2's form begins "&#38;", so dropping the rest of each gives the name.
    xmlChar* decoded = xmlStrdup(ns->href);
    if (!decoded) continue;
    xmlChar* out = decoded;
    for (const xmlChar* in = ns->href; *in;) {
      *out++ = *in;
      in += (*in == '&' && xmlStrncmp(in, BAD_CAST "&#38;", 5) == 0) ? 5 : 1;
    }
    *out = 0;
    xmlFree(const_cast<xmlChar*>(ns->href));
    ns->href = decoded;
  }
}

void RecordDeclarationOrder(xmlParserCtxtPtr ctxt, xmlNodePtr element) noexcept {
  const xmlParserInputPtr input = ctxt->input;
  if (!input || !input->base || !input->cur) return;
  // The parser stands at the end of the tag; no "<" can stand inside a start tag.
  const xmlChar* const end = input->cur;
  const xmlChar* start = end;
  while (start > input->base && start[-1] != '<') --start;
  if (start == input->base) return;

  constexpr int kMost = 64;  // more declarations on one element keep libxml2's order
  TagDeclaration declarations[kMost];
  int count = 0;
  const bool read = ReadStartTag(start, end, [&](const TagDeclaration& d) {
    if (count < kMost) declarations[count] = d;
    ++count;
  });
  if (!read || count > kMost) return;
  for (xmlNsPtr ns = element->nsDef; ns; ns = ns->next) {
    for (int i = 0; i < count; ++i) {
      if (Declares(declarations[i], ns)) {
        SetAttributesBefore(ns, declarations[i].attributesBefore);
        break;
      }
    }
  }
}

// Marks the attributes that stand in for declarations during a save.
char g_standInMark;

/// A plain attribute named after the declaration, holding its namespace name; null when out of
/// memory.
xmlAttrPtr StandInFor(xmlNodePtr element, xmlNsPtr declaration) noexcept {
  try {
    std::string name = "xmlns";
    if (declaration->prefix) {
      name += ':';
      name += reinterpret_cast<const char*>(declaration->prefix);
    }
    const std::string value = declaration->href ? reinterpret_cast<const char*>(declaration->href) : "";
    xmlAttrPtr attr = xmlNewDocProp(element->doc, BAD_CAST name.c_str(), nullptr);
    if (!attr) return nullptr;
    attr->parent = element;
    attr->_private = &g_standInMark;
    SetAttributeValue(attr, value);
    if (!attr->children) {
      xmlFreeProp(attr);
      return nullptr;
    }
    return attr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

/// Rebuilds an element's attribute chain one attribute at a time.
class AttributeChain {
 public:
  void Append(xmlAttrPtr attr) noexcept {
    attr->prev = m_last;
    attr->next = nullptr;
    if (m_last)
      m_last->next = attr;
    else
      m_first = attr;
    m_last = attr;
  }
  xmlAttrPtr First() const noexcept { return m_first; }

 private:
  xmlAttrPtr m_first = nullptr;
  xmlAttrPtr m_last = nullptr;
};

}  // namespace

void FinishParsedElement(xmlParserCtxtPtr ctxt, xmlNodePtr element) noexcept {
  DecodeNamespaceNames(element);
  RecordDeclarationOrder(ctxt, element);
}

long OrdinaryAttributeCount(xmlNodePtr element) noexcept {
  long n = 0;
  for (xmlAttrPtr a = element->properties; a; a = a->next) ++n;
  return n;
}

void ForgetAttribute(xmlNodePtr element, xmlAttrPtr attribute) noexcept {
  long index = 0;
  for (xmlAttrPtr a = element->properties; a && a != attribute; a = a->next) ++index;
  for (xmlNsPtr ns = element->nsDef; ns; ns = ns->next)
    if (AttributesBefore(ns) > index) SetAttributesBefore(ns, AttributesBefore(ns) - 1);
}

void CopyAttributeOrder(xmlNodePtr from, xmlNodePtr to) noexcept {
  // The two trees are walked side by side for as long as their shapes agree.
  xmlNodePtr a = from;
  xmlNodePtr b = to;
  while (a && b) {
    if (a->type == XML_ELEMENT_NODE && b->type == XML_ELEMENT_NODE) {
      xmlNsPtr copy = b->nsDef;
      for (xmlNsPtr ns = a->nsDef; ns && copy; ns = ns->next, copy = copy->next)
        SetAttributesBefore(copy, AttributesBefore(ns));
    }
    if (a->type != XML_ATTRIBUTE_NODE && a->type != XML_ENTITY_REF_NODE && a->children && b->children) {
      a = a->children;
      b = b->children;
      continue;
    }
    while (a != from && (!a->next || !b->next)) {
      a = a->parent;
      b = b->parent;
    }
    if (a == from) return;
    a = a->next;
    b = b->next;
  }
}

DeclarationsAsAttributes::DeclarationsAsAttributes(xmlNodePtr top) noexcept {
  for (xmlNodePtr n = top; n; n = NextInSubtree(n, top)) {
    if (n->type != XML_ELEMENT_NODE || !n->nsDef) continue;
    if (!Move(n)) {
      m_complete = false;
      return;
    }
  }
}

bool DeclarationsAsAttributes::Move(xmlNodePtr element) noexcept {
  // The stand-ins first, chained through next in the order of the declarations, so that a lack
  // of memory leaves the element untouched.
  xmlAttrPtr standIns = nullptr;
  xmlAttrPtr lastStandIn = nullptr;
  for (xmlNsPtr ns = element->nsDef; ns; ns = ns->next) {
    xmlAttrPtr standIn = StandInFor(element, ns);
    if (!standIn) {
      for (xmlAttrPtr s = standIns; s;) {
        xmlAttrPtr next = s->next;
        xmlFreeProp(s);
        s = next;
      }
      return false;
    }
    if (lastStandIn)
      lastStandIn->next = standIn;
    else
      standIns = standIn;
    lastStandIn = standIn;
  }
  try {
    m_moved.push_back({element, element->nsDef});
  } catch (const std::bad_alloc&) {
    for (xmlAttrPtr s = standIns; s;) {
      xmlAttrPtr next = s->next;
      xmlFreeProp(s);
      s = next;
    }
    return false;
  }

  AttributeChain chain;
  xmlAttrPtr attr = element->properties;
  long seen = 0;
  xmlAttrPtr standIn = standIns;
  for (xmlNsPtr ns = element->nsDef; ns; ns = ns->next) {
    for (; attr && seen < AttributesBefore(ns); ++seen) {
      xmlAttrPtr next = attr->next;
      chain.Append(attr);
      attr = next;
    }
    xmlAttrPtr nextStandIn = standIn->next;
    chain.Append(standIn);
    standIn = nextStandIn;
  }
  while (attr) {
    xmlAttrPtr next = attr->next;
    chain.Append(attr);
    attr = next;
  }
  element->properties = chain.First();
  element->nsDef = nullptr;
  return true;
}

DeclarationsAsAttributes::~DeclarationsAsAttributes() {
  for (const Moved& moved : m_moved) {
    AttributeChain chain;
    for (xmlAttrPtr attr = moved.element->properties; attr;) {
      xmlAttrPtr next = attr->next;
      if (attr->_private == &g_standInMark) {
        attr->next = attr->prev = nullptr;
        attr->parent = nullptr;
        xmlFreeProp(attr);
      } else {
        chain.Append(attr);
      }
      attr = next;
    }
    moved.element->properties = chain.First();
    moved.element->nsDef = moved.declarations;
  }
}

}  // namespace msxml
