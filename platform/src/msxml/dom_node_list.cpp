// IXMLDOMNodeList: a static list of node objects with a cursor.
#include <new>

#include "com/com_object.h"
#include "dom_private.h"

namespace msxml {
namespace {

// Hands out a fixed vector of nodes, by index or one at a time through a cursor. The vector is
// filled at construction and not changed afterwards, so the length stays constant, and reading by
// index leaves the cursor where it is.
class NodeList final : public com::ComObject<IXMLDOMNodeList> {
 public:
  explicit NodeList(std::vector<ComPtr<IXMLDOMNode>>&& nodes) : m_nodes(std::move(nodes)) {}
  NodeList(const NodeList&) = delete;
  NodeList& operator=(const NodeList&) = delete;

  HRESULT STDMETHODCALLTYPE get_item(long index, IXMLDOMNode** listItem) override {
    if (!listItem) return E_POINTER;
    *listItem = nullptr;
    // With three nodes, indexes 0 to 2 are served, while -1 and 3 give S_FALSE and a null node,
    // which FAILED() does not catch.
    if (index < 0 || static_cast<std::size_t>(index) >= m_nodes.size()) return S_FALSE;
    return m_nodes[static_cast<std::size_t>(index)].CopyTo(listItem);
  }
  HRESULT STDMETHODCALLTYPE get_length(long* listLength) override {
    if (!listLength) return E_POINTER;
    *listLength = static_cast<long>(m_nodes.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** nextItem) override {
    if (!nextItem) return E_POINTER;
    *nextItem = nullptr;
    if (m_cursor >= m_nodes.size()) return S_FALSE;
    return m_nodes[m_cursor++].CopyTo(nextItem);
  }
  HRESULT STDMETHODCALLTYPE reset() override {
    m_cursor = 0;
    return S_OK;
  }

 private:
  std::vector<ComPtr<IXMLDOMNode>> m_nodes;
  std::size_t m_cursor = 0;
};

}  // namespace

// When allocation fails the constructor never runs, so the caller's vector keeps its nodes.
HRESULT CreateNodeList(std::vector<ComPtr<IXMLDOMNode>>&& nodes, IXMLDOMNodeList** list) {
  if (!list) return E_POINTER;
  *list = new (std::nothrow) NodeList(std::move(nodes));
  return *list ? S_OK : E_OUTOFMEMORY;
}

}  // namespace msxml
