// XPath selection with "SelectionNamespaces".
#include <functional>

#include "msxml_test_support.h"

namespace msxml_test {
namespace {

constexpr const wchar_t* kFramework = L"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework";

// The document writes the framework namespace as "fw"; the queries bind it as "psf".
constexpr const wchar_t* kTicket =
    L"<!-- leading comment -->"
    L"<fw:PrintTicket xmlns:fw=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
    L"xmlns:k=\"urn:keywords\">"
    L"<fw:Feature name=\"k:PageMediaSize\"><fw:Option name=\"k:ISOA4\">"
    L"<fw:ScoredProperty name=\"k:MediaSizeWidth\"><fw:Value>210000</fw:Value></fw:ScoredProperty>"
    L"</fw:Option></fw:Feature>"
    L"<fw:Feature name=\"k:JobFeedDirection\"><fw:Option name=\"k:ShortEdgeFirst\"/><fw:Option name=\"k:Second\"/>"
    L"</fw:Feature>"
    L"<fw:Feature name=\"k:Nested\"><fw:Feature name=\"k:PageMediaSize\"/></fw:Feature>"
    L"<Feature name=\"k:NoNamespace\"/>"
    L"</fw:PrintTicket>";

class DomXPathTest : public MsxmlTest {
 protected:
  void SetUp() override {
    MsxmlTest::SetUp();
    m_doc = Ticket();
  }
  /// kTicket with "psf" and "other" bound.
  static ComPtr<IXMLDOMDocument2> Ticket() {
    ComPtr<IXMLDOMDocument2> doc = Parse(kTicket);
    ScopedBstr language(L"SelectionLanguage");
    ScopedVariant xpath(L"XPath");
    EXPECT_EQ(doc->setProperty(language, xpath.Get()), S_OK);
    const std::wstring bindings = std::wstring(L"xmlns:other=\"urn:other\" xmlns:psf='") + kFramework + L"'";
    ScopedBstr namespaces(L"SelectionNamespaces");
    ScopedVariant value(bindings.c_str());
    EXPECT_EQ(doc->setProperty(namespaces, value.Get()), S_OK);
    return doc;
  }
  void TearDown() override {
    m_doc = nullptr;
    MsxmlTest::TearDown();
  }

  std::vector<std::wstring> Names(IXMLDOMNode* context, const wchar_t* query) {
    std::vector<std::wstring> names;
    ComPtr<IXMLDOMNodeList> list;
    ScopedBstr q(query);
    EXPECT_EQ(context->selectNodes(q, list.Receive()), S_OK) << "query failed";
    if (!list) return names;
    ComPtr<IXMLDOMNode> node;
    while (list->nextNode(node.Receive()) == S_OK) {
      ComPtr<IXMLDOMElement> element;
      ScopedVariant name;
      ScopedBstr attr(L"name");
      if (SUCCEEDED(node.QueryInterface(&element)) && element->getAttribute(attr, name.Receive()) == S_OK)
        names.push_back(NameOf(node.Get()) + L"@" + Text(name.Get().bstrVal));
      else
        names.push_back(NameOf(node.Get()) + L"=" + TextOf(node.Get()));
    }
    return names;
  }

  ComPtr<IXMLDOMDocument2> m_doc;
};

using List = std::vector<std::wstring>;

TEST_F(DomXPathTest, PrefixBoundInSelectionNamespacesFindsElementsTheDocumentWritesWithAnotherPrefix) {
  EXPECT_EQ(Names(m_doc.Get(), L"/psf:PrintTicket"), List({L"fw:PrintTicket=210000"}));
  EXPECT_EQ(Names(m_doc.Get(), L"//psf:Feature[@name = \"k:JobFeedDirection\"]/psf:Option"),
            List({L"fw:Option@k:ShortEdgeFirst", L"fw:Option@k:Second"}));
}

TEST_F(DomXPathTest, UnionsAttributePredicatesAndDescendantsComeInDocumentOrder) {
  // The union's right side comes first in the document.
  EXPECT_EQ(Names(m_doc.Get(), L"//psf:Feature[@name='k:JobFeedDirection']/psf:Option | "
                               L"//psf:Feature[@name='k:PageMediaSize']/psf:Option/psf:ScoredProperty"
                               L"[@name='k:MediaSizeWidth']/psf:Value"),
            List({L"fw:Value=210000", L"fw:Option@k:ShortEdgeFirst", L"fw:Option@k:Second"}));
  EXPECT_EQ(Names(m_doc.Get(), L"//psf:Feature[@name = \"k:PageMediaSize\"]"),
            List({L"fw:Feature@k:PageMediaSize", L"fw:Feature@k:PageMediaSize"}))
      << "// finds the nested feature too";
  EXPECT_EQ(Names(m_doc.Get(), L"//Feature"), List({L"Feature@k:NoNamespace"}))
      << "an unprefixed name matches only elements in no namespace";
  EXPECT_EQ(Names(m_doc.Get(), L"//psf:Option/@name"), List({L"name=k:ISOA4", L"name=k:ShortEdgeFirst", L"name=k:Second"}));
}

// "//" steps are evaluated by the shortest equivalent walk where that exists; each query here
// must still select exactly what its spelled-out form does, nested features and positions too.
TEST_F(DomXPathTest, DescendantStepsSelectWhatTheirSpelledOutFormSelects) {
  struct Case {
    const wchar_t* query;
    const wchar_t* spelledOut;
  };
  const Case cases[] = {
      {L"//psf:Feature[@name = \"k:PageMediaSize\"]",
       L"/descendant-or-self::node()/child::psf:Feature[attribute::name = \"k:PageMediaSize\"]"},
      {L"//psf:Feature[@name='k:JobFeedDirection']/psf:Option | //psf:Feature[@name = 'k:PageMediaSize']//psf:Value",
       L"/descendant-or-self::node()/child::psf:Feature[attribute::name='k:JobFeedDirection']/child::psf:Option | "
       L"/descendant-or-self::node()/child::psf:Feature[attribute::name='k:PageMediaSize']/descendant-or-self::node()/child::psf:Value"},
      {L"//psf:Option[1]", L"/descendant-or-self::node()/child::psf:Option[1]"},
      {L"//psf:Option[@name = 'k:Second'][1]", L"/descendant-or-self::node()/child::psf:Option[attribute::name = 'k:Second'][1]"},
      {L"//psf:Feature[@name = \"k:Nested\"]//psf:Feature[@name = \"k:PageMediaSize\"]",
       L"/descendant-or-self::node()/child::psf:Feature[attribute::name = \"k:Nested\"]/descendant-or-self::node()/"
       L"child::psf:Feature[attribute::name = \"k:PageMediaSize\"]"},
      {L"//*[@name = \"k:NoNamespace\"] | //psf:Feature[@name = \"//psf:Feature[@name = 'x']\"]",
       L"/descendant-or-self::node()/child::*[attribute::name = \"k:NoNamespace\"]"},
      {L"//psf:Feature[last()]", L"/descendant-or-self::node()/child::psf:Feature[last()]"},
  };
  for (const Case& c : cases) {
    const List expected = Names(m_doc.Get(), c.spelledOut);
    EXPECT_FALSE(expected.empty()) << std::string(c.spelledOut, c.spelledOut + wcslen(c.spelledOut));
    EXPECT_EQ(Names(m_doc.Get(), c.query), expected) << std::string(c.query, c.query + wcslen(c.query));
  }
  EXPECT_EQ(Names(m_doc.Get(), L"//psf:Option[1]").size(), 2u) << "the first option of each feature";
}

TEST_F(DomXPathTest, EachDocumentsOwnBindingsApplyWhenSelectionsAlternateBetweenDocuments) {
  ComPtr<IXMLDOMDocument2> other = Parse(kTicket);
  ScopedBstr namespaces(L"SelectionNamespaces");
  ScopedVariant value(L"xmlns:psf='urn:not-the-framework'");
  ASSERT_EQ(other->setProperty(namespaces, value.Get()), S_OK);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Names(m_doc.Get(), L"//psf:Option[@name = 'k:Second']"), List({L"fw:Option@k:Second"}));
    EXPECT_EQ(Names(other.Get(), L"//psf:Option[@name = 'k:Second']"), List());
  }
  ScopedVariant framework((std::wstring(L"xmlns:psf='") + kFramework + L"'").c_str());
  ASSERT_EQ(other->setProperty(namespaces, framework.Get()), S_OK);
  EXPECT_EQ(Names(other.Get(), L"//psf:Option[@name = 'k:Second']"), List({L"fw:Option@k:Second"}));
}

// A selection from the document node may be kept while the tree stays as it is: each edit of the
// DOM must show in the same selection made again.
TEST_F(DomXPathTest, SelectionMadeAgainAfterAnEditFindsWhatTheEditedTreeHolds) {
  const auto element = [&](IXMLDOMDocument2* doc, const wchar_t* query) {
    ComPtr<IXMLDOMElement> e;
    EXPECT_EQ(SelectOne(doc, query).QueryInterface(&e), S_OK);
    return e;
  };
  // New nodes are copies, which change nothing in the tree until they are put into it.
  const auto copy = [&](IXMLDOMDocument2* doc, const wchar_t* query) {
    ComPtr<IXMLDOMNode> node;
    EXPECT_EQ(SelectOne(doc, query)->cloneNode(VARIANT_TRUE, node.Receive()), S_OK);
    return node;
  };
  constexpr const wchar_t* kOptions = L"//psf:Feature[@name = 'k:JobFeedDirection']/psf:Option";
  constexpr const wchar_t* kFirst = L"//psf:Option[@name = 'k:ShortEdgeFirst']";
  constexpr const wchar_t* kSecond = L"//psf:Option[@name = 'k:Second']";
  constexpr const wchar_t* kWidth = L"//psf:Value[. = '210000']";
  std::vector<ComPtr<IXMLDOMNode>> held;
  struct Case {
    const char* edit;
    const wchar_t* query;
    std::function<void(IXMLDOMDocument2*)> change;
    List after;
  };
  const Case cases[] = {
      {"removeChild", kOptions,
       [&](IXMLDOMDocument2* doc) {
         ComPtr<IXMLDOMNode> parent;
         EXPECT_EQ(SelectOne(doc, kSecond)->get_parentNode(parent.Receive()), S_OK);
         ComPtr<IXMLDOMNode> removed;
         EXPECT_EQ(parent->removeChild(SelectOne(doc, kSecond).Get(), removed.Receive()), S_OK);
         held.push_back(removed);  // alive, so that a stale answer shows as one
       },
       List({L"fw:Option@k:ShortEdgeFirst"})},
      {"appendChild", kOptions,
       [&](IXMLDOMDocument2* doc) {
         ComPtr<IXMLDOMNode> appended;
         EXPECT_EQ(SelectOne(doc, L"//psf:Feature[@name = 'k:JobFeedDirection']")
                       ->appendChild(copy(doc, kFirst).Get(), appended.Receive()),
                   S_OK);
       },
       List({L"fw:Option@k:ShortEdgeFirst", L"fw:Option@k:Second", L"fw:Option@k:ShortEdgeFirst"})},
      {"insertBefore", kOptions,
       [&](IXMLDOMDocument2* doc) {
         ComPtr<IXMLDOMNode> inserted;
         ComPtr<IXMLDOMNode> before = SelectOne(doc, kFirst);
         ComPtr<IXMLDOMNode> parent;
         EXPECT_EQ(before->get_parentNode(parent.Receive()), S_OK);
         VARIANT ref = UnknownVariant(before.Get());
         EXPECT_EQ(parent->insertBefore(copy(doc, kSecond).Get(), ref, inserted.Receive()), S_OK);
       },
       List({L"fw:Option@k:Second", L"fw:Option@k:ShortEdgeFirst", L"fw:Option@k:Second"})},
      {"replaceChild", kOptions,
       [&](IXMLDOMDocument2* doc) {
         ComPtr<IXMLDOMNode> old = SelectOne(doc, kSecond);
         ComPtr<IXMLDOMNode> parent;
         EXPECT_EQ(old->get_parentNode(parent.Receive()), S_OK);
         ComPtr<IXMLDOMNode> replaced;
         EXPECT_EQ(parent->replaceChild(copy(doc, kFirst).Get(), old.Get(), replaced.Receive()), S_OK);
       },
       List({L"fw:Option@k:ShortEdgeFirst", L"fw:Option@k:ShortEdgeFirst"})},
      {"setAttribute", kSecond,
       [&](IXMLDOMDocument2* doc) {
         ScopedBstr name(L"name");
         EXPECT_EQ(element(doc, kSecond)->setAttribute(name, ScopedVariant(L"k:Renamed").Get()), S_OK);
       },
       List()},
      {"removeAttribute", kSecond,
       [&](IXMLDOMDocument2* doc) {
         ScopedBstr name(L"name");
         EXPECT_EQ(element(doc, kSecond)->removeAttribute(name), S_OK);
       },
       List()},
      {"attribute put_value", kSecond,
       [&](IXMLDOMDocument2* doc) {
         ComPtr<IXMLDOMAttribute> attribute;
         ScopedBstr name(L"name");
         EXPECT_EQ(element(doc, kSecond)->getAttributeNode(name, attribute.Receive()), S_OK);
         EXPECT_EQ(attribute->put_value(ScopedVariant(L"k:Other").Get()), S_OK);
       },
       List()},
      {"setNamedItem", kSecond,
       [&](IXMLDOMDocument2* doc) {
         ComPtr<IXMLDOMNode> name = copy(doc, L"//psf:Option[@name = 'k:Second']/@name");
         ComPtr<IXMLDOMNamedNodeMap> map;
         EXPECT_EQ(element(doc, kFirst)->get_attributes(map.Receive()), S_OK);
         ComPtr<IXMLDOMNode> set;
         EXPECT_EQ(map->setNamedItem(name.Get(), set.Receive()), S_OK);
       },
       List({L"fw:Option@k:Second", L"fw:Option@k:Second"})},
      {"removeNamedItem", kSecond,
       [&](IXMLDOMDocument2* doc) {
         ComPtr<IXMLDOMNamedNodeMap> map;
         EXPECT_EQ(element(doc, kSecond)->get_attributes(map.Receive()), S_OK);
         ComPtr<IXMLDOMNode> removed;
         ScopedBstr name(L"name");
         EXPECT_EQ(map->removeNamedItem(name, removed.Receive()), S_OK);
       },
       List()},
      {"element put_text", kWidth,
       [&](IXMLDOMDocument2* doc) {
         ScopedBstr text(L"1");
         EXPECT_EQ(SelectOne(doc, kWidth)->put_text(text), S_OK);
       },
       List()},
      {"text put_nodeValue", kWidth,
       [&](IXMLDOMDocument2* doc) {
         ComPtr<IXMLDOMNode> text;
         EXPECT_EQ(SelectOne(doc, kWidth)->get_firstChild(text.Receive()), S_OK);
         EXPECT_EQ(text->put_nodeValue(ScopedVariant(L"2").Get()), S_OK);
       },
       List()},
      {"loadXML", kSecond,
       [&](IXMLDOMDocument2* doc) {
         VARIANT_BOOL ok = VARIANT_FALSE;
         ScopedBstr other(L"<fw:PrintTicket xmlns:fw='http://schemas.microsoft.com/windows/2003/08/printing/"
                          L"printschemaframework'><fw:Option name='k:Second' x='new'/></fw:PrintTicket>");
         EXPECT_EQ(doc->loadXML(other, &ok), S_OK);
       },
       List({L"fw:Option@k:Second"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit);
    ComPtr<IXMLDOMDocument2> doc = Ticket();
    EXPECT_FALSE(Names(doc.Get(), c.query).empty());
    c.change(doc.Get());
    EXPECT_EQ(Names(doc.Get(), c.query), c.after);
  }
}

TEST_F(DomXPathTest, BindingsSetAgainAfterOthersApplyAgain) {
  ComPtr<IXMLDOMDocument2> doc = Parse(L"<r xmlns:a='urn:a' xmlns:b='urn:b'><a:e n='in a'/><b:e n='in b'/></r>");
  ScopedBstr namespaces(L"SelectionNamespaces");
  const wchar_t* const settings[] = {L"xmlns:p='urn:a'", L"xmlns:p='urn:b'", L"xmlns:p='urn:a'", L"xmlns:p='urn:a'",
                                     L"xmlns:p=broken", L"xmlns:p='urn:b'"};
  const wchar_t* const found[] = {L"in a", L"in b", L"in a", L"in a", L"in a", L"in b"};
  for (std::size_t i = 0; i < std::size(settings); ++i) {
    SCOPED_TRACE(i);
    doc->setProperty(namespaces, ScopedVariant(settings[i]).Get());
    ComPtr<IXMLDOMNode> n = SelectOne(doc.Get(), L"//p:e/@n");
    ASSERT_TRUE(n);
    EXPECT_EQ(TextOf(n.Get()), found[i]);
  }
}

TEST_F(DomXPathTest, SelectSingleNodeGivesTheFirstMatchOrFalseAndNull) {
  ComPtr<IXMLDOMNode> node;
  ScopedBstr first(L"//psf:Option");
  ASSERT_EQ(m_doc->selectSingleNode(first, node.Receive()), S_OK);
  ComPtr<IXMLDOMElement> element;
  ASSERT_EQ(node.QueryInterface(&element), S_OK);
  ScopedVariant name;
  ScopedBstr attr(L"name");
  ASSERT_EQ(element->getAttribute(attr, name.Receive()), S_OK);
  EXPECT_EQ(Text(name.Get().bstrVal), L"k:ISOA4");

  ScopedBstr none(L"//psf:Missing");
  EXPECT_EQ(m_doc->selectSingleNode(none, node.Receive()), S_FALSE);
  EXPECT_FALSE(node);
  ScopedBstr otherNamespace(L"//other:Feature");
  EXPECT_EQ(m_doc->selectSingleNode(otherNamespace, node.Receive()), S_FALSE);
}

TEST_F(DomXPathTest, QueriesRelativeToANodeUseItAsContext) {
  ComPtr<IXMLDOMNode> feature;
  ScopedBstr q(L"//psf:Feature[@name='k:PageMediaSize']");
  ASSERT_EQ(m_doc->selectSingleNode(q, feature.Receive()), S_OK);
  ComPtr<IXMLDOMNode> option;
  ScopedBstr child(L"psf:Option");
  ASSERT_EQ(feature->selectSingleNode(child, option.Receive()), S_OK);
  ComPtr<IXMLDOMNode> value;
  ScopedBstr deep(L"psf:ScoredProperty/psf:Value");
  ASSERT_EQ(option->selectSingleNode(deep, value.Receive()), S_OK);
  ScopedVariant typed;
  ASSERT_EQ(value->get_nodeTypedValue(typed.Receive()), S_OK);
  ASSERT_EQ(typed.Type(), VT_BSTR);
  EXPECT_EQ(Text(typed.Get().bstrVal), L"210000");
}

// From an element, a relative path starts at it and an absolute one at the document, also
// within one union; each must select what its spelled-out form does.
TEST_F(DomXPathTest, PathsFromAnElementSelectWhatTheirSpelledOutFormSelects) {
  ComPtr<IXMLDOMNode> feature;
  ScopedBstr q(L"//psf:Feature[@name='k:PageMediaSize']");
  ASSERT_EQ(m_doc->selectSingleNode(q, feature.Receive()), S_OK);
  struct Case {
    const wchar_t* query;
    const wchar_t* spelledOut;
  };
  const Case cases[] = {
      {L"psf:Option", L"child::psf:Option"},
      {L"psf:Option/psf:ScoredProperty[@name = 'k:MediaSizeWidth']/psf:Value",
       L"child::psf:Option/child::psf:ScoredProperty[attribute::name = 'k:MediaSizeWidth']/child::psf:Value"},
      {L"psf:Option//psf:Value", L"child::psf:Option/descendant-or-self::node()/child::psf:Value"},
      {L"//psf:Feature[@name = 'k:Nested']/psf:Feature",
       L"/descendant-or-self::node()/child::psf:Feature[attribute::name = 'k:Nested']/child::psf:Feature"},
      {L"//psf:Option[@name = 'k:Second'] | psf:Option",
       L"/descendant-or-self::node()/child::psf:Option[attribute::name = 'k:Second'] | child::psf:Option"},
      {L"/psf:PrintTicket/psf:Feature[@name = 'k:JobFeedDirection'][@name = 'k:JobFeedDirection']/psf:Option",
       L"/child::psf:PrintTicket/child::psf:Feature[attribute::name = 'k:JobFeedDirection']/child::psf:Option"},
  };
  for (const Case& c : cases) {
    const List expected = Names(feature.Get(), c.spelledOut);
    EXPECT_FALSE(expected.empty()) << std::string(c.spelledOut, c.spelledOut + wcslen(c.spelledOut));
    EXPECT_EQ(Names(feature.Get(), c.query), expected) << std::string(c.query, c.query + wcslen(c.query));
  }
  EXPECT_TRUE(Names(feature.Get(), L"psf:Option[@name = 'k:Second']").empty()) << "the option of another feature";
  EXPECT_TRUE(Names(m_doc.Get(), L"//other:Feature | //psf:Feature[@name = 'k:none']").empty());
}

TEST_F(DomXPathTest, BadQueriesFailRatherThanFindNothing) {
  for (const wchar_t* query : {L"//psf:Feature[", L"//unbound:Feature", L"count(//psf:Feature)", L""}) {
    ComPtr<IXMLDOMNode> node;
    ScopedBstr q(query);
    EXPECT_TRUE(FAILED(m_doc->selectSingleNode(q, node.Receive()))) << "query: " << std::string(query, query + wcslen(query));
    EXPECT_FALSE(node);
  }
}

}  // namespace
}  // namespace msxml_test
