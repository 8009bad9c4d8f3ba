// XPath 1.0 selection (libxml2's xpath) with the document's "SelectionNamespaces" bindings.
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "dom_private.h"

namespace msxml {

HRESULT ParseSelectionNamespaces(const std::wstring& wide, SelectionNamespaceList* out) {
  out->clear();
  const std::string text = ToUtf8(wide.data(), wide.size());
  std::size_t i = 0;
  const auto skipSpace = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  };
  skipSpace();
  while (i < text.size()) {
    if (text.compare(i, 5, "xmlns") != 0) return E_INVALIDARG;
    i += 5;
    std::string prefix;
    if (i < text.size() && text[i] == ':') {
      const std::size_t start = ++i;
      while (i < text.size() && text[i] != '=' && text[i] != ' ' && text[i] != '\t') ++i;
      prefix = text.substr(start, i - start);
      if (prefix.empty()) return E_INVALIDARG;
    }
    skipSpace();
    if (i >= text.size() || text[i] != '=') return E_INVALIDARG;
    ++i;
    skipSpace();
    if (i >= text.size() || (text[i] != '\'' && text[i] != '"')) return E_INVALIDARG;
    const char quote = text[i++];
    const std::size_t end = text.find(quote, i);
    if (end == std::string::npos) return E_INVALIDARG;
    std::string uri = text.substr(i, end - i);
    i = end + 1;
    // A default namespace has no meaning in XPath 1.0 names; it is accepted and not bound.
    if (!prefix.empty()) out->emplace_back(std::move(prefix), std::move(uri));
    if (i < text.size() && !(text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
      return E_INVALIDARG;
    skipSpace();
  }
  return S_OK;
}

namespace {
struct XPathContextDeleter {
  void operator()(xmlXPathContextPtr p) const noexcept { xmlXPathFreeContext(p); }
};
struct XPathObjectDeleter {
  void operator()(xmlXPathObjectPtr p) const noexcept { xmlXPathFreeObject(p); }
};
struct XPathCompExprDeleter {
  void operator()(xmlXPathCompExprPtr p) const noexcept { xmlXPathFreeCompExpr(p); }
};

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// Past a name test "NCName", "NCName:NCName" or "*" at i; npos when there is none.
std::size_t SkipNameTest(const std::string& s, std::size_t i) {
  if (i < s.size() && s[i] == '*') return i + 1;
  const std::size_t start = i;
  while (i < s.size() && IsNameChar(s[i])) ++i;
  if (i == start || (s[start] >= '0' && s[start] <= '9') || s[start] == '-' || s[start] == '.') return std::string::npos;
  if (i + 1 < s.size() && s[i] == ':' && s[i + 1] != ':') {
    const std::size_t local = ++i;
    if (i < s.size() && s[i] == '*') return i + 1;
    while (i < s.size() && IsNameChar(s[i])) ++i;
    if (i == local) return std::string::npos;
  }
  return i;
}

std::size_t SkipSpace(const std::string& s, std::size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  return i;
}

// Past a predicate "[@name = 'literal']" at i; npos for any other predicate.
std::size_t SkipAttributeEqualsPredicate(const std::string& s, std::size_t i) {
  if (i >= s.size() || s[i] != '[') return std::string::npos;
  i = SkipSpace(s, i + 1);
  if (i >= s.size() || s[i] != '@') return std::string::npos;
  i = SkipNameTest(s, i + 1);
  if (i == std::string::npos || s[i - 1] == '*') return std::string::npos;
  i = SkipSpace(s, i);
  if (i >= s.size() || s[i] != '=') return std::string::npos;
  i = SkipSpace(s, i + 1);
  if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) return std::string::npos;
  const std::size_t close = s.find(s[i], i + 1);
  if (close == std::string::npos) return std::string::npos;
  i = SkipSpace(s, close + 1);
  return i < s.size() && s[i] == ']' ? i + 1 : std::string::npos;
}

}  // namespace

// libxml2 evaluates "//x[p]" as it is written, descendant-or-self::node()/child::x[p]: every
// node of the tree into one set, then the children of each. Where every predicate of the step
// only compares an attribute with a text, which does not depend on the position, that selects
// exactly what descendant::x[p] does, which libxml2 walks once; print ticket queries are all
// of that form. Any other "//" is left as it is.
std::string WithDescendantSteps(const std::string& expression) {
  std::string out;
  out.reserve(expression.size() + 32);
  const std::string& s = expression;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"' || c == '\'') {
      const std::size_t close = s.find(c, i + 1);
      const std::size_t end = close == std::string::npos ? s.size() : close + 1;
      out.append(s, i, end - i);
      i = end;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      std::size_t at = SkipNameTest(s, i + 2);
      bool rewrite = false;
      if (at != std::string::npos) {
        std::size_t next = SkipSpace(s, at);
        if (next >= s.size() || s[next] != '(') {  // not a node type test or a function
          for (std::size_t p; (p = SkipAttributeEqualsPredicate(s, SkipSpace(s, at))) != std::string::npos;) {
            at = p;
            rewrite = true;
          }
          // A further predicate of another form (a position, say) keeps the step as written.
          if (rewrite && SkipSpace(s, at) < s.size() && s[SkipSpace(s, at)] == '[') rewrite = false;
        }
      }
      out += rewrite ? "/descendant::" : "//";
      i += 2;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

namespace {

// A new XPath context fills two hash tables (every XPath function, the namespaces), which
// costs more than evaluating a ticket query; so each thread keeps one context, with the
// namespace bindings it last had (a ticket's queries all use the same), bound afresh to the
// node of each selection, and the compiled form of the expressions it has evaluated
// (prefixes are resolved when an expression is evaluated, so the compiled form does not
// depend on the bindings).
class ThreadXPath {
 public:
  xmlXPathContextPtr Context() {
    if (!m_context) {
      m_context.reset(xmlXPathNewContext(nullptr));
      // Node sets and values of one evaluation are reused by the next instead of freed and
      // allocated again (libxml2's default limits).
      if (m_context) xmlXPathContextSetCache(m_context.get(), 1, -1, 0);
    }
    return m_context.get();
  }
  /// Registers the bindings unless they are those registered already; false when out of memory.
  bool Bind(const SelectionNamespaceList& bindings) {
    xmlXPathContextPtr context = m_context.get();
    if (m_bound && *m_bound == bindings) return true;
    m_bound.reset();
    xmlXPathRegisteredNsCleanup(context);
    for (const auto& [prefix, uri] : bindings) {
      if (xmlXPathRegisterNs(context, reinterpret_cast<const xmlChar*>(prefix.c_str()),
                             reinterpret_cast<const xmlChar*>(uri.c_str())) != 0) {
        xmlXPathRegisteredNsCleanup(context);
        return false;
      }
    }
    m_bound = bindings;
    return true;
  }
  xmlXPathCompExprPtr Compiled(const std::string& expression, xmlXPathContextPtr context) {
    auto found = m_compiled.find(expression);
    if (found != m_compiled.end()) return found->second.get();
    std::unique_ptr<xmlXPathCompExpr, XPathCompExprDeleter> compiled(
        xmlXPathCtxtCompile(context, reinterpret_cast<const xmlChar*>(WithDescendantSteps(expression).c_str())));
    if (!compiled) return nullptr;
    if (m_compiled.size() >= kMaxCompiled) m_compiled.clear();
    return m_compiled.emplace(expression, std::move(compiled)).first->second.get();
  }

 private:
  static constexpr std::size_t kMaxCompiled = 256;
  std::unique_ptr<xmlXPathContext, XPathContextDeleter> m_context;
  std::optional<SelectionNamespaceList> m_bound;
  std::unordered_map<std::string, std::unique_ptr<xmlXPathCompExpr, XPathCompExprDeleter>> m_compiled;
};

thread_local ThreadXPath t_xpath;
}  // namespace

HRESULT SelectXPath(const NodeCtx& c, BSTR query, std::vector<xmlNodePtr>* nodes) {
  nodes->clear();
  // From the document node the answer depends on nothing but the tree, the query and the
  // bindings, so it is kept until the tree changes.
  const SelectionNamespaceList& bindings = c.owner->SelectionNamespaces();
  const bool fromDocument = c.node == reinterpret_cast<xmlNodePtr>(c.holder->Doc());
  if (fromDocument) {
    if (const std::vector<xmlNodePtr>* kept = c.holder->Selections().Find(query, bindings)) {
      try {
        *nodes = *kept;
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
      return S_OK;
    }
  }
  // A tree made from a kept parse, still as it was made, answers as any other such tree did.
  if (c.holder->FindShared(query, bindings, c.node, nodes)) {
    if (fromDocument) c.holder->Selections().Keep(query, bindings, *nodes);
    return S_OK;
  }
  const std::string expression = BstrToUtf8(query);
  if (expression.empty()) return E_INVALIDARG;
  try {
    if (SelectSimplePath(c.holder->Doc(), c.node, expression, bindings, nodes)) {
      if (fromDocument) c.holder->Selections().Keep(query, bindings, *nodes);
      c.holder->KeepShared(query, bindings, c.node, *nodes);
      return S_OK;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  nodes->clear();
  xmlXPathContextPtr context = t_xpath.Context();
  if (!context) return E_OUTOFMEMORY;
  context->doc = c.holder->Doc();
  context->node = c.node;
  context->contextSize = -1;
  context->proximityPosition = -1;
  context->error = IgnoreStructuredError;
  // Off the document whatever way this selection ends: the context outlives it. (The
  // namespace bindings are copies and may stay.)
  struct Unbind {
    xmlXPathContextPtr context;
    ~Unbind() {
      context->doc = nullptr;
      context->node = nullptr;
    }
  } unbind{context};
  xmlXPathCompExprPtr compiled;
  try {
    if (!t_xpath.Bind(c.owner->SelectionNamespaces())) return E_OUTOFMEMORY;
    compiled = t_xpath.Compiled(expression, context);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (!compiled) return E_FAIL;  // not an expression
  std::unique_ptr<xmlXPathObject, XPathObjectDeleter> result(xmlXPathCompiledEval(compiled, context));
  if (!result) return E_FAIL;                       // an unbound prefix, or a failed evaluation
  if (result->type != XPATH_NODESET) return E_FAIL;  // the expression gives no nodes
  if (xmlNodeSetPtr set = result->nodesetval) {
    xmlXPathNodeSetSort(set);
    try {
      for (int i = 0; i < set->nodeNr; ++i)
        if (set->nodeTab[i]->type != XML_NAMESPACE_DECL) nodes->push_back(set->nodeTab[i]);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  if (fromDocument) c.holder->Selections().Keep(query, bindings, *nodes);
  c.holder->KeepShared(query, bindings, c.node, *nodes);
  return S_OK;
}

}  // namespace msxml
