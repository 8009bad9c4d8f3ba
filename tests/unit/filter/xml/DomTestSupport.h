/*
 * DescribeDocument finds the root and DescribeElement walks down from it, using NodeName and
 * NodeText for each piece of text. Two documents can then be compared as strings. A getter that
 * fails in those two helpers is recorded as a test failure and yields an empty string, so the walk
 * goes on.
 */
#pragma once
// Helpers for the DOM tests: a COM apartment per test, and a structural description of an
// element tree (names, attributes in order with their values, child elements) that does not
// depend on how the markup was spelt.
#include <gtest/gtest.h>

#include <string>

#include "com/com_ptr.h"
#include "msxml/msxml6.h"
#include "oleaut/scoped_bstr.h"
#include "utility/SafeCoInit.h"

// Base members outlive the test body's locals and the members of derived fixtures, so DOM pointers
// held in either are released while the apartment is still open.
class ApartmentFixture : public ::testing::Test {
 protected:
  SafeCoInit m_apartment{COINIT_MULTITHREADED};
};

inline std::wstring NodeName(IXMLDOMNode* pNode) {
  ScopedBstr name;
  EXPECT_EQ(S_OK, pNode->get_nodeName(name.Receive()));
  return name.Get() ? std::wstring(name.Get()) : std::wstring();
}

inline std::wstring NodeText(IXMLDOMNode* pNode) {
  ScopedBstr text;
  EXPECT_EQ(S_OK, pNode->get_text(text.Receive()));
  return text.Get() ? std::wstring(text.Get()) : std::wstring();
}

/// name[attr="value" ...](children...) for the element and its descendant elements.
inline std::wstring DescribeElement(IXMLDOMNode* pNode) {
  // For markup such as <a x="1"><b/>text</a> the result is a[x="1"](b[]()). Values are not
  // escaped, so the string is for comparing and not for parsing.
  std::wstring text = NodeName(pNode) + L"[";
  ComPtr<IXMLDOMNamedNodeMap> attributes;
  if (pNode->get_attributes(attributes.Receive()) == S_OK && attributes) {
    long count = 0;
    attributes->get_length(&count);
    for (long i = 0; i < count; ++i) {
      ComPtr<IXMLDOMNode> attribute;
      if (attributes->get_item(i, attribute.Receive()) != S_OK) continue;
      if (i > 0) text += L' ';
      text += NodeName(attribute) + L"=\"" + NodeText(attribute) + L"\"";
    }
  }
  text += L"](";
  ComPtr<IXMLDOMNode> child;
  pNode->get_firstChild(child.Receive());
  while (child) {
    DOMNodeType type = NODE_INVALID;
    child->get_nodeType(&type);
    // Text, comments and processing instructions are skipped, so a change in them does not show in
    // the description.
    if (type == NODE_ELEMENT) text += DescribeElement(child);
    // The sibling goes into its own pointer because child must stay alive while it is being asked;
    // a null sibling ends the loop.
    ComPtr<IXMLDOMNode> next;
    child->get_nextSibling(next.Receive());
    child = next;
  }
  return text + L")";
}

inline std::wstring DescribeDocument(IXMLDOMDocument2* pDocument) {
  ComPtr<IXMLDOMElement> root;
  if (pDocument->get_documentElement(root.Receive()) != S_OK || !root) return L"(no root)";
  return DescribeElement(root);
}

inline std::string Utf8Of(const std::wstring& text) {
  std::string out;
  // ASCII characters have the same value in UTF-8. Others are reported as a failure and left out
  // of the result.
  for (wchar_t c : text) {
    if (c < 0x80) out += static_cast<char>(c);
    else ADD_FAILURE() << "test text must be ASCII";
  }
  return out;
}

// The order of the declarations (xsd, xsi, psf, psk) matters: a test in the XmlUtility suite
// compares them in sequence.
inline constexpr const wchar_t* kTicketTemplate =
    L"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"
    L"<psf:PrintTicket version=\"1\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
    L" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    L" xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\""
    L" xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\"/>";
