// Ticket editing: removing features, making Feature/Option pairs and appending them.
#include <gtest/gtest.h>

#include "TicketFixture.h"
#include "logging/HresultError.h"
#include "xps/printschema/TicketSchemaHandler.h"

namespace {

using ticket_fixture::kFramework;
using ticket_fixture::Ticket;
using ticket_fixture::TicketTest;

// A failure code, so callers that test with FAILED notice a path without a match, unlike the
// S_FALSE that RemoveFeature and RemoveNode return.
constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

// PageOrientation occurs twice on purpose: directly under the root, and inside the option of
// PageMediaSize. A removal that looks just at the root's children would leave the second one
// behind. PageInputBin carries an option in the private ns0000 namespace that edits must leave
// alone.
const std::wstring kPageTicket = Ticket(LR"(
  <psf:Feature name="psk:PageOrientation"><psf:Option name="psk:Portrait"/></psf:Feature>
  <psf:Feature name="psk:PageMediaSize">
    <psf:Option name="psk:ISOA4">
      <psf:Feature name="psk:PageOrientation"><psf:Option name="psk:ReverseLandscape"/></psf:Feature>
    </psf:Option>
  </psf:Feature>
  <psf:Feature name="psk:PageInputBin"><psf:Option name="ns0000:Tray5"/></psf:Feature>)");

class TicketEditingTest : public TicketTest {
 protected:
  void SetUp() override {
    // The base set-up runs first, since it checks the COM apartment and takes the object and
    // string counts that TearDown compares with.
    TicketTest::SetUp();
    // The driver prefix is set on the class, not on one handler, so a value set by an earlier test
    // would carry over. With the empty prefix, private names come out under ns0000.
    PrintSchemaHandler::SetDriverPrefix(L"");
  }

  static long ChildCount(IXMLDOMNode* pNode) {
    ComPtr<IXMLDOMNodeList> pChildren;
    EXPECT_EQ(pNode->get_childNodes(pChildren.Receive()), S_OK);
    // Starting at -1 keeps a failed call from passing for an empty list.
    long count = -1;
    EXPECT_EQ(pChildren->get_length(&count), S_OK);
    return count;
  }

  static long AttributeCount(IXMLDOMNode* pNode) {
    ComPtr<IXMLDOMNamedNodeMap> pAttributes;
    EXPECT_EQ(pNode->get_attributes(pAttributes.Receive()), S_OK);
    long count = -1;
    EXPECT_EQ(pAttributes->get_length(&count), S_OK);
    return count;
  }

  // The prefix in a node name is just a label chosen by the ticket; the URI is what identifies the
  // element, so the tests check both.
  static std::wstring NamespaceOf(IXMLDOMNode* pNode) {
    ScopedBstr uri;
    EXPECT_EQ(pNode->get_namespaceURI(uri.Receive()), S_OK);
    return Text(uri);
  }

  // The new feature is the root's last child, holds exactly one option and nothing else.
  void ExpectLastChildFeature(IXMLDOMDocument2* pDocument, const std::wstring& framework,
                              const std::wstring& featureName, const std::wstring& optionName) {
    // A failed ASSERT leaves this helper but not the test that called it, so the caller's later
    // lines still run.
    ComPtr<IXMLDOMElement> pRoot;
    ASSERT_EQ(pDocument->get_documentElement(pRoot.Receive()), S_OK);
    ComPtr<IXMLDOMNode> pLast;
    ASSERT_EQ(pRoot->get_lastChild(pLast.Receive()), S_OK);
    ASSERT_TRUE(pLast);
    EXPECT_EQ(NodeName(pLast), framework + L":Feature");
    EXPECT_EQ(NamespaceOf(pLast), kFramework);
    // One attribute means the name and nothing else; the name's value is checked below.
    EXPECT_EQ(AttributeCount(pLast), 1);
    ComPtr<IXMLDOMElement> pFeature;
    ASSERT_EQ(pLast.QueryInterface(&pFeature), S_OK);
    ScopedVariant name;
    ScopedBstr attribute(L"name");
    EXPECT_EQ(pFeature->getAttribute(attribute, name.Receive()), S_OK);
    // The type is checked before bstrVal is read, because that union member holds a string just
    // for VT_BSTR. A missing attribute would arrive as another type and stop here.
    ASSERT_EQ(name.Type(), VT_BSTR);
    EXPECT_EQ(Text(name.Get().bstrVal), featureName);
    ASSERT_EQ(ChildCount(pLast), 1);
    ComPtr<IXMLDOMNode> pOption;
    ASSERT_EQ(pLast->get_firstChild(pOption.Receive()), S_OK);
    EXPECT_EQ(NodeName(pOption), framework + L":Option");
    EXPECT_EQ(NamespaceOf(pOption), kFramework);
    EXPECT_EQ(AttributeCount(pOption), 1);
    EXPECT_EQ(ChildCount(pOption), 0);
    ComPtr<IXMLDOMElement> pOptionElement;
    ASSERT_EQ(pOption.QueryInterface(&pOptionElement), S_OK);
    // The same variant receives the second attribute. If the feature's name were lost in the
    // process, the string count in TearDown would show it.
    EXPECT_EQ(pOptionElement->getAttribute(attribute, name.Receive()), S_OK);
    ASSERT_EQ(name.Type(), VT_BSTR);
    EXPECT_EQ(Text(name.Get().bstrVal), optionName);
  }
};

TEST_F(TicketEditingTest, RemoveFeatureRemovesEveryFeatureOfTheNameAtAnyDepth) {
  // The pointer is borrowed: the fixture keeps the document's reference until TearDown, so the
  // test must not release it.
  IXMLDOMDocument2* pDocument = Load(kPageTicket);
  TicketSchemaHandler handler(pDocument);
  // S_FALSE is the result even though two features go, and it is also the result below when none
  // is left. It therefore can't be used to learn whether anything was removed.
  EXPECT_EQ(handler.RemoveFeature(L"PageOrientation", KeywordsPrefix), S_FALSE);
  const std::wstring xml = Xml(pDocument);
  // The search is for the bare name, so it would also find one left under another prefix or at
  // another depth.
  EXPECT_EQ(Count(xml, L"PageOrientation"), 0u);
  EXPECT_EQ(Count(xml, L"psk:PageMediaSize"), 1u);  // the option that held one stays
  EXPECT_EQ(Count(xml, L"ns0000:Tray5"), 1u);
  EXPECT_EQ(handler.RemoveFeature(L"PageOrientation", KeywordsPrefix), S_FALSE);  // none left: at once
  // A removal without a match must leave the serialized ticket identical, character for character.
  EXPECT_EQ(Xml(pDocument), xml);
  // An empty name is refused, not treated as a name that matches nothing.
  EXPECT_EQ(handler.RemoveFeature(L"", KeywordsPrefix), E_INVALIDARG);
}

TEST_F(TicketEditingTest, CreatedFeatureAppendedToTheTicketIsItsLastChildAndNothingMore) {
  IXMLDOMDocument2* pDocument = Load(kPageTicket);
  TicketSchemaHandler handler(pDocument);
  ComPtr<IXMLDOMElement> pFeature;
  ComPtr<IXMLDOMElement> pOption;
  // The two kinds at the end choose the prefixes of the feature's and the option's name
  // separately, so a standard feature can hold a private option.
  ASSERT_EQ(handler.CreateFeatureOption(L"PageOrientation", L"Landscape", pFeature.Receive(), pOption.Receive(),
                                        KeywordsPrefix, KeywordsPrefix),
            S_OK);
  ASSERT_TRUE(pFeature);
  ASSERT_TRUE(pOption);
  // Detached until appended.
  ComPtr<IXMLDOMNode> pParent;
  // MSXML answers S_FALSE for a node without a parent. Creating the pair thus leaves the ticket as
  // it was until AppendToElement is called.
  EXPECT_EQ(pFeature->get_parentNode(pParent.Receive()), S_FALSE);
  // The path names the root without a prefix. The same text works for the ticket with the p prefix
  // further down, so adding the framework prefix is the handler's part. Appending the feature
  // brings its option along.
  EXPECT_EQ(handler.AppendToElement(L"PrintTicket", pFeature), S_OK);
  ExpectLastChildFeature(pDocument, L"psf", L"psk:PageOrientation", L"psk:Landscape");
}

TEST_F(TicketEditingTest, ReplacedFeatureOccursOnceAsTheLastChildAfterSaving) {
  IXMLDOMDocument2* pDocument = Load(kPageTicket);
  {
    TicketSchemaHandler handler(pDocument);
    // Removal has to come before the append: it takes out every feature of that name, and would
    // take the new one too if the order were turned round.
    handler.RemoveFeature(L"PageOrientation", KeywordsPrefix);
    ComPtr<IXMLDOMElement> pFeature;
    ComPtr<IXMLDOMElement> pOption;
    ASSERT_EQ(handler.CreateFeatureOption(L"PageOrientation", L"Landscape", pFeature.Receive(), pOption.Receive(),
                                          KeywordsPrefix, KeywordsPrefix),
              S_OK);
    ASSERT_EQ(handler.AppendToElement(L"PrintTicket", pFeature), S_OK);
  }
  // Saved and parsed again, as the next filter would read it.
  IXMLDOMDocument2* pReloaded = Load(Xml(pDocument));
  const std::wstring xml = Xml(pReloaded);
  // The quotes are part of the search text, so just whole attribute values count. One match means
  // both old features are gone and the new one is there.
  EXPECT_EQ(Count(xml, L"\"psk:PageOrientation\""), 1u);
  EXPECT_EQ(Count(xml, L"psk:Portrait"), 0u);
  ExpectLastChildFeature(pReloaded, L"psf", L"psk:PageOrientation", L"psk:Landscape");
  TicketSchemaHandler handler(pReloaded);
  ScopedBstr option;
  // The option name is returned without its prefix: psk:Landscape in the ticket is read back as
  // Landscape.
  EXPECT_EQ(handler.GetOptionName(L"PageOrientation", option.Receive(), KeywordsPrefix, KeywordsPrefix), S_OK);
  EXPECT_STREQ(option.Get(), L"Landscape");
}

TEST_F(TicketEditingTest, NewElementsTakeTheTicketsOwnPrefixesAndPrivateKinds) {
  IXMLDOMDocument2* pDocument =
      Load(Ticket(L"<p:Feature name=\"k:PageOrientation\"><p:Option name=\"k:Portrait\"/></p:Feature>", L"p", L"k"));
  TicketSchemaHandler handler(pDocument);
  EXPECT_EQ(handler.RemoveFeature(L"PageOrientation", KeywordsPrefix), S_FALSE);
  ComPtr<IXMLDOMElement> pFeature;
  ComPtr<IXMLDOMElement> pOption;
  // Mixed kinds: the keywords kind becomes this ticket's k, while the private kind becomes ns0000,
  // which gives k:PageOrientation holding ns0000:Tray9.
  ASSERT_EQ(handler.CreateFeatureOption(L"PageOrientation", L"Tray9", pFeature.Receive(), pOption.Receive(),
                                        KeywordsPrefix, DefaultPrivatePrefix),
            S_OK);
  ASSERT_EQ(handler.AppendToElement(L"PrintTicket", pFeature), S_OK);
  ExpectLastChildFeature(pDocument, L"p", L"k:PageOrientation", L"ns0000:Tray9");
  // A psf prefix on either new element would show up here, since the ticket itself declares the
  // framework namespace as p.
  EXPECT_EQ(Count(Xml(pDocument), L"psf:"), 0u);
}

TEST_F(TicketEditingTest, AppendToAPathThatSelectsNothingAppendsNothing) {
  IXMLDOMDocument2* pDocument = Load(kPageTicket);
  TicketSchemaHandler handler(pDocument);
  ComPtr<IXMLDOMElement> pFeature;
  ComPtr<IXMLDOMElement> pOption;
  ASSERT_EQ(handler.CreateFeatureOption(L"PageOrientation", L"Landscape", pFeature.Receive(), pOption.Receive(),
                                        KeywordsPrefix, KeywordsPrefix),
            S_OK);
  // The text is taken after the pair was made, so the comparisons below concern the appends alone.
  const std::wstring before = Xml(pDocument);
  // The root is a PrintTicket, so this path selects nothing. That is reported apart from an empty
  // path (E_INVALIDARG) and from a null element (E_POINTER).
  EXPECT_EQ(handler.AppendToElement(L"PrintCapabilities", pFeature), kNotFound);
  EXPECT_EQ(Xml(pDocument), before);
  ComPtr<IXMLDOMNode> pParent;
  // After the failed append the feature still has no parent, so the caller can append it elsewhere
  // or simply release it.
  EXPECT_EQ(pFeature->get_parentNode(pParent.Receive()), S_FALSE);
  EXPECT_EQ(handler.AppendToElement(L"", pFeature), E_INVALIDARG);
  EXPECT_EQ(handler.AppendToElement(L"PrintTicket", nullptr), E_POINTER);
  EXPECT_EQ(Xml(pDocument), before);
}

TEST_F(TicketEditingTest, CreateFeatureOptionRefusesBadArgumentsWithEmptyOutputs) {
  TicketSchemaHandler handler(Load(kPageTicket));
  // A value no real object has. If a failing call left its outputs untouched, 0x1 would still be
  // there; null proves that they were cleared. A caller may then release or test them after a
  // failure.
  IXMLDOMElement* pFeature = reinterpret_cast<IXMLDOMElement*>(0x1);
  IXMLDOMElement* pOption = reinterpret_cast<IXMLDOMElement*>(0x1);
  EXPECT_EQ(handler.CreateFeatureOption(L"", L"Landscape", &pFeature, &pOption, KeywordsPrefix, KeywordsPrefix),
            E_INVALIDARG);
  EXPECT_EQ(pFeature, nullptr);
  EXPECT_EQ(pOption, nullptr);
  // Here the feature's name is valid and the option's is not. No half-made pair may be handed out,
  // so the feature must be null as well.
  EXPECT_EQ(handler.CreateFeatureOption(L"PageOrientation", L"", &pFeature, &pOption, KeywordsPrefix, KeywordsPrefix),
            E_INVALIDARG);
  EXPECT_EQ(pFeature, nullptr);
  // Each output is needed. With one of them null the call fails outright and doesn't return just
  // the other element.
  EXPECT_EQ(handler.CreateFeatureOption(L"PageOrientation", L"Landscape", nullptr, &pOption, KeywordsPrefix,
                                        KeywordsPrefix),
            E_POINTER);
  EXPECT_EQ(handler.CreateFeatureOption(L"PageOrientation", L"Landscape", &pFeature, nullptr, KeywordsPrefix,
                                        KeywordsPrefix),
            E_POINTER);
  // An unknown kind raises before anything is made, so nothing is left to release.
  EXPECT_THROW(handler.CreateFeatureOption(L"PageOrientation", L"Landscape", &pFeature, &pOption, KeywordsPrefix,
                                           static_cast<NamespacePrefixKind>(9)),
               HresultError);
  // The outputs are raw pointers that nothing would release after an exception, so both must still
  // be null once it has been thrown.
  EXPECT_EQ(pFeature, nullptr);
  EXPECT_EQ(pOption, nullptr);
}

TEST_F(TicketEditingTest, ElementAttributeAndNodeOperationsRefuseNullArguments) {
  TicketSchemaHandler handler(Load(kPageTicket));
  ComPtr<IXMLDOMElement> pElement;
  // Name and namespace are both required: without the URI the element could not belong to the
  // print schema framework.
  EXPECT_EQ(handler.CreateElement(nullptr, kFramework, pElement.Receive()), E_INVALIDARG);
  EXPECT_EQ(handler.CreateElement(L"psf:Feature", nullptr, pElement.Receive()), E_INVALIDARG);
  ASSERT_EQ(handler.CreateElement(L"psf:Feature", kFramework, pElement.Receive()), S_OK);
  // Element, attribute name and value are required one by one. The namespace in between may be
  // null, as the successful calls below show, and gives a plain attribute such as name.
  EXPECT_EQ(handler.SetAttribute(nullptr, L"name", nullptr, L"v"), E_INVALIDARG);
  EXPECT_EQ(handler.SetAttribute(pElement, nullptr, nullptr, L"v"), E_INVALIDARG);
  EXPECT_EQ(handler.SetAttribute(pElement, L"name", nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(handler.SetAttribute(pElement, L"name", nullptr, L"psk:A"), S_OK);
  // Setting the same attribute again overwrites it, so the element ends with one name attribute
  // holding psk:B.
  EXPECT_EQ(handler.SetAttribute(pElement, L"name", nullptr, L"psk:B"), S_OK);  // replaces
  const std::wstring xml = Xml(pElement);
  EXPECT_EQ(Count(xml, L"name="), 1u) << xml;
  EXPECT_EQ(Count(xml, L"psk:B"), 1u) << xml;
  EXPECT_EQ(handler.RemoveNode(nullptr), E_POINTER);
  // Having no parent is not an error: S_FALSE says there was nothing to do, while a null node is a
  // caller's mistake and gives E_POINTER.
  EXPECT_EQ(handler.RemoveNode(pElement), S_FALSE);  // detached: no parent to remove it from
}

}  // namespace
