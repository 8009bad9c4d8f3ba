// Namespace names are any text: both readers take a declaration whose name libxml2 calls no
// valid URI, and both still refuse markup that breaks a rule of namespaces; neither writes to
// stderr about it.
#include "msxml_test_support.h"

namespace msxml_test {
namespace {

struct MarkupCase {
  const char* name;
  const char* markup;
};

void PrintTo(const MarkupCase& c, std::ostream* os) { *os << c.name; }

class NamespaceNameTest : public MsxmlTest, public ::testing::WithParamInterface<MarkupCase> {
 protected:
  static HRESULT ParseWithSax(const std::string& markup) {
    ComPtr<ISAXXMLReader> reader = NewReader();
    ComPtr<RecordingHandler> handler;
    handler.Attach(new RecordingHandler);
    EXPECT_EQ(reader->putContentHandler(handler.Get()), S_OK);
    ComPtr<IUnknown> stream;
    stream.Attach(new SequentialOnlyStream(markup, 1u << 20));
    return reader->parse(UnknownVariant(stream.Get()));
  }
  static HRESULT LoadIntoDom(const std::string& markup) {
    ComPtr<IXMLDOMDocument2> doc = NewDocument();
    ComPtr<IUnknown> stream;
    stream.Attach(new SequentialOnlyStream(markup, 1u << 20));
    VARIANT_BOOL ok = VARIANT_FALSE;
    const HRESULT hr = doc->load(UnknownVariant(stream.Get()), &ok);
    return hr == S_OK && ok == VARIANT_TRUE ? S_OK : XML_E_NOT_WELL_FORMED;
  }
};

class AcceptedNamespaceNameTest : public NamespaceNameTest {};
class RefusedNamespaceMarkupTest : public NamespaceNameTest {};

TEST_P(AcceptedNamespaceNameTest, BothReadersTakeTheDocumentQuietly) {
  EXPECT_EQ("", StderrOf([&] { EXPECT_EQ(ParseWithSax(GetParam().markup), S_OK) << "SAX"; }));
  EXPECT_EQ("", StderrOf([&] { EXPECT_EQ(LoadIntoDom(GetParam().markup), S_OK) << "DOM"; }));
}

TEST_P(RefusedNamespaceMarkupTest, BothReadersRefuseItQuietly) {
  EXPECT_EQ("", StderrOf([&] { EXPECT_TRUE(IsXmlParseFailure(ParseWithSax(GetParam().markup))) << "SAX"; }));
  EXPECT_EQ("", StderrOf([&] { EXPECT_EQ(LoadIntoDom(GetParam().markup), XML_E_NOT_WELL_FORMED) << "DOM"; }));
}

INSTANTIATE_TEST_SUITE_P(
    Names, AcceptedNamespaceNameTest,
    ::testing::Values(MarkupCase{"NonAsciiCharacter", "<a xmlns:p=\"urn:\xC3\xA9\"/>"},
                      MarkupCase{"Braces", "<a xmlns:p=\"http://x/{y}\"/>"},
                      MarkupCase{"BadPercentEscape", "<a xmlns:p=\"urn:a%zz\"/>"},
                      MarkupCase{"QuotationMark", "<a xmlns:p=\"a&quot;b\"/>"},
                      MarkupCase{"LessThanSign", "<a xmlns:p=\"a&lt;b\"/>"},
                      MarkupCase{"Tab", "<a xmlns:p=\"a&#9;b\"/>"},
                      MarkupCase{"DefaultNamespace", "<a xmlns=\"urn:\xC3\xA9\"><b/></a>"},
                      MarkupCase{"OnAChildElement", "<a><b xmlns:q=\"http://x/{y}\" q:c=\"1\"/></a>"},
                      MarkupCase{"RelativeReference", "<a xmlns:p=\"relative/name\"/>"}),
    [](const ::testing::TestParamInfo<MarkupCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Markup, RefusedNamespaceMarkupTest,
    ::testing::Values(MarkupCase{"UndeclaredElementPrefix", "<p:a/>"},
                      MarkupCase{"UndeclaredAttributePrefix", "<a p:x=\"1\"/>"},
                      MarkupCase{"EmptyPrefixedNamespaceName", "<a xmlns:p=\"\"/>"},
                      MarkupCase{"SameAttributeThroughTwoPrefixes",
                                 "<a xmlns:p=\"urn:u\" xmlns:q=\"urn:u\" p:x=\"1\" q:x=\"2\"/>"},
                      MarkupCase{"XmlPrefixBoundElsewhere", "<a xmlns:xml=\"urn:x\"/>"},
                      MarkupCase{"XmlnsPrefixDeclared", "<a xmlns:xmlns=\"urn:x\"/>"},
                      MarkupCase{"NameWithTwoColons", "<a:b:c xmlns:a=\"urn:a\"/>"},
                      MarkupCase{"InvalidNameBesideABadNamespaceName", "<a xmlns:p=\"urn:\xC3\xA9\"><p:b></a>"}),
    [](const ::testing::TestParamInfo<MarkupCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace msxml_test
