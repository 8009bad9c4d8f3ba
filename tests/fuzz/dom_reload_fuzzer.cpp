// Arbitrary bytes loaded into DOM documents again and again, as the print ticket of every page
// is: a load of bytes loaded before (which may be given a copy of the earlier tree and the
// answers of its selections) must give what the first load gave, and an edited document must
// answer as a fresh copy of itself does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "com/com_ptr.h"
#include "com/combase.h"
#include "msxml/msxml6.h"
#include "oleaut/scoped_bstr.h"
#include "oleaut/scoped_variant.h"

namespace {

constexpr const wchar_t* kQueries[] = {L"//*", L"//@*", L"//text()", L"/*/*[1]", L"//node()[2]", L"//*[@name]/*"};

[[noreturn]] void Differ(const char* what) {
  std::fprintf(stderr, "dom_reload: %s\n", what);
  std::abort();
}

ComPtr<IXMLDOMDocument2> Load(const std::string& bytes, HRESULT* hr, VARIANT_BOOL* ok) {
  ComPtr<IXMLDOMDocument2> doc;
  if (FAILED(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument2, doc.ReceiveVoid())))
    std::abort();
  doc->put_async(VARIANT_FALSE);
  ComPtr<IStream> stream;
  if (FAILED(CreateStreamOnMemory(bytes.data(), static_cast<ULONG>(bytes.size()), stream.Receive()))) std::abort();
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_UNKNOWN;
  source.punkVal = stream.Get();
  *ok = VARIANT_FALSE;
  *hr = doc->load(source, ok);
  return doc;
}

std::wstring Xml(IXMLDOMNode* node) {
  ScopedBstr xml;
  node->get_xml(xml.Receive());
  return xml.Get() ? std::wstring(xml.Get(), SysStringLen(xml.Get())) : L"";
}

/// The document's text and what each query finds, from the document and from its first element.
std::wstring Answers(IXMLDOMDocument2* doc) {
  std::wstring out = Xml(doc);
  ComPtr<IXMLDOMElement> root;
  doc->get_documentElement(root.Receive());
  for (const wchar_t* query : kQueries) {
    for (IXMLDOMNode* context : {static_cast<IXMLDOMNode*>(doc), static_cast<IXMLDOMNode*>(root.Get())}) {
      if (!context) continue;
      ComPtr<IXMLDOMNodeList> list;
      ScopedBstr q(query);
      out += L"\n?";
      if (FAILED(context->selectNodes(q, list.Receive())) || !list) continue;
      for (ComPtr<IXMLDOMNode> node; list->nextNode(node.Receive()) == S_OK;) out += L"|" + Xml(node.Get());
    }
  }
  return out;
}

/// A copy of the document made by the DOM itself, which shares nothing with kept parses.
std::wstring AnswersOfAClone(IXMLDOMDocument2* doc) {
  ComPtr<IXMLDOMNode> node;
  if (FAILED(doc->cloneNode(VARIANT_TRUE, node.Receive()))) std::abort();
  ComPtr<IXMLDOMDocument2> clone;
  if (FAILED(node.QueryInterface(&clone))) std::abort();
  return Answers(clone.Get());
}

/// One edit of the kind chosen, of the root or its first child.
void Edit(IXMLDOMDocument2* doc, unsigned kind) {
  ComPtr<IXMLDOMElement> root;
  if (doc->get_documentElement(root.Receive()) != S_OK) return;
  ComPtr<IXMLDOMNode> first;
  root->get_firstChild(first.Receive());
  ComPtr<IXMLDOMNode> done;
  switch (kind % 6) {
    case 0:
      if (first) root->removeChild(first.Get(), done.Receive());
      break;
    case 1: {
      ComPtr<IXMLDOMNode> copy;
      if (first && SUCCEEDED(first->cloneNode(VARIANT_TRUE, copy.Receive()))) root->appendChild(copy.Get(), done.Receive());
      break;
    }
    case 2: {
      ScopedBstr name(L"name");
      root->setAttribute(name, ScopedVariant(L"edited").Get());
      break;
    }
    case 3: {
      ScopedBstr text(L"edited");
      (first ? first.Get() : static_cast<IXMLDOMNode*>(root.Get()))->put_text(text);
      break;
    }
    case 4: {
      ComPtr<IXMLDOMNamedNodeMap> map;
      ComPtr<IXMLDOMNode> attribute;
      if (root->get_attributes(map.Receive()) == S_OK && map->get_item(0, attribute.Receive()) == S_OK) {
        ScopedBstr name;
        attribute->get_nodeName(name.Receive());
        map->removeNamedItem(name, done.Receive());
      }
      break;
    }
    default:
      if (first) first->put_nodeValue(ScopedVariant(L"edited").Get());
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool entered = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  if (!entered) std::abort();
  // The markup, then after a zero byte the kind of edit.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string bytes = input.substr(0, split);
  const unsigned kind = split != std::string::npos && split + 1 < input.size() ? static_cast<unsigned char>(input[split + 1]) : 0;

  HRESULT hr1, hr2, hr3;
  VARIANT_BOOL ok1, ok2, ok3;
  ComPtr<IXMLDOMDocument2> first = Load(bytes, &hr1, &ok1);
  const std::wstring answers = Answers(first.Get());
  ComPtr<IXMLDOMDocument2> second = Load(bytes, &hr2, &ok2);
  if (hr2 != hr1 || ok2 != ok1) Differ("a second load ended otherwise than the first");
  if (Answers(second.Get()) != answers) Differ("a second load answers otherwise than the first");

  Edit(second.Get(), kind);
  if (Answers(second.Get()) != AnswersOfAClone(second.Get())) Differ("an edited load answers as it stood before");
  ComPtr<IXMLDOMDocument2> third = Load(bytes, &hr3, &ok3);
  if (hr3 != hr1 || ok3 != ok1 || Answers(third.Get()) != answers) Differ("an edit reached a later load");
  return 0;
}
