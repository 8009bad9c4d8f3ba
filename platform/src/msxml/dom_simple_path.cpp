// Location paths of the plain shape print ticket queries have, evaluated over the tree
// directly: "//p:Feature[@name = 'psk:X']/p:Option | ...". libxml2's evaluator spends far
// more on its node sets and its generic steps than such a query needs.
#include <cstring>
#include <string_view>

#include "dom_private.h"

namespace msxml {
namespace {

struct Predicate {
  std::string_view attribute;  // an attribute of no namespace
  std::string_view text;
};

struct Step {
  bool descendant = false;  // "//" before it, else "/"
  const std::string* uri = nullptr;
  std::string_view local;
  std::size_t firstPredicate = 0;
  std::size_t predicateCount = 0;
};

struct Branch {
  bool absolute = false;
  std::size_t firstStep = 0;
  std::size_t stepCount = 0;
};

// One flat store of the parsed expression, kept by each thread so that a selection allocates
// nothing once the store has grown to the queries' size.
struct Path {
  std::vector<Branch> branches;
  std::vector<Step> steps;
  std::vector<Predicate> predicates;
  void Clear() {
    branches.clear();
    steps.clear();
    predicates.clear();
  }
};

thread_local Path t_path;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

class Parser {
 public:
  Parser(std::string_view text, const SelectionNamespaceList& bindings) : m_s(text), m_bindings(bindings) {}

  /// False for anything not of the plain shape (it is then left to libxml2).
  bool Parse(Path* path) {
    path->Clear();
    for (;;) {
      Branch branch;
      branch.firstStep = path->steps.size();
      if (!ParseBranch(&branch, path)) return false;
      branch.stepCount = path->steps.size() - branch.firstStep;
      path->branches.push_back(branch);
      SkipSpace();
      if (m_i == m_s.size()) return true;
      if (m_s[m_i] != '|') return false;
      ++m_i;
    }
  }

 private:
  void SkipSpace() {
    while (m_i < m_s.size() && IsSpace(m_s[m_i])) ++m_i;
  }

  bool At(char c) const { return m_i < m_s.size() && m_s[m_i] == c; }

  std::string_view NCName() {
    const std::size_t start = m_i;
    if (m_i >= m_s.size() || !IsNameStart(m_s[m_i])) return {};
    while (m_i < m_s.size() && IsNameChar(m_s[m_i])) ++m_i;
    return m_s.substr(start, m_i - start);
  }

  bool ParseBranch(Branch* branch, Path* path) {
    SkipSpace();
    bool first = true;
    for (;;) {
      Step step;
      if (At('/')) {
        ++m_i;
        if (first) branch->absolute = true;
        if (At('/')) {
          ++m_i;
          step.descendant = true;
        }
      } else if (!first) {
        return true;
      }
      SkipSpace();
      if (!ParseNameTest(&step)) return false;
      SkipSpace();
      step.firstPredicate = path->predicates.size();
      while (At('[')) {
        if (!ParsePredicate(path)) return false;
        SkipSpace();
      }
      step.predicateCount = path->predicates.size() - step.firstPredicate;
      path->steps.push_back(step);
      first = false;
    }
  }

  // Only "prefix:local" with a bound prefix; names of no namespace, "*" and the rest go to libxml2.
  bool ParseNameTest(Step* step) {
    const std::string_view prefix = NCName();
    if (prefix.empty() || !At(':')) return false;
    ++m_i;
    step->local = NCName();
    if (step->local.empty() || At('(') || At(':')) return false;
    for (const auto& [bound, uri] : m_bindings) {
      if (bound == prefix) {
        step->uri = &uri;
        break;
      }
    }
    // A NUL can match no name of the tree, and the comparisons below stop at one.
    return step->uri != nullptr && step->uri->find('\0') == std::string::npos;
  }

  bool ParsePredicate(Path* path) {
    ++m_i;  // '['
    SkipSpace();
    if (!At('@')) return false;
    ++m_i;
    Predicate predicate;
    predicate.attribute = NCName();
    if (predicate.attribute.empty() || At(':') || At('(')) return false;
    SkipSpace();
    if (!At('=')) return false;
    ++m_i;
    SkipSpace();
    if (!At('"') && !At('\'')) return false;
    const char quote = m_s[m_i++];
    const std::size_t close = m_s.find(quote, m_i);
    if (close == std::string_view::npos) return false;
    predicate.text = m_s.substr(m_i, close - m_i);
    m_i = close + 1;
    SkipSpace();
    if (!At(']')) return false;
    ++m_i;
    path->predicates.push_back(predicate);
    return true;
  }

  std::string_view m_s;
  const SelectionNamespaceList& m_bindings;
  std::size_t m_i = 0;
};

// The tree's names are NUL-terminated: compared without measuring them first (most differ at once).
bool TextIs(const xmlChar* text, std::string_view want) {
  if (!text) return want.empty();
  const char* p = reinterpret_cast<const char*>(text);
  return std::strncmp(p, want.data(), want.size()) == 0 && p[want.size()] == '\0';
}

// 1 when it holds, 0 when not, -1 when the attribute's value is not one plain text.
int AttributeEquals(xmlNodePtr element, const Predicate& predicate) {
  for (xmlAttrPtr a = element->properties; a; a = a->next) {
    if (a->ns || !TextIs(a->name, predicate.attribute)) continue;
    xmlNodePtr text = a->children;
    if (!text) return predicate.text.empty() ? 1 : 0;
    if (text->type != XML_TEXT_NODE || text->next) return -1;
    return TextIs(text->content, predicate.text) ? 1 : 0;
  }
  return 0;
}

class Matcher {
 public:
  Matcher(xmlNodePtr origin) : m_origin(origin) {}

  bool Failed() const { return m_failed; }

  bool Matches(xmlNodePtr node, const Path& path, const Branch& branch, std::size_t k) {
    if (!node || node->type != XML_ELEMENT_NODE) return false;
    const Step& step = path.steps[branch.firstStep + k];
    if (!node->ns || !TextIs(node->name, step.local) || !TextIs(node->ns->href, *step.uri)) return false;
    for (std::size_t p = 0; p < step.predicateCount; ++p) {
      const int holds = AttributeEquals(node, path.predicates[step.firstPredicate + p]);
      if (holds < 0) m_failed = true;
      if (holds <= 0) return false;
    }
    if (k == 0) {
      if (!step.descendant) return node->parent == m_origin;
      for (xmlNodePtr up = node->parent; up; up = up->parent)
        if (up == m_origin) return true;
      return false;
    }
    if (!step.descendant) return Matches(node->parent, path, branch, k - 1);
    for (xmlNodePtr up = node->parent; up; up = up->parent)
      if (Matches(up, path, branch, k - 1)) return true;
    return false;
  }

 private:
  xmlNodePtr m_origin;
  bool m_failed = false;
};

}  // namespace

bool SelectSimplePath(xmlDocPtr doc, xmlNodePtr context, const std::string& expression,
                      const SelectionNamespaceList& bindings, std::vector<xmlNodePtr>* nodes) {
  if (context->type != XML_ELEMENT_NODE && context->type != XML_DOCUMENT_NODE) return false;
  if (expression.find('\0') != std::string::npos) return false;
  Path& path = t_path;
  if (!Parser(expression, bindings).Parse(&path)) return false;
  bool anyAbsolute = false;
  for (const Branch& branch : path.branches) anyAbsolute = anyAbsolute || branch.absolute;
  xmlNodePtr root = anyAbsolute ? reinterpret_cast<xmlNodePtr>(doc) : context;
  Matcher absolute(reinterpret_cast<xmlNodePtr>(doc));
  Matcher relative(context);
  nodes->clear();
  // Elements of the subtree in document order: a union is then ordered and without repeats.
  xmlNodePtr node = root->children;
  while (node) {
    if (node->type == XML_ELEMENT_NODE) {
      for (const Branch& branch : path.branches) {
        Matcher& matcher = branch.absolute ? absolute : relative;
        if (matcher.Matches(node, path, branch, branch.stepCount - 1)) {
          nodes->push_back(node);
          break;
        }
      }
      if (absolute.Failed() || relative.Failed()) return false;
    } else if (node->type == XML_ENTITY_REF_NODE || node->type == XML_XINCLUDE_START) {
      return false;  // content libxml2's axes treat in ways of their own
    }
    if (node->type == XML_ELEMENT_NODE && node->children) {
      node = node->children;
      continue;
    }
    while (node != root && !node->next) node = node->parent;
    if (node == root) break;
    node = node->next;
  }
  return true;
}

}  // namespace msxml
