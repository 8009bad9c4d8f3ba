// IXMLDOMNodeList: a static list of node objects with a cursor.
#include <new>

#include "com/live_objects.h"
#include "dom_private.h"

namespace msxml {
namespace {

class NodeList final : public IXMLDOMNodeList {
 public:
  explicit NodeList(std::vector<ComPtr<IXMLDOMNode>>&& nodes) : m_nodes(std::move(nodes)) { com::AddLiveObject(); }
  NodeList(const NodeList&) = delete;
  NodeList& operator=(const NodeList&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IXMLDOMNodeList)) {
      *ppv = static_cast<IXMLDOMNodeList*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE get_item(long index, IXMLDOMNode** listItem) override {
    if (!listItem) return E_POINTER;
    *listItem = nullptr;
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
  ~NodeList() { com::RemoveLiveObject(); }

  std::atomic<ULONG> m_refs{1};
  std::vector<ComPtr<IXMLDOMNode>> m_nodes;
  std::size_t m_cursor = 0;
};

}  // namespace

HRESULT CreateNodeList(std::vector<ComPtr<IXMLDOMNode>>&& nodes, IXMLDOMNodeList** list) {
  if (!list) return E_POINTER;
  *list = new (std::nothrow) NodeList(std::move(nodes));
  return *list ? S_OK : E_OUTOFMEMORY;
}

}  // namespace msxml
