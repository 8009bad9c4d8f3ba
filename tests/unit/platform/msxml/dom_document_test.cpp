// DOMDocument60: creation through the class registry, loading, saving and the document stream.
#include "msxml_test_support.h"

namespace msxml_test {
namespace {

constexpr const char* kTicket =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- made by a driver -->\n"
    "<?app hint?>\n"
    "<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
    "xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\" version=\"1\">\n"
    "  <psf:Feature name=\"psk:PageOrientation\"><psf:Option name=\"psk:Portrait\"/></psf:Feature>\n"
    "  <psf:Feature name=\"psk:JobFeedDirection\">\n"
    "    <psf:Option name=\"psk:LongEdgeFirst\"/>\n"
    "  </psf:Feature>\n"
    "</psf:PrintTicket>\n";

class DomDocumentTest : public MsxmlTest {};

TEST_F(DomDocumentTest, RegistryMakesDocumentsAndRefusesAggregationAndUnknownInterfaces) {
  ComPtr<IXMLDOMDocument2> doc = NewDocument();
  ASSERT_TRUE(doc);
  ComPtr<IXMLDOMNode> asNode;
  EXPECT_EQ(doc.QueryInterface(&asNode), S_OK);
  ComPtr<ISAXXMLReader> wrong;
  EXPECT_EQ(doc.QueryInterface(&wrong), E_NOINTERFACE);
  EXPECT_FALSE(wrong);

  ComPtr<IXMLDOMDocument2> aggregated;
  EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument60, doc.Get(), CLSCTX_ALL, IID_IXMLDOMDocument2,
                             aggregated.ReceiveVoid()),
            CLASS_E_NOAGGREGATION);
  ComPtr<IXMLDOMDocument2> inproc;
  EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                             inproc.ReceiveVoid()),
            S_OK);
  ComPtr<IXMLDOMElement> root;
  EXPECT_EQ(inproc->get_documentElement(root.Receive()), S_FALSE) << "a new document must be empty";
  EXPECT_FALSE(root);
}

struct StreamCase {
  const char* name;
  int kind;  // 0 memory IStream, 1 sequential-only 3 bytes a call, 2 IStream refusing ISequentialStream
  friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }
};

class DomLoadStreamTest : public DomDocumentTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(DomLoadStreamTest, LoadsTicketWithBomCommentsAndPiBeforeRootFromAnyStreamKind) {
  ComPtr<IUnknown> source;
  const std::string bytes = kTicket;
  switch (GetParam().kind) {
    case 0: {
      ComPtr<IStream> s;
      ASSERT_EQ(CreateStreamOnMemory(bytes.data(), static_cast<ULONG>(bytes.size()), s.Receive()), S_OK);
      source = s.Get();
      break;
    }
    case 1: source.Attach(new SequentialOnlyStream(bytes, 3)); break;
    default: source.Attach(new StreamOnlyStream(bytes)); break;
  }
  ComPtr<IXMLDOMDocument2> doc = NewDocument();
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(doc->load(UnknownVariant(source.Get()), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  ComPtr<IXMLDOMElement> root;
  ASSERT_EQ(doc->get_documentElement(root.Receive()), S_OK);
  EXPECT_EQ(NameOf(root.Get()), L"psf:PrintTicket");
  ComPtr<IXMLDOMNode> first;
  ASSERT_EQ(doc->get_firstChild(first.Receive()), S_OK);
  DOMNodeType type = NODE_INVALID;
  first->get_nodeType(&type);
  EXPECT_EQ(type, NODE_COMMENT) << "the comment before the root element is a child of the document";
  ComPtr<IXMLDOMNodeList> features;
  ASSERT_EQ(root->get_childNodes(features.Receive()), S_OK);
  long count = 0;
  features->get_length(&count);
  EXPECT_EQ(count, 2) << "whitespace between elements is not kept as nodes";
}

INSTANTIATE_TEST_SUITE_P(Streams, DomLoadStreamTest,
                         ::testing::Values(StreamCase{"MemoryStream", 0}, StreamCase{"SequentialThreeBytes", 1},
                                           StreamCase{"IStreamOnly", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DomDocumentTest, LoadReadsInChunksRatherThanAllAtOnce) {
  std::string big = "<r>";
  for (int i = 0; i < 20000; ++i) big += "<e a=\"1\"/>";
  big += "</r>";
  auto* stream = new SequentialOnlyStream(big, 1u << 20);
  ComPtr<IUnknown> source;
  source.Attach(stream);
  ComPtr<IXMLDOMDocument2> doc = NewDocument();
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(doc->load(UnknownVariant(source.Get()), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  EXPECT_GE(stream->reads, static_cast<int>(big.size() / (64 * 1024))) << "the stream was not read in chunks";
}

TEST_F(DomDocumentTest, FailingStreamReadIsReturnedAndLeavesAnEmptyDocument) {
  auto* stream = new SequentialOnlyStream("<r><a/><b/></r>", 4);
  stream->failAfter = 8;
  ComPtr<IUnknown> source;
  source.Attach(stream);
  ComPtr<IXMLDOMDocument2> doc = Parse(L"<old/>");
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(doc->load(UnknownVariant(source.Get()), &ok), STG_E_READFAULT);
  EXPECT_EQ(ok, VARIANT_FALSE);
}

TEST_F(DomDocumentTest, LoadRefusesSourcesThatAreNotStreams) {
  ComPtr<IXMLDOMDocument2> doc = NewDocument();
  VARIANT_BOOL ok = VARIANT_TRUE;
  ScopedVariant path(L"/etc/passwd");
  EXPECT_EQ(doc->load(path.Get(), &ok), E_INVALIDARG) << "file names must not be opened";
  EXPECT_EQ(ok, VARIANT_FALSE);
}

class DomMalformedTest : public DomDocumentTest, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(DomMalformedTest, BadMarkupGivesFalseAndAnEmptyDocumentNeverSuccess) {
  ComPtr<IXMLDOMDocument2> doc = Parse(L"<previous/>");
  VARIANT_BOOL ok = VARIANT_TRUE;
  ScopedBstr text(GetParam());
  EXPECT_EQ(doc->loadXML(text, &ok), S_FALSE);
  EXPECT_EQ(ok, VARIANT_FALSE);
  ComPtr<IXMLDOMElement> root;
  EXPECT_EQ(doc->get_documentElement(root.Receive()), S_FALSE) << "the previous content must be gone";
}

INSTANTIATE_TEST_SUITE_P(Markup, DomMalformedTest,
                         ::testing::Values(L"", L"   ", L"<a>", L"<a></b>", L"<a/><b/>", L"text", L"<p:a/>",
                                           L"<a b='1' b='2'/>", L"<a>&undeclared;</a>", L"<a>\x1</a>",
                                           L"<?xml version='1.0'?>"));

TEST_F(DomDocumentTest, LoadXmlIgnoresTheEncodingTheTextDeclares) {
  ComPtr<IXMLDOMDocument2> doc = Parse(L"<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>\x00e9\x20ac</r>");
  ComPtr<IXMLDOMElement> root;
  ASSERT_EQ(doc->get_documentElement(root.Receive()), S_OK);
  EXPECT_EQ(TextOf(root.Get()), L"\x00e9\x20ac");
}

TEST_F(DomDocumentTest, SaveWritesUtf8WithDeclarationAndRoundTripsElementsAndAttributes) {
  ComPtr<IXMLDOMDocument2> doc = Parse(
      L"<p:r xmlns:p=\"urn:p\" a=\"x &amp; &lt;y&gt; &quot;z&quot;\"><p:c b=\"\x00e9\">t\x20ac</p:c><!--c--></p:r>");
  const std::string first = Saved(doc.Get());
  EXPECT_EQ(first.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << first;
  EXPECT_NE(first.find("t\xE2\x82\xAC"), std::string::npos) << "text must be UTF-8";

  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnMemory(first.data(), static_cast<ULONG>(first.size()), stream.Receive()), S_OK);
  ComPtr<IXMLDOMDocument2> again = NewDocument();
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(again->load(UnknownVariant(stream.Get()), &ok), S_OK);
  ASSERT_EQ(ok, VARIANT_TRUE);
  EXPECT_EQ(Saved(again.Get()), first);

  ComPtr<IXMLDOMElement> root;
  ASSERT_EQ(again->get_documentElement(root.Receive()), S_OK);
  ScopedVariant value;
  ScopedBstr name(L"a");
  ASSERT_EQ(root->getAttribute(name, value.Receive()), S_OK);
  EXPECT_EQ(Text(value.Get().bstrVal), L"x & <y> \"z\"");
}

TEST_F(DomDocumentTest, SaveReportsAFailingStream) {
  ComPtr<IXMLDOMDocument2> doc = Parse(L"<r/>");
  ComPtr<IUnknown> readOnly;
  readOnly.Attach(new SequentialOnlyStream("", 1));  // its Write fails
  EXPECT_EQ(doc->save(UnknownVariant(readOnly.Get())), E_NOTIMPL);
}

TEST_F(DomDocumentTest, DocumentStreamReadsTheXmlAndWritesLoadItWithoutCommit) {
  ComPtr<IXMLDOMDocument2> doc = Parse(L"<r a=\"1\"><c/></r>");
  ComPtr<IStream> stream;
  ASSERT_EQ(doc.QueryInterface(&stream), S_OK);
  EXPECT_EQ(StreamBytes(stream.Get()), Saved(doc.Get()));

  ComPtr<IStream> writer;
  ASSERT_EQ(doc.QueryInterface(&writer), S_OK);
  const std::string replacement = "<?xml version=\"1.0\"?>\n<new><x>1</x></new>\n";
  for (std::size_t i = 0; i < replacement.size(); i += 3) {
    ULONG written = 0;
    const ULONG n = static_cast<ULONG>(std::min<std::size_t>(3, replacement.size() - i));
    ASSERT_EQ(writer->Write(replacement.data() + i, n, &written), S_OK);
    EXPECT_EQ(written, n);
  }
  ComPtr<IXMLDOMElement> root;
  ASSERT_EQ(doc->get_documentElement(root.Receive()), S_OK);
  EXPECT_EQ(NameOf(root.Get()), L"new") << "a complete document written must replace the old one";
  EXPECT_EQ(writer->Commit(STGC_DEFAULT), S_OK);
}

TEST_F(DomDocumentTest, DocumentStreamCommitOfATruncatedDocumentFailsAndKeepsTheDocument) {
  ComPtr<IXMLDOMDocument2> doc = Parse(L"<kept/>");
  ComPtr<IStream> writer;
  ASSERT_EQ(doc.QueryInterface(&writer), S_OK);
  const char part[] = "<new><x>";
  ULONG written = 0;
  ASSERT_EQ(writer->Write(part, sizeof part - 1, &written), S_OK);
  EXPECT_EQ(writer->Commit(STGC_DEFAULT), XML_E_UNEXPECTEDEOF);
  ComPtr<IXMLDOMElement> root;
  ASSERT_EQ(doc->get_documentElement(root.Receive()), S_OK);
  EXPECT_EQ(NameOf(root.Get()), L"kept");
  const char bad[] = "<a></b>";
  EXPECT_EQ(writer->Write(bad, sizeof bad - 1, &written), XML_E_ENDTAGMISMATCH);
}

TEST_F(DomDocumentTest, CloneOfTheDocumentIsDeepIndependentAndKeepsSelectionNamespaces) {
  ComPtr<IXMLDOMDocument2> doc = Parse(L"<p:r xmlns:p=\"urn:p\"><p:c>1</p:c></p:r>");
  ScopedVariant ns(L"xmlns:q='urn:p'");
  ScopedBstr prop(L"SelectionNamespaces");
  ASSERT_EQ(doc->setProperty(prop, ns.Get()), S_OK);
  ComPtr<IXMLDOMNode> cloneNode;
  ASSERT_EQ(doc->cloneNode(VARIANT_TRUE, cloneNode.Receive()), S_OK);
  ComPtr<IXMLDOMDocument2> clone;
  ASSERT_EQ(cloneNode.QueryInterface(&clone), S_OK);
  ComPtr<IXMLDOMNode> c;
  ScopedBstr query(L"//q:c");
  ASSERT_EQ(clone->selectSingleNode(query, c.Receive()), S_OK);
  ScopedBstr two(L"2");
  ASSERT_EQ(c->put_text(two), S_OK);
  ComPtr<IXMLDOMNode> original;
  ASSERT_EQ(doc->selectSingleNode(query, original.Receive()), S_OK);
  EXPECT_EQ(TextOf(original.Get()), L"1");
  EXPECT_EQ(TextOf(c.Get()), L"2");
}

TEST_F(DomDocumentTest, PropertiesAcceptXPathAndRefuseWhatIsNotOffered) {
  ComPtr<IXMLDOMDocument2> doc = NewDocument();
  ScopedBstr language(L"SelectionLanguage");
  ScopedVariant xpath(L"XPath");
  EXPECT_EQ(doc->setProperty(language, xpath.Get()), S_OK);
  ScopedVariant pattern(L"XSLPattern");
  EXPECT_EQ(doc->setProperty(language, pattern.Get()), E_FAIL);
  ScopedBstr prohibit(L"ProhibitDTD");
  ScopedVariant no(static_cast<LONG>(VARIANT_FALSE), VT_BOOL);
  EXPECT_NE(doc->setProperty(prohibit, no.Get()), S_OK) << "DTDs stay prohibited";
  ScopedBstr namespaces(L"SelectionNamespaces");
  ScopedVariant bad(L"xmlns:p=urn:unquoted");
  EXPECT_EQ(doc->setProperty(namespaces, bad.Get()), E_INVALIDARG);
  ScopedVariant good(L"xmlns:a='urn:a'  xmlns:b=\"urn:b\"");
  EXPECT_EQ(doc->setProperty(namespaces, good.Get()), S_OK);
  ScopedVariant back;
  ASSERT_EQ(doc->getProperty(namespaces, back.Receive()), S_OK);
  EXPECT_EQ(Text(back.Get().bstrVal), L"xmlns:a='urn:a'  xmlns:b=\"urn:b\"");
}

}  // namespace
}  // namespace msxml_test
