// Nodes, elements, attributes, attribute maps and lists; node lifetime after removal.
#include "msxml_test_support.h"

namespace msxml_test {
namespace {

constexpr const wchar_t* kFramework = L"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework";
constexpr const wchar_t* kTicket =
    L"<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
    L"xmlns:psk=\"urn:keywords\" version=\"1\" xmlns=\"urn:default\">"
    L"<psf:Feature name=\"psk:PageOrientation\"><psf:Option name=\"psk:Portrait\"/></psf:Feature>"
    L"<psf:Feature name=\"psk:Other\"><psf:Option name=\"psk:A\"/></psf:Feature>"
    L"</psf:PrintTicket>";

class DomNodeTest : public MsxmlTest {
 protected:
  static ComPtr<IXMLDOMElement> Root(IXMLDOMDocument* doc) {
    ComPtr<IXMLDOMElement> root;
    EXPECT_EQ(doc->get_documentElement(root.Receive()), S_OK);
    return root;
  }
  static ComPtr<IXMLDOMNode> Select(IXMLDOMDocument2* doc, const wchar_t* query) {
    ScopedBstr ns(L"SelectionNamespaces");
    ScopedVariant binding((std::wstring(L"xmlns:psf='") + kFramework + L"' xmlns:psk='urn:keywords'").c_str());
    EXPECT_EQ(doc->setProperty(ns, binding.Get()), S_OK);
    ComPtr<IXMLDOMNode> node;
    ScopedBstr q(query);
    EXPECT_EQ(doc->selectSingleNode(q, node.Receive()), S_OK) << "nothing matched";
    return node;
  }
  static std::vector<std::wstring> Attributes(IXMLDOMNode* node) {
    std::vector<std::wstring> out;
    ComPtr<IXMLDOMNamedNodeMap> map;
    EXPECT_EQ(node->get_attributes(map.Receive()), S_OK);
    if (!map) return out;
    EXPECT_EQ(map->reset(), S_OK);
    ComPtr<IXMLDOMNode> item;
    while (map->nextNode(item.Receive()) == S_OK) {
      ScopedVariant value;
      EXPECT_EQ(item->get_nodeValue(value.Receive()), S_OK);
      out.push_back(NameOf(item.Get()) + L"=" + Text(value.Get().bstrVal) + L"|" + TextOf(item.Get()));
    }
    EXPECT_EQ(map->nextNode(item.Receive()), S_FALSE) << "the end stays the end";
    EXPECT_FALSE(item);
    return out;
  }
};

using List = std::vector<std::wstring>;

TEST_F(DomNodeTest, TextsOfAnyLengthComeBackWhole) {
  for (const std::size_t length : {0u, 1u, 255u, 256u, 257u, 5000u}) {
    SCOPED_TRACE(length);
    std::wstring text;
    for (std::size_t i = 0; i < length; ++i) text += (i % 3 == 0) ? L'\x20AC' : static_cast<wchar_t>(L'a' + i % 26);
    ComPtr<IXMLDOMDocument2> doc = Parse((L"<r v='" + text + L"'>" + text + L"</r>").c_str());
    ComPtr<IXMLDOMElement> root = Root(doc.Get());
    ScopedVariant value;
    ScopedBstr name(L"v");
    ASSERT_EQ(root->getAttribute(name, value.Receive()), S_OK);
    EXPECT_EQ(Text(value.Get().bstrVal), text);
    EXPECT_EQ(TextOf(root.Get()), text);
  }
}

// Text set on a node is kept as UTF-8: ASCII runs around every other kind of character, a
// UTF-16 pair joined, a lone surrogate replaced.
TEST_F(DomNodeTest, TextSetOnANodeComesBackWithEachCharacterInItsPlace) {
  struct Case {
    std::wstring text;
    std::wstring expected;
  };
  const Case cases[] = {
      {L"plain", L"plain"},
      {L"\x00E9" L"ab\x00E9", L"\x00E9" L"ab\x00E9"},
      {L"ab\x07FF\x0800" L"cd\x20AC", L"ab\x07FF\x0800" L"cd\x20AC"},
      {std::wstring(L"x") + static_cast<wchar_t>(0x1F600) + L"y", std::wstring(L"x") + static_cast<wchar_t>(0x1F600) + L"y"},
      {std::wstring(L"p") + static_cast<wchar_t>(0xD83D) + static_cast<wchar_t>(0xDE00) + L"q",
       std::wstring(L"p") + static_cast<wchar_t>(0x1F600) + L"q"},
      {std::wstring(L"a") + static_cast<wchar_t>(0xD800) + L"b", L"a\xFFFD" L"b"},
  };
  ComPtr<IXMLDOMDocument2> doc = Parse(L"<r/>");
  ComPtr<IXMLDOMElement> root = Root(doc.Get());
  for (const Case& c : cases) {
    ScopedBstr text(c.text.c_str());
    ASSERT_EQ(root->put_text(text), S_OK);
    EXPECT_EQ(TextOf(root.Get()), c.expected) << c.text.size();
  }
}

TEST_F(DomNodeTest, NamespaceDeclarationsAreAttributesWhoseValueAndTextAreTheirUri) {
  ComPtr<IXMLDOMDocument2> doc = Parse(kTicket);
  const std::wstring fw = kFramework;
  EXPECT_EQ(Attributes(Root(doc.Get()).Get()),
            List({L"xmlns:psf=" + fw + L"|" + fw, L"xmlns:psk=urn:keywords|urn:keywords", L"version=1|1",
                  L"xmlns=urn:default|urn:default"}))
      << "declarations and attributes together in document order";

  ComPtr<IXMLDOMNamedNodeMap> map;
  ASSERT_EQ(Root(doc.Get())->get_attributes(map.Receive()), S_OK);
  long length = 0;
  EXPECT_EQ(map->get_length(&length), S_OK);
  EXPECT_EQ(length, 4);
  ComPtr<IXMLDOMNode> item;
  ScopedBstr psk(L"xmlns:psk");
  ASSERT_EQ(map->getNamedItem(psk, item.Receive()), S_OK);
  DOMNodeType type = NODE_INVALID;
  item->get_nodeType(&type);
  EXPECT_EQ(type, NODE_ATTRIBUTE);
  ScopedBstr missing(L"missing");
  EXPECT_EQ(map->getNamedItem(missing, item.Receive()), S_FALSE);
  EXPECT_FALSE(item);
  EXPECT_EQ(map->get_item(4, item.Receive()), S_FALSE);
  ComPtr<IXMLDOMNode> leaf = Select(doc.Get(), L"//psf:Option");
  EXPECT_EQ(Attributes(leaf.Get()), List({L"name=psk:Portrait|psk:Portrait"}));
}

TEST_F(DomNodeTest, NamesValuesTypedValueAndTextOfElementsAttributesAndText) {
  ComPtr<IXMLDOMDocument2> doc = Parse(L"<p:r xmlns:p=\"urn:p\" p:a=\"v\"><v>  42 </v><!--note--></p:r>");
  ComPtr<IXMLDOMElement> root = Root(doc.Get());
  ScopedBstr s;
  ASSERT_EQ(root->get_baseName(s.Receive()), S_OK);
  EXPECT_EQ(Text(s), L"r");
  ASSERT_EQ(root->get_prefix(s.Receive()), S_OK);
  EXPECT_EQ(Text(s), L"p");
  ASSERT_EQ(root->get_namespaceURI(s.Receive()), S_OK);
  EXPECT_EQ(Text(s), L"urn:p");
  ScopedVariant value;
  EXPECT_EQ(root->get_nodeValue(value.Receive()), S_FALSE);
  EXPECT_EQ(value.Type(), VT_NULL);

  ComPtr<IXMLDOMNode> v;
  ASSERT_EQ(root->get_firstChild(v.Receive()), S_OK);
  ASSERT_EQ(v->get_nodeTypedValue(value.Receive()), S_OK);
  ASSERT_EQ(value.Type(), VT_BSTR);
  EXPECT_EQ(Text(value.Get().bstrVal), L"42");
  ComPtr<IXMLDOMNode> text;
  ASSERT_EQ(v->get_firstChild(text.Receive()), S_OK);
  EXPECT_EQ(NameOf(text.Get()), L"#text");
  ASSERT_EQ(text->get_nodeValue(value.Receive()), S_OK);
  EXPECT_EQ(Text(value.Get().bstrVal), L"  42 ");
  ComPtr<IXMLDOMNode> comment;
  ASSERT_EQ(v->get_nextSibling(comment.Receive()), S_OK);
  EXPECT_EQ(NameOf(comment.Get()), L"#comment");
  ComPtr<IXMLDOMNode> none;
  EXPECT_EQ(comment->get_nextSibling(none.Receive()), S_FALSE);

  ComPtr<IXMLDOMAttribute> attr;
  ScopedBstr pa(L"p:a");
  ASSERT_EQ(root->getAttributeNode(pa, attr.Receive()), S_OK);
  ASSERT_EQ(attr->get_namespaceURI(s.Receive()), S_OK);
  EXPECT_EQ(Text(s), L"urn:p");
  ComPtr<IXMLDOMNode> parent;
  EXPECT_EQ(attr->get_parentNode(parent.Receive()), S_FALSE) << "attributes have no parent";

  ScopedBstr replaced(L"new & <text>");
  ASSERT_EQ(v->put_text(replaced), S_OK);
  EXPECT_EQ(TextOf(v.Get()), L"new & <text>");
  EXPECT_NE(Saved(doc.Get()).find("<v>new &amp; &lt;text&gt;</v>"), std::string::npos);
}

TEST_F(DomNodeTest, CreatedFeatureAndOptionAppendedWithoutRedundantDeclarations) {
  ComPtr<IXMLDOMDocument2> doc = Parse(kTicket);
  ScopedVariant element(static_cast<LONG>(NODE_ELEMENT));
  ScopedVariant attribute(static_cast<LONG>(NODE_ATTRIBUTE));
  ScopedBstr uri(kFramework);
  ScopedBstr featureName(L"psf:Feature");
  ScopedBstr optionName(L"psf:Option");
  ComPtr<IXMLDOMNode> featureNode, optionNode, nameNode, optionNameNode;
  ASSERT_EQ(doc->createNode(element.Get(), featureName, uri, featureNode.Receive()), S_OK);
  ASSERT_EQ(doc->createNode(element.Get(), optionName, uri, optionNode.Receive()), S_OK);
  ScopedBstr name(L"name");
  ASSERT_EQ(doc->createNode(attribute.Get(), name, nullptr, nameNode.Receive()), S_OK);
  ASSERT_EQ(doc->createNode(attribute.Get(), name, nullptr, optionNameNode.Receive()), S_OK);

  ComPtr<IXMLDOMAttribute> nameAttr, optionAttr;
  ASSERT_EQ(nameNode.QueryInterface(&nameAttr), S_OK);
  ASSERT_EQ(optionNameNode.QueryInterface(&optionAttr), S_OK);
  ScopedVariant featureValue(L"psk:PageOrientation");
  ScopedVariant optionValue(L"psk:Landscape");
  ASSERT_EQ(nameAttr->put_value(featureValue.Get()), S_OK);
  ASSERT_EQ(optionAttr->put_value(optionValue.Get()), S_OK);
  ComPtr<IXMLDOMElement> feature, option;
  ASSERT_EQ(featureNode.QueryInterface(&feature), S_OK);
  ASSERT_EQ(optionNode.QueryInterface(&option), S_OK);
  ASSERT_EQ(feature->setAttributeNode(nameAttr.Get(), nullptr), S_OK);
  ASSERT_EQ(option->setAttributeNode(optionAttr.Get(), nullptr), S_OK);
  ComPtr<IXMLDOMNode> out;
  ASSERT_EQ(feature->appendChild(option.Get(), out.Receive()), S_OK);
  EXPECT_EQ(out.Get(), static_cast<IXMLDOMNode*>(option.Get()));

  ComPtr<IXMLDOMNode> root = Select(doc.Get(), L"/psf:PrintTicket");
  ASSERT_EQ(root->appendChild(feature.Get(), nullptr), S_OK);
  ComPtr<IXMLDOMNode> last;
  ASSERT_EQ(root->get_lastChild(last.Receive()), S_OK);
  EXPECT_EQ(last.Get(), static_cast<IXMLDOMNode*>(feature.Get())) << "the same node object comes back";
  EXPECT_EQ(Attributes(last.Get()), List({L"name=psk:PageOrientation|psk:PageOrientation"}));
  EXPECT_EQ(Attributes(option.Get()), List({L"name=psk:Landscape|psk:Landscape"}));
  const std::string xml = Saved(doc.Get());
  EXPECT_NE(xml.find("<psf:Feature name=\"psk:PageOrientation\"><psf:Option name=\"psk:Landscape\"/></psf:Feature>"
                     "</psf:PrintTicket>"),
            std::string::npos)
      << xml;
}

TEST_F(DomNodeTest, NamespacedAttributeNodeIsDeclaredOrBoundOnTheElement) {
  ComPtr<IXMLDOMDocument2> doc = Parse(L"<r xmlns:q=\"urn:q\"><a/><b/></r>");
  ScopedVariant attribute(static_cast<LONG>(NODE_ATTRIBUTE));
  struct Case {
    const wchar_t* name;
    const wchar_t* uri;
    const char* expected;
  } cases[] = {
      {L"x:one", L"urn:x", "<a xmlns:x=\"urn:x\" x:one=\"1\"/>"},  // a new declaration
      {L"p:two", L"urn:q", "<b q:two=\"1\"/>"},                     // the binding in scope wins
  };
  const wchar_t* targets[] = {L"a", L"b"};
  for (int i = 0; i < 2; ++i) {
    ComPtr<IXMLDOMNode> node;
    ScopedBstr name(cases[i].name);
    ScopedBstr uri(cases[i].uri);
    ASSERT_EQ(doc->createNode(attribute.Get(), name, uri, node.Receive()), S_OK);
    ComPtr<IXMLDOMAttribute> attr;
    ASSERT_EQ(node.QueryInterface(&attr), S_OK);
    ScopedVariant one(L"1");
    ASSERT_EQ(attr->put_value(one.Get()), S_OK);
    ComPtr<IXMLDOMNode> target;
    ScopedBstr q((std::wstring(L"//") + targets[i]).c_str());
    ASSERT_EQ(doc->selectSingleNode(q, target.Receive()), S_OK);
    ComPtr<IXMLDOMElement> element;
    ASSERT_EQ(target.QueryInterface(&element), S_OK);
    ASSERT_EQ(element->setAttributeNode(attr.Get(), nullptr), S_OK);
    EXPECT_NE(Saved(doc.Get()).find(cases[i].expected), std::string::npos) << Saved(doc.Get());
  }
}

TEST_F(DomNodeTest, SetAttributeNodeReplacesTheAttributeOfTheSameNameInItsPlace) {
  ComPtr<IXMLDOMDocument2> doc = Parse(L"<r a=\"1\" name=\"old\" z=\"2\"/>");
  ComPtr<IXMLDOMElement> root = Root(doc.Get());
  ComPtr<IXMLDOMAttribute> fresh;
  ScopedBstr name(L"name");
  ASSERT_EQ(doc->createAttribute(name, fresh.Receive()), S_OK);
  ScopedVariant value(L"new");
  ASSERT_EQ(fresh->put_value(value.Get()), S_OK);
  ComPtr<IXMLDOMAttribute> replaced;
  ASSERT_EQ(root->setAttributeNode(fresh.Get(), replaced.Receive()), S_OK);
  ASSERT_TRUE(replaced);
  ScopedVariant oldValue;
  ASSERT_EQ(replaced->get_value(oldValue.Receive()), S_OK);
  EXPECT_EQ(Text(oldValue.Get().bstrVal), L"old") << "the replaced attribute stays readable";
  EXPECT_EQ(Attributes(root.Get()), List({L"a=1|1", L"name=new|new", L"z=2|2"}));

  ScopedVariant set(L"3");
  ScopedBstr added(L"added");
  ASSERT_EQ(root->setAttribute(added, set.Get()), S_OK);
  ScopedBstr a(L"a");
  ASSERT_EQ(root->removeAttribute(a), S_OK);
  ScopedVariant gone;
  EXPECT_EQ(root->getAttribute(a, gone.Receive()), S_FALSE);
  EXPECT_EQ(gone.Type(), VT_NULL);
  EXPECT_EQ(Attributes(root.Get()), List({L"name=new|new", L"z=2|2", L"added=3|3"}));
  EXPECT_EQ(root->setAttributeNode(fresh.Get(), nullptr), S_OK) << "already this element's";
  ComPtr<IXMLDOMElement> other;
  ScopedBstr tag(L"other");
  ASSERT_EQ(doc->createElement(tag, other.Receive()), S_OK);
  EXPECT_EQ(other->setAttributeNode(fresh.Get(), nullptr), E_FAIL) << "an attribute in use elsewhere";
}

TEST_F(DomNodeTest, CloneNodeIsDeepAndDetached) {
  ComPtr<IXMLDOMDocument2> doc = Parse(kTicket);
  ComPtr<IXMLDOMNode> feature = Select(doc.Get(), L"//psf:Feature[@name='psk:PageOrientation']");
  ComPtr<IXMLDOMNode> clone;
  ASSERT_EQ(feature->cloneNode(VARIANT_TRUE, clone.Receive()), S_OK);
  EXPECT_NE(clone.Get(), feature.Get());
  ComPtr<IXMLDOMNode> parent;
  EXPECT_EQ(clone->get_parentNode(parent.Receive()), S_FALSE);
  ScopedBstr optionQuery(L"psf:Option");
  ComPtr<IXMLDOMNode> option;
  ASSERT_EQ(clone->selectSingleNode(optionQuery, option.Receive()), S_OK) << "children are copied";
  ComPtr<IXMLDOMNode> root = Select(doc.Get(), L"/psf:PrintTicket");
  ASSERT_EQ(root->appendChild(clone.Get(), nullptr), S_OK);
  ComPtr<IXMLDOMNodeList> features;
  ScopedBstr all(L"//psf:Feature[@name='psk:PageOrientation']");
  ASSERT_EQ(doc->selectNodes(all, features.Receive()), S_OK);
  long count = 0;
  features->get_length(&count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Saved(doc.Get()).find("<psf:Feature xmlns:psf"), std::string::npos) << "no redundant declaration";
}

TEST_F(DomNodeTest, RemovedNodesStayUsableWhileHeldEvenAfterTheDocumentReloads) {
  ComPtr<IXMLDOMDocument2> doc = Parse(kTicket);
  ComPtr<IXMLDOMNode> feature = Select(doc.Get(), L"//psf:Feature[@name='psk:PageOrientation']");
  ComPtr<IXMLDOMNode> option;
  ASSERT_EQ(feature->get_firstChild(option.Receive()), S_OK);
  ComPtr<IXMLDOMNode> parent;
  ASSERT_EQ(feature->get_parentNode(parent.Receive()), S_OK);
  ComPtr<IXMLDOMNode> removed;
  ASSERT_EQ(parent->removeChild(feature.Get(), removed.Receive()), S_OK);
  EXPECT_EQ(removed.Get(), feature.Get());
  EXPECT_EQ(parent->removeChild(feature.Get(), nullptr), E_INVALIDARG) << "no longer its child";
  ComPtr<IXMLDOMNode> none;
  EXPECT_EQ(feature->get_parentNode(none.Receive()), S_FALSE);
  ComPtr<IXMLDOMNode> stillNone;
  ScopedBstr query(L"//psf:Feature[@name='psk:PageOrientation']");
  EXPECT_EQ(doc->selectSingleNode(query, stillNone.Receive()), S_FALSE);

  // The old tree must outlive a reload while its nodes are held.
  parent = nullptr;
  removed = nullptr;
  VARIANT_BOOL ok = VARIANT_FALSE;
  ScopedBstr other(L"<other/>");
  ASSERT_EQ(doc->loadXML(other, &ok), S_OK);
  ComPtr<IXMLDOMNode> optionAgain;
  ScopedBstr relative(L"psf:Option");
  ASSERT_EQ(feature->selectSingleNode(relative, optionAgain.Receive()), S_OK);
  EXPECT_EQ(optionAgain.Get(), option.Get());
  EXPECT_EQ(Attributes(option.Get()), List({L"name=psk:Portrait|psk:Portrait"}));
  ScopedBstr ns;
  ASSERT_EQ(option->get_namespaceURI(ns.Receive()), S_OK);
  EXPECT_EQ(Text(ns), kFramework) << "the removed subtree keeps its namespace";
  doc = nullptr;
  EXPECT_EQ(NameOf(feature.Get()), L"psf:Feature") << "nodes keep their document alive";
}

TEST_F(DomNodeTest, ChildRemovedFromARemovedParentOutlivesTheParent) {
  ComPtr<IXMLDOMDocument2> doc = Parse(kTicket);
  ComPtr<IXMLDOMNode> feature = Select(doc.Get(), L"//psf:Feature[@name='psk:Other']");
  ComPtr<IXMLDOMNode> option;
  ASSERT_EQ(feature->get_firstChild(option.Receive()), S_OK);
  ComPtr<IXMLDOMNode> root = Select(doc.Get(), L"/psf:PrintTicket");
  ASSERT_EQ(root->removeChild(feature.Get(), nullptr), S_OK);
  ASSERT_EQ(feature->removeChild(option.Get(), nullptr), S_OK);
  feature = nullptr;  // frees the parent's subtree, which no longer holds the option
  ScopedBstr ns;
  ASSERT_EQ(option->get_namespaceURI(ns.Receive()), S_OK);
  EXPECT_EQ(Text(ns), kFramework);
  ASSERT_EQ(root->appendChild(option.Get(), nullptr), S_OK);
  EXPECT_NE(Saved(doc.Get()).find("<psf:Option name=\"psk:A\"/></psf:PrintTicket>"), std::string::npos);
}

TEST_F(DomNodeTest, TreeEditsRefuseWhatWouldBreakTheTree) {
  ComPtr<IXMLDOMDocument2> doc = Parse(L"<r><a><b/></a></r>");
  ComPtr<IXMLDOMElement> root = Root(doc.Get());
  ComPtr<IXMLDOMNode> a;
  ASSERT_EQ(root->get_firstChild(a.Receive()), S_OK);
  ComPtr<IXMLDOMNode> b;
  ASSERT_EQ(a->get_firstChild(b.Receive()), S_OK);
  EXPECT_EQ(b->appendChild(a.Get(), nullptr), E_INVALIDARG) << "a node under its own descendant";
  EXPECT_EQ(a->appendChild(a.Get(), nullptr), E_INVALIDARG);
  ComPtr<IXMLDOMElement> second;
  ScopedBstr tag(L"second");
  ASSERT_EQ(doc->createElement(tag, second.Receive()), S_OK);
  EXPECT_EQ(doc->appendChild(second.Get(), nullptr), E_FAIL) << "one document element only";
  ComPtr<IXMLDOMDocument2> other = Parse(L"<x/>");
  ComPtr<IXMLDOMElement> foreign = Root(other.Get());
  EXPECT_EQ(root->appendChild(foreign.Get(), nullptr), E_INVALIDARG) << "another document's node";

  ScopedVariant before;
  before.Set(static_cast<IUnknown*>(a.Get()));
  ASSERT_EQ(root->insertBefore(second.Get(), before.Get(), nullptr), S_OK);
  ComPtr<IXMLDOMNode> first;
  ASSERT_EQ(root->get_firstChild(first.Receive()), S_OK);
  EXPECT_EQ(NameOf(first.Get()), L"second");
  ComPtr<IXMLDOMNode> old;
  ASSERT_EQ(root->replaceChild(b.Get(), a.Get(), old.Receive()), S_OK) << "b moves up and replaces a";
  EXPECT_EQ(old.Get(), a.Get());
  EXPECT_NE(Saved(doc.Get()).find("<r><second/><b/></r>"), std::string::npos) << Saved(doc.Get());
  VARIANT_BOOL has = VARIANT_TRUE;
  EXPECT_EQ(a->hasChildNodes(&has), S_FALSE);
  EXPECT_EQ(has, VARIANT_FALSE);
}

TEST_F(DomNodeTest, ManyRemovalsAndReleasesLeaveNoPlatformObjectBehind) {
  // Run under ASan or valgrind, this also shows each detached subtree is freed exactly once.
  ComPtr<IXMLDOMDocument2> doc = Parse(L"<r/>");
  ComPtr<IXMLDOMElement> root = Root(doc.Get());
  for (int i = 0; i < 50; ++i) {
    ComPtr<IXMLDOMElement> e;
    ScopedBstr tag(L"e");
    ASSERT_EQ(doc->createElement(tag, e.Receive()), S_OK);
    ComPtr<IXMLDOMNode> text;
    ScopedBstr t(L"t");
    ASSERT_EQ(doc->createTextNode(t, text.Receive()), S_OK);
    ASSERT_EQ(e->appendChild(text.Get(), nullptr), S_OK);
    ASSERT_EQ(root->appendChild(e.Get(), nullptr), S_OK);
    if (i % 2) {
      ASSERT_EQ(root->removeChild(e.Get(), nullptr), S_OK);
      if (i % 4 == 1) text = nullptr;  // the element goes first, or the text does
    }
    ComPtr<IXMLDOMNode> clone;
    ASSERT_EQ(e->cloneNode(VARIANT_TRUE, clone.Receive()), S_OK);  // never inserted
  }
  ScopedBstr empty(L"");
  ASSERT_EQ(root->put_text(empty), S_OK);
  EXPECT_EQ(Saved(doc.Get()).find("<e>"), std::string::npos);
}

}  // namespace
}  // namespace msxml_test
