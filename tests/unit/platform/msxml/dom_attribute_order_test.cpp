// An element's attributes and namespace declarations keep their document order in the attribute
// map, through edits and clones, and when the document is written; namespace names come back as
// the document gave them and are written escaped.
#include "msxml_test_support.h"

namespace msxml_test {
namespace {

using List = std::vector<std::wstring>;

class DomAttributeOrderTest : public MsxmlTest {
 protected:
  // The stream hands over at most chunk bytes a call, so the caller chooses where the parser's
  // input is split. A failed load is reported through EXPECT, which lets the function go on, and
  // the document is returned all the same.
  static ComPtr<IXMLDOMDocument2> Load(const std::string& markup, ULONG chunk) {
    ComPtr<IXMLDOMDocument2> doc = NewDocument();
    ComPtr<IUnknown> stream;
    stream.Attach(new SequentialOnlyStream(markup, chunk));
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(doc->load(UnknownVariant(stream.Get()), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE) << markup;
    return doc;
  }
  // The pointer may come back null when nothing matches. The expectation has failed by then, but
  // the caller still has to test the pointer before using it.
  static ComPtr<IXMLDOMNode> Find(IXMLDOMDocument2* doc, const wchar_t* path) {
    ComPtr<IXMLDOMNode> node;
    ScopedBstr query(path);
    EXPECT_EQ(doc->selectSingleNode(query, node.Receive()), S_OK) << "nothing at the path";
    return node;
  }
  static ComPtr<IXMLDOMElement> Root(IXMLDOMDocument* doc) {
    ComPtr<IXMLDOMElement> root;
    EXPECT_EQ(doc->get_documentElement(root.Receive()), S_OK);
    return root;
  }
  /// Names by index (get_length, get_item), checked against the walk with nextNode.
  static List Names(IXMLDOMNode* node) {
    List byIndex;
    List byWalk;
    ComPtr<IXMLDOMNamedNodeMap> map;
    EXPECT_EQ(node->get_attributes(map.Receive()), S_OK);
    if (!map) return byIndex;
    long length = 0;
    EXPECT_EQ(map->get_length(&length), S_OK);
    for (long i = 0; i < length; ++i) {
      ComPtr<IXMLDOMNode> item;
      EXPECT_EQ(map->get_item(i, item.Receive()), S_OK);
      if (item) byIndex.push_back(NameOf(item.Get()));
    }
    // The map keeps the position of the walk, so it is set back to the start before the first
    // nextNode. The loop ends at the first result other than S_OK.
    EXPECT_EQ(map->reset(), S_OK);
    for (ComPtr<IXMLDOMNode> item; map->nextNode(item.Receive()) == S_OK;) byWalk.push_back(NameOf(item.Get()));
    EXPECT_EQ(byIndex, byWalk) << "the index and the walk disagree";
    return byIndex;
  }
  static std::wstring XmlOf(IXMLDOMNode* node) {
    ScopedBstr xml;
    EXPECT_EQ(node->get_xml(xml.Receive()), S_OK);
    return Text(xml);
  }
};

struct OrderCase {
  const char* name;
  const char* markup;
  const wchar_t* path;  // the element whose attributes are listed
  List names;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class AttributeMapOrderTest : public DomAttributeOrderTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(AttributeMapOrderTest, MapListsDeclarationsAmongAttributesInDocumentOrder) {
  // One byte a call splits each longer name and reference between reads, three bytes split them at
  // other places, and 1 << 20 is more than the longest markup here. The order must not depend on
  // where a read ends.
  for (ULONG chunk : {1u, 3u, 1u << 20}) {
    ComPtr<IXMLDOMDocument2> doc = Load(GetParam().markup, chunk);
    ComPtr<IXMLDOMNode> node = Find(doc.Get(), GetParam().path);
    if (node) {
      EXPECT_EQ(Names(node.Get()), GetParam().names) << "chunk " << chunk;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Elements, AttributeMapOrderTest,
    ::testing::Values(
        OrderCase{"AttributeBeforeTheDeclarations", "<p:r version=\"1\" xmlns:p=\"urn:p\" xmlns=\"urn:d\"/>", L"/*",
                  {L"version", L"xmlns:p", L"xmlns"}},
        OrderCase{"DeclarationsBetweenAttributes",
                  "<r a=\"1\" xmlns:p=\"urn:p\" b=\"2\" xmlns:q=\"urn:q\" p:c=\"3\"/>", L"/*",
                  {L"a", L"xmlns:p", L"b", L"xmlns:q", L"p:c"}},
        OrderCase{"DeclarationsFirst", "<r xmlns:p=\"urn:p\" a=\"1\"/>", L"/*", {L"xmlns:p", L"a"}},
        OrderCase{"SingleQuotesAndWhiteSpaceAroundEquals", "<r\n a = '1'\txmlns:p\n=\n'urn:p' ></r>", L"/*",
                  {L"a", L"xmlns:p"}},
        OrderCase{"ValueThatReadsLikeADeclaration", "<r a=\"xmlns:q='urn:q' b=&quot;\" xmlns:p=\"urn:p\"/>", L"/*",
                  {L"a", L"xmlns:p"}},
        OrderCase{"ReservedXmlAttribute", "<r xml:lang=\"en\" xmlns:p=\"urn:p\"/>", L"/*", {L"xml:lang", L"xmlns:p"}},
        OrderCase{"ChildAfterCommentTextAndProcessingInstruction",
                  "<r><!-- a > b --><?pi x > y?>t &gt; u<c a=\"&lt;\" xmlns:p=\"urn:p\"/></r>", L"/*/*",
                  {L"a", L"xmlns:p"}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// The element starts with a, xmlns:p, b. Taking a away leaves xmlns:p, b. Setting c and then
// xmlns:q adds both at the end, so a declaration made through setAttribute is listed like any
// attribute.
TEST_F(DomAttributeOrderTest, EditsKeepEveryOtherAttributeWhereItStood) {
  ComPtr<IXMLDOMDocument2> doc = Load("<r a=\"1\" xmlns:p=\"urn:p\" b=\"2\"/>", 1u << 20);
  ComPtr<IXMLDOMElement> root = Root(doc.Get());
  ScopedBstr a(L"a");
  ASSERT_EQ(root->removeAttribute(a), S_OK);
  EXPECT_EQ(Names(root.Get()), List({L"xmlns:p", L"b"}));
  ScopedBstr c(L"c");
  ScopedVariant three(L"3");
  ASSERT_EQ(root->setAttribute(c, three.Get()), S_OK);
  ScopedBstr q(L"xmlns:q");
  ScopedVariant uri(L"urn:q");
  ASSERT_EQ(root->setAttribute(q, uri.Get()), S_OK);
  EXPECT_EQ(Names(root.Get()), List({L"xmlns:p", L"b", L"c", L"xmlns:q"})) << "new ones come last";
}

// Written in the style the document is saved in: double quotes, one space between attributes, no
// white space between elements and a short tag for the empty child. The save and clone tests
// compare whole strings, so another style here would fail them with the order unchanged.
constexpr const char kInterleaved[] =
    "<r b=\"1\" xmlns:p=\"urn:p\" a=\"2\" xmlns=\"urn:d\"><p:c z=\"1\" xmlns:q=\"urn:q\" q:y=\"2\"/></r>";

TEST_F(DomAttributeOrderTest, SavedDocumentHasEveryAttributeWhereTheDocumentHadIt) {
  ComPtr<IXMLDOMDocument2> doc = Load(kInterleaved, 1u << 20);
  const std::string saved = Saved(doc.Get());
  EXPECT_EQ(saved, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + kInterleaved + "\n");
  EXPECT_EQ(Names(Root(doc.Get()).Get()), List({L"b", L"xmlns:p", L"a", L"xmlns"})) << "the save changed nothing";
  // Loading the saved text and saving it again must give the same bytes, so the XML declaration
  // and the last line break are not added a second time.
  EXPECT_EQ(Saved(Load(saved, 1u << 20).Get()), saved);
}

TEST_F(DomAttributeOrderTest, ClonesAndTheirMarkupKeepTheOrder) {
  ComPtr<IXMLDOMDocument2> doc = Load(kInterleaved, 1u << 20);
  ComPtr<IXMLDOMNode> copy;
  ASSERT_EQ(doc->cloneNode(VARIANT_TRUE, copy.Receive()), S_OK);
  ComPtr<IXMLDOMDocument2> copied;
  ASSERT_EQ(copy.QueryInterface(&copied), S_OK);
  EXPECT_EQ(Saved(copied.Get()), Saved(doc.Get()));

  // A shallow clone leaves out the child p:c but still carries the element's own attributes and
  // declarations.
  ComPtr<IXMLDOMNode> element;
  ASSERT_EQ(Root(doc.Get())->cloneNode(VARIANT_FALSE, element.Receive()), S_OK);
  EXPECT_EQ(Names(element.Get()), List({L"b", L"xmlns:p", L"a", L"xmlns"}));
  // The markup of a single element has neither the XML declaration nor the line breaks that Saved
  // gives for the document.
  EXPECT_EQ(XmlOf(Root(doc.Get()).Get()), L"<r b=\"1\" xmlns:p=\"urn:p\" a=\"2\" xmlns=\"urn:d\">"
                                           L"<p:c z=\"1\" xmlns:q=\"urn:q\" q:y=\"2\"/></r>");
}

TEST_F(DomAttributeOrderTest, NamespaceNamesComeBackDecodedAndAreWrittenEscaped) {
  // The markup below spells the ampersand, the less-than sign, the quote and the tab of this name
  // as references. A literal tab in an attribute value is read back as a space, so the save has to
  // write the tab as a character reference or the reload at the end would give another name.
  const std::wstring name = L"urn:a?b&c<d\"e\tf";
  ComPtr<IXMLDOMDocument2> doc =
      Load("<p:r xmlns:p=\"urn:a?b&amp;c&lt;d&quot;e&#9;f\" p:x=\"1\"><s xmlns=\"urn:g&#38;h\"/></p:r>", 1u << 20);
  ComPtr<IXMLDOMElement> root = Root(doc.Get());
  ScopedVariant value;
  ScopedBstr p(L"xmlns:p");
  ASSERT_EQ(root->getAttribute(p, value.Receive()), S_OK);
  EXPECT_EQ(Text(value.Get().bstrVal), name);
  ScopedBstr uri;
  ASSERT_EQ(root->get_namespaceURI(uri.Receive()), S_OK);
  EXPECT_EQ(Text(uri), name);
  ComPtr<IXMLDOMNode> child;
  ASSERT_EQ(root->get_firstChild(child.Receive()), S_OK);
  ASSERT_EQ(child->get_namespaceURI(uri.Receive()), S_OK);
  EXPECT_EQ(Text(uri), L"urn:g&h");

  const std::string saved = Saved(doc.Get());
  EXPECT_NE(saved.find("xmlns:p=\"urn:a?b&amp;c&lt;d&quot;e&#9;f\""), std::string::npos) << saved;
  ComPtr<IXMLDOMDocument2> again = Load(saved, 1u << 20);
  ASSERT_EQ(Root(again.Get())->get_namespaceURI(uri.Receive()), S_OK);
  EXPECT_EQ(Text(uri), name) << "the written name reads back the same";
}

}  // namespace
}  // namespace msxml_test
