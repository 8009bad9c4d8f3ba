// The trees of the documents this thread parsed lately, by their exact bytes: a print ticket
// arrives with the same bytes on page after page, and copying its tree costs a quarter of
// parsing it again. A tree is kept once its bytes come a second time: a job whose every page
// has a ticket of its own pays for no copy that nothing uses.
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "dom_private.h"

namespace msxml {
namespace {

/// Documents kept per thread, and their bytes together: print tickets are a few kilobytes.
constexpr std::size_t kMemoEntries = 8;
constexpr std::size_t kMemoBytes = 128 * 1024;

struct DocDeleter {
  void operator()(xmlDocPtr doc) const noexcept { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

/// A copy of doc, as the tree of a parse of the same bytes would be: with a dictionary of its
/// own (xmlCopyDoc would share the original's, which is not safe to use from two threads),
/// the order of its declarations among the attributes, the parse's flags, and no node objects.
xmlDocPtr CopyParsedTree(xmlDocPtr doc) noexcept {
  xmlDictPtr own = xmlDictCreate();
  if (!own) return nullptr;
  xmlDictPtr original = doc->dict;
  doc->dict = own;  // xmlCopyDoc gives its copy the dictionary of what it copies
  xmlDocPtr copy = xmlCopyDoc(doc, 1);
  doc->dict = original;
  xmlDictFree(own);  // the copy holds its own reference
  if (!copy) return nullptr;
  copy->properties = doc->properties;
  copy->parseFlags = doc->parseFlags;
  ClearPrivate(reinterpret_cast<xmlNodePtr>(copy));
  CopyAttributeOrder(reinterpret_cast<xmlNodePtr>(doc), reinterpret_cast<xmlNodePtr>(copy));
  return copy;
}

class ParsedDocumentMemo {
 public:
  xmlDocPtr CopyOf(std::string_view bytes, int options, std::shared_ptr<SharedSelections>* shared) noexcept {
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
      Entry& entry = m_entries[i];
      if (entry.options != options || entry.bytes != bytes) continue;
      xmlDocPtr copy = CopyParsedTree(entry.doc.get());
      if (copy) *shared = entry.selections;
      if (copy && i > 0) std::rotate(m_entries.begin(), m_entries.begin() + static_cast<std::ptrdiff_t>(i),
                                     m_entries.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return copy;
    }
    return nullptr;
  }

  bool Has(std::string_view bytes, int options) const noexcept {
    for (const Entry& entry : m_entries)
      if (entry.options == options && entry.bytes == bytes) return true;
    return false;
  }

  void Keep(std::string_view bytes, int options, xmlDocPtr parsed, std::shared_ptr<SharedSelections>* shared) noexcept {
    if (bytes.size() > kMaxParsedMemoInput || Has(bytes, options)) return;
    if (!SeenBefore(bytes, options)) return;
    DocPtr copy(CopyParsedTree(parsed));
    if (!copy) return;
    try {
      auto selections = std::make_shared<SharedSelections>();
      while (!m_entries.empty() && (m_entries.size() >= kMemoEntries || m_bytes + bytes.size() > kMemoBytes)) {
        m_bytes -= m_entries.back().bytes.size();
        m_entries.pop_back();
      }
      m_entries.insert(m_entries.begin(), Entry{std::string(bytes), options, std::move(copy), selections});
      m_bytes += bytes.size();
      *shared = std::move(selections);
    } catch (const std::bad_alloc&) {
      // Nothing kept: the next load of these bytes parses them.
    }
  }

 private:
  struct Entry {
    std::string bytes;
    int options;
    DocPtr doc;
    std::shared_ptr<SharedSelections> selections;  // in the trees made from doc
  };
  /// Whether these bytes were parsed lately and not kept; notes them when not. A false answer
  /// for bytes seen (two of them sharing a hash) only delays their keeping.
  bool SeenBefore(std::string_view bytes, int options) noexcept {
    const std::size_t key = (std::hash<std::string_view>{}(bytes) ^ static_cast<std::size_t>(options)) | 1u;
    for (std::size_t& seen : m_seen) {
      if (seen == key) {
        seen = 0;
        return true;
      }
    }
    m_seen[m_nextSeen] = key;
    m_nextSeen = (m_nextSeen + 1) % m_seen.size();
    return false;
  }

  std::vector<Entry> m_entries;  // the most recently used first
  std::size_t m_bytes = 0;
  std::array<std::size_t, 2 * kMemoEntries> m_seen{};  // hashes of bytes parsed once, 0 for none
  std::size_t m_nextSeen = 0;
};

thread_local ParsedDocumentMemo t_memo;

}  // namespace

bool ParsedTreeKept(std::string_view bytes, int options) noexcept { return t_memo.Has(bytes, options); }

xmlDocPtr CopyOfParsedTree(std::string_view bytes, int options, std::shared_ptr<SharedSelections>* shared) noexcept {
  return t_memo.CopyOf(bytes, options, shared);
}

void KeepParsedTree(std::string_view bytes, int options, xmlDocPtr parsed,
                    std::shared_ptr<SharedSelections>* shared) noexcept {
  t_memo.Keep(bytes, options, parsed, shared);
}

}  // namespace msxml
