// XPath 1.0 selection (libxml2's xpath) with the document's "SelectionNamespaces" bindings.
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>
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

// A new XPath context fills two hash tables (every XPath function, the namespaces), which
// costs more than evaluating a ticket query; so each thread keeps one context, bound afresh
// for each selection, and the compiled form of the expressions it has evaluated (prefixes
// are resolved when an expression is evaluated, so the compiled form does not depend on
// the bindings).
class ThreadXPath {
 public:
  xmlXPathContextPtr Context() {
    if (!m_context) m_context.reset(xmlXPathNewContext(nullptr));
    return m_context.get();
  }
  xmlXPathCompExprPtr Compiled(const std::string& expression, xmlXPathContextPtr context) {
    auto found = m_compiled.find(expression);
    if (found != m_compiled.end()) return found->second.get();
    std::unique_ptr<xmlXPathCompExpr, XPathCompExprDeleter> compiled(
        xmlXPathCtxtCompile(context, reinterpret_cast<const xmlChar*>(expression.c_str())));
    if (!compiled) return nullptr;
    if (m_compiled.size() >= kMaxCompiled) m_compiled.clear();
    return m_compiled.emplace(expression, std::move(compiled)).first->second.get();
  }

 private:
  static constexpr std::size_t kMaxCompiled = 256;
  std::unique_ptr<xmlXPathContext, XPathContextDeleter> m_context;
  std::unordered_map<std::string, std::unique_ptr<xmlXPathCompExpr, XPathCompExprDeleter>> m_compiled;
};

thread_local ThreadXPath t_xpath;
}  // namespace

HRESULT SelectXPath(const NodeCtx& c, BSTR query, std::vector<xmlNodePtr>* nodes) {
  nodes->clear();
  const std::string expression = BstrToUtf8(query);
  if (expression.empty()) return E_INVALIDARG;
  xmlXPathContextPtr context = t_xpath.Context();
  if (!context) return E_OUTOFMEMORY;
  context->doc = c.holder->Doc();
  context->node = c.node;
  context->contextSize = -1;
  context->proximityPosition = -1;
  context->error = IgnoreStructuredError;
  xmlXPathRegisteredNsCleanup(context);
  // Unbound whatever way this selection ends: the context outlives the document.
  struct Unbind {
    xmlXPathContextPtr context;
    ~Unbind() {
      xmlXPathRegisteredNsCleanup(context);
      context->doc = nullptr;
      context->node = nullptr;
    }
  } unbind{context};
  for (const auto& [prefix, uri] : c.owner->SelectionNamespaces()) {
    if (xmlXPathRegisterNs(context, reinterpret_cast<const xmlChar*>(prefix.c_str()),
                           reinterpret_cast<const xmlChar*>(uri.c_str())) != 0)
      return E_OUTOFMEMORY;
  }
  xmlXPathCompExprPtr compiled;
  try {
    compiled = t_xpath.Compiled(expression, context);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (!compiled) return E_FAIL;  // not an expression
  std::unique_ptr<xmlXPathObject, XPathObjectDeleter> result(xmlXPathCompiledEval(compiled, context));
  if (!result) return E_FAIL;                       // an unbound prefix, or a failed evaluation
  if (result->type != XPATH_NODESET) return E_FAIL;  // the expression gives no nodes
  xmlNodeSetPtr set = result->nodesetval;
  if (!set) return S_OK;
  xmlXPathNodeSetSort(set);
  try {
    for (int i = 0; i < set->nodeNr; ++i)
      if (set->nodeTab[i]->type != XML_NAMESPACE_DECL) nodes->push_back(set->nodeTab[i]);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace msxml
