// What selections found, kept for a tree (SelectionMemo) and for all the trees made from one
// kept parse (SharedSelections), as long as the trees stay as they are.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

#include "dom_private.h"

namespace msxml {
namespace {

// Selection results are kept at two levels: as node pointers for one tree, and as node positions
// for trees that share a parse, since a pointer from one tree means nothing in another. DocHolder
// numbers its nodes once by walking the tree, then turns pointers into positions when keeping and
// positions back into pointers when finding. SharedSelections does its work under a mutex and
// admits only trees whose shape value matches the first one it saw. A failure here merely costs a
// fresh evaluation.
constexpr std::size_t kMostKeptSelections = 32;
// A result of exactly 64 nodes is still kept; a larger one is evaluated each time.
constexpr std::size_t kMostKeptNodes = 64;
/// Trees with more nodes are not given positions: print tickets have a few hundred at most.
constexpr std::size_t kMostPositions = 4096;

// A null query equals an empty one. Comparing by BSTR length lets queries with embedded zeros
// differ after the zero.
bool SameQuery(const std::wstring& kept, BSTR query) noexcept {
  const std::size_t length = query ? SysStringLen(query) : 0;
  return kept.size() == length && (length == 0 || std::wmemcmp(kept.data(), query, length) == 0);
}

std::wstring QueryText(BSTR query) { return std::wstring(query ? query : L"", query ? SysStringLen(query) : 0); }

}  // namespace

// The pointer leads into m_entries, where a later Keep may move or erase it, so copy the nodes
// before keeping anything else.
const std::vector<xmlNodePtr>* SelectionMemo::Find(BSTR query, const SelectionNamespaceList& bindings) const noexcept {
  for (const Entry& entry : m_entries)
    if (SameQuery(entry.query, query) && entry.bindings == bindings) return &entry.nodes;
  return nullptr;
}

// Does not look for duplicates: callers keep a result only after Find has missed.
void SelectionMemo::Keep(BSTR query, const SelectionNamespaceList& bindings,
                         const std::vector<xmlNodePtr>& nodes) noexcept {
  if (nodes.size() > kMostKeptNodes) return;
  try {
    // Entries are in order of arrival, so the oldest one goes first, however often it was found.
    if (m_entries.size() >= kMostKeptSelections) m_entries.erase(m_entries.begin());
    m_entries.push_back(Entry{QueryText(query), bindings, nodes});
  } catch (const std::bad_alloc&) {
    // Not kept: the next such selection is evaluated again.
  }
}

bool SharedSelections::Fits(std::uint64_t shape) noexcept {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_shapeKnown) {
    m_shape = shape;
    m_shapeKnown = true;
  }
  return m_shape == shape;
}

// The positions are copied out under the lock, because another thread's Keep could erase the entry
// once it is released.
bool SharedSelections::Find(BSTR query, const SelectionNamespaceList& bindings, std::uint32_t context,
                            Positions* found) const {
  std::lock_guard<std::mutex> hold(m_lock);
  for (const Entry& entry : m_entries) {
    if (entry.context == context && SameQuery(entry.query, query) && entry.bindings == bindings) {
      *found = entry.found;
      return true;
    }
  }
  return false;
}

void SharedSelections::Keep(BSTR query, const SelectionNamespaceList& bindings, std::uint32_t context,
                            const Positions& found) noexcept {
  if (found.size() > kMostKeptNodes) return;
  try {
    std::lock_guard<std::mutex> hold(m_lock);
    // Two trees can both miss in Find and then keep the same selection; the second is dropped
    // here.
    for (const Entry& entry : m_entries)
      if (entry.context == context && SameQuery(entry.query, query) && entry.bindings == bindings) return;
    if (m_entries.size() >= 2 * kMostKeptSelections) m_entries.erase(m_entries.begin());
    m_entries.push_back(Entry{QueryText(query), bindings, context, found});
  } catch (const std::bad_alloc&) {
    // Not kept.
  }
}

// Needs m_shared to be set. A non-empty m_positions marks the work as done, so later calls return
// at once.
bool DocHolder::IndexPositions() noexcept {
  if (!m_positions.empty()) return true;
  std::uint64_t shape = 0;
  try {
    const auto add = [&](xmlNodePtr n) {
      m_positions.push_back(n);
      const std::size_t nameLength = n->name ? std::strlen(reinterpret_cast<const char*>(n->name)) : 0;
      // Mixes in node type and name length, not the name itself: an element with a three-letter
      // name contributes 0x100000003. The multiplication makes order count.
      shape = (shape * 0x100000001B3ull) ^ (static_cast<std::uint64_t>(n->type) << 32 | nameLength);
    };
    const xmlNodePtr top = reinterpret_cast<xmlNodePtr>(m_doc);
    // Attributes are not among an element's children, so they are added right after it. In <a
    // x="1"><b/></a> the document is 0, a is 1, x is 2 and b is 3.
    for (xmlNodePtr n = top; n; n = NextInSubtree(n, top)) {
      add(n);
      if (n->type == XML_ELEMENT_NODE)
        for (xmlAttrPtr a = n->properties; a; a = a->next) add(reinterpret_cast<xmlNodePtr>(a));
      if (m_positions.size() > kMostPositions) break;
    }
  } catch (const std::bad_alloc&) {
    m_positions.clear();
  }
  // The size test comes before Fits, so a tree that is too large never sets the shape for the
  // others.
  if (m_positions.empty() || m_positions.size() > kMostPositions ||
      !m_shared->Fits(shape ^ m_positions.size())) {
    // No positions to give: this tree shares no more.
    m_shared.reset();
    m_positions.clear();
    return false;
  }
  return true;
}

bool DocHolder::PositionOf(xmlNodePtr node, std::uint32_t* position) {
  const auto found = std::find(m_positions.begin(), m_positions.end(), node);
  if (found == m_positions.end()) return false;
  *position = static_cast<std::uint32_t>(found - m_positions.begin());
  return true;
}

bool DocHolder::FindShared(BSTR query, const SelectionNamespaceList& bindings, xmlNodePtr context,
                           std::vector<xmlNodePtr>* nodes) {
  if (!m_shared || !IndexPositions()) return false;
  std::uint32_t at = 0;
  if (!PositionOf(context, &at)) return false;  // a node outside the tree
  try {
    SharedSelections::Positions found;
    if (!m_shared->Find(query, bindings, at, &found)) return false;
    nodes->clear();
    for (const std::uint32_t position : found) {
      // A position this tree lacks discards the whole answer, including nodes already added.
      if (position >= m_positions.size()) {
        nodes->clear();
        return false;
      }
      nodes->push_back(m_positions[position]);
    }
  } catch (const std::bad_alloc&) {
    nodes->clear();
    return false;
  }
  return true;
}

void DocHolder::KeepShared(BSTR query, const SelectionNamespaceList& bindings, xmlNodePtr context,
                           const std::vector<xmlNodePtr>& nodes) noexcept {
  // The size test comes first so that a result too large to keep does not cause the tree to be
  // indexed.
  if (!m_shared || nodes.size() > kMostKeptNodes || !IndexPositions()) return;
  std::uint32_t at = 0;
  if (!PositionOf(context, &at)) return;
  try {
    SharedSelections::Positions found;
    found.reserve(nodes.size());
    for (xmlNodePtr node : nodes) {
      std::uint32_t position = 0;
      // One node without a position abandons the result, as a shortened list would be a wrong
      // answer for the other trees.
      if (!PositionOf(node, &position)) return;
      found.push_back(position);
    }
    m_shared->Keep(query, bindings, at, found);
  } catch (const std::bad_alloc&) {
    // Not kept.
  }
}

}  // namespace msxml
