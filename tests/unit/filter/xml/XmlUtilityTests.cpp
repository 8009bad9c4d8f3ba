/*
 * Checks XmlUtility's two ways of getting a document: CreateDocument for an empty one and
 * LoadFromText for one parsed from wide text. Results are read directly through the DOM
 * interfaces, with NodeName and NodeText from the shared helpers. Failures must arrive as
 * HresultError, with E_FAIL for text that does not parse and COM's own code where no apartment
 * exists.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "DomTestSupport.h"
#include "logging/HresultError.h"
#include "xml/XmlUtility.h"

namespace {

using XmlUtilityTest = ApartmentFixture;

TEST_F(XmlUtilityTest, CreateDocumentIsEmptyAndSynchronous) {
  ComPtr<IXMLDOMDocument2> document = XmlUtility::CreateDocument();
  ASSERT_TRUE(document);
  // Starts at the opposite of the expected value, so a getter that leaves it untouched fails the
  // test. The flag matters because an asynchronous load can return before the tree is complete.
  VARIANT_BOOL isAsync = VARIANT_TRUE;
  ASSERT_EQ(S_OK, document->get_async(&isAsync));
  EXPECT_EQ(VARIANT_FALSE, isAsync);
  ComPtr<IXMLDOMElement> root;
  // The return value is not compared with S_OK, because a document without a root answers S_FALSE
  // and a null pointer.
  document->get_documentElement(root.Receive());
  EXPECT_FALSE(root);
}

TEST_F(XmlUtilityTest, TicketTemplateGivesEmptyPrintTicketWithVersionAndFourDeclarations) {
  ComPtr<IXMLDOMDocument2> document = XmlUtility::LoadFromText(kTicketTemplate);
  ASSERT_TRUE(document);
  ComPtr<IXMLDOMElement> root;
  ASSERT_EQ(S_OK, document->get_documentElement(root.Receive()));
  EXPECT_EQ(L"psf:PrintTicket", NodeName(root));
  // Preset to true for the same reason as isAsync above: the expected false has to come from the
  // call.
  VARIANT_BOOL hasChildren = VARIANT_TRUE;
  root->hasChildNodes(&hasChildren);
  EXPECT_EQ(VARIANT_FALSE, hasChildren);

  // The declarations keep their order among themselves; where the parser lists them relative to
  // the version attribute is its own affair.
  ComPtr<IXMLDOMNamedNodeMap> attributes;
  ASSERT_EQ(S_OK, root->get_attributes(attributes.Receive()));
  long count = 0;
  ASSERT_EQ(S_OK, attributes->get_length(&count));
  std::wstring declarations;
  std::wstring version;
  for (long i = 0; i < count; ++i) {
    ComPtr<IXMLDOMNode> attribute;
    ASSERT_EQ(S_OK, attributes->get_item(i, attribute.Receive()));
    const std::wstring name = NodeName(attribute);
    // rfind with position 0 can match at the very start and nowhere else, so this is a prefix
    // test: "xmlns:psf" passes, "version" does not.
    if (name.rfind(L"xmlns:", 0) == 0) {
      declarations += name + L"=" + NodeText(attribute) + L" ";
    } else {
      EXPECT_EQ(L"version", name);
      version = NodeText(attribute);
    }
  }
  // Four declarations plus version. The count also catches a version attribute listed twice, which
  // the loop alone would accept.
  EXPECT_EQ(5, count);
  EXPECT_EQ(L"1", version);
  EXPECT_EQ(L"xmlns:xsd=http://www.w3.org/2001/XMLSchema xmlns:xsi=http://www.w3.org/2001/XMLSchema-instance "
            L"xmlns:psf=http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework "
            L"xmlns:psk=http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords ",
            declarations);
}

struct BadTextCase {
  const char* name;
  const wchar_t* text;
};

class XmlUtilityBadText : public ApartmentFixture, public ::testing::WithParamInterface<BadTextCase> {};

// The location must be in XmlUtility.cpp, so the error is raised by the text loader and not by the
// stream loader in DOMUtility.cpp.
TEST_P(XmlUtilityBadText, TextThatDoesNotParseRaisesEFailLocatedInXmlUtility) {
  try {
    XmlUtility::LoadFromText(GetParam().text);
    FAIL() << "no exception";
  } catch (const HresultError& error) {
    EXPECT_EQ(E_FAIL, error.GetHresult());
    EXPECT_NE(nullptr, std::strstr(error.what(), "Base/xml/XmlUtility.cpp(")) << error.what();
  }
}

// A null text is handled like an empty one. UnboundPrefix shows that namespaces are checked: the
// tag is complete, but psf is not declared. TwoRoots is refused because a document has one root
// element.
INSTANTIATE_TEST_SUITE_P(Cases, XmlUtilityBadText,
                         ::testing::Values(BadTextCase{"Empty", L""}, BadTextCase{"Null", nullptr},
                                           BadTextCase{"Truncated", L"<psf:PrintTicket xmlns:psf=\"urn:x\">"},
                                           BadTextCase{"UnboundPrefix", L"<psf:PrintTicket/>"},
                                           BadTextCase{"TwoRoots", L"<a/><b/>"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A new thread has not initialized COM itself, and being a plain TEST this adds no apartment on
// the main thread. The expected code is the runtime's and not the E_FAIL used for parse errors.
TEST(XmlUtility, OutsideAnyApartmentCreateDocumentRaisesTheRuntimesCode) {
  std::thread([] {
    try {
      XmlUtility::CreateDocument();
      FAIL() << "no exception";
    } catch (const HresultError& error) {
      EXPECT_EQ(CO_E_NOTINITIALIZED, error.GetHresult());
    }
  }).join();
}

}  // namespace
