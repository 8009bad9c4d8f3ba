/*
 * Builds ticket texts, parses them with MSXML 6 and reads the results back as plain strings, with
 * a leak check around each test. Ticket wraps a body in the tag made by Root, and Load parses it
 * and hands out a borrowed pointer while the fixture keeps the reference. SetUp records the live
 * object and string counts; TearDown drops the documents first and then expects the same counts. A
 * derived fixture with a SetUp of its own must call this one, or the baseline stays at zero.
 */
#pragma once
// Shared set-up of the print schema tests: a COM apartment, tickets parsed from text into
// DOMDocument60, and a check that every platform object and system string was given back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "com/combase.h"
#include "com/live_objects.h"
#include "com/scoped_com_initializer.h"
#include "msxml/msxml6.h"
#include "oleaut/scoped_bstr.h"
#include "oleaut/scoped_variant.h"

namespace ticket_fixture {

// Namespaces match by exact text, so these URIs must stay character for character what the schema
// defines.
inline constexpr const wchar_t* kFramework =
    L"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework";
inline constexpr const wchar_t* kKeywords =
    L"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords";

/// The root element's opening tag as drivers write it, with the usual declarations.
inline std::wstring Root(const std::wstring& framework = L"psf", const std::wstring& keywords = L"psk") {
  std::wstring root = L"<" + framework + L":PrintTicket xmlns:" + framework + L"=\"" + kFramework + L"\"";
  root += L" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
  root += L" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";
  // An empty keywords prefix leaves that namespace undeclared, which gives a ticket in which no
  // keyword prefix can be found.
  if (!keywords.empty()) root += L" xmlns:" + keywords + L"=\"" + kKeywords + L"\"";
  root += L" xmlns:ns0000=\"http://schemas.delvan.example/printing/oemdriverpt/DelvanV4\" version=\"1\">";
  return root;
}

// The closing tag uses the same framework prefix as the opening one, or the text would not parse.
// Ticket(L"", L"p", L"k") starts with <p:PrintTicket and ends with </p:PrintTicket>.
inline std::wstring Ticket(const std::wstring& body, const std::wstring& framework = L"psf",
                           const std::wstring& keywords = L"psk") {
  return L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + Root(framework, keywords) + body + L"</" + framework +
         L":PrintTicket>";
}

class TicketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_com.Succeeded());
    // The counts are a baseline, not an expected zero, so objects that were alive before the test
    // don't count against it.
    m_liveObjects = com::LiveObjectCount();
    m_liveStrings = com::LiveStringCount();
  }
  void TearDown() override {
    // The documents are held by the fixture and would otherwise be counted as leaks.
    m_documents.clear();
    EXPECT_EQ(com::LiveObjectCount(), m_liveObjects) << "a platform object was not released";
    EXPECT_EQ(com::LiveStringCount(), m_liveStrings) << "a system string was not freed";
  }

  /// A document holding the parsed text; an empty document when the text does not parse.
  IXMLDOMDocument2* Load(const std::wstring& xml, bool expectParsed = true) {
    ComPtr<IXMLDOMDocument2> pDocument;
    HRESULT hr = CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument2,
                                  pDocument.ReceiveVoid());
    EXPECT_EQ(hr, S_OK);
    if (FAILED(hr)) return nullptr;
    EXPECT_EQ(pDocument->put_async(VARIANT_FALSE), S_OK);
    ScopedBstr text(xml.c_str());
    VARIANT_BOOL parsed = VARIANT_FALSE;
    // The returned HRESULT is not used: the parsed flag tells whether the text was well formed,
    // and tests of bad input pass expectParsed as false.
    pDocument->loadXML(text, &parsed);
    EXPECT_EQ(parsed == VARIANT_TRUE, expectParsed);
    // The stored reference keeps the document alive after the local pointer goes, so the returned
    // raw pointer is valid until TearDown.
    m_documents.push_back(pDocument);
    return pDocument.Get();
  }

  static std::wstring Xml(IXMLDOMNode* pNode) {
    ScopedBstr xml;
    EXPECT_EQ(pNode->get_xml(xml.Receive()), S_OK);
    return xml.Get() ? std::wstring(xml.Get(), xml.Length()) : std::wstring();
  }

  // A null BSTR counts as an empty string. SysStringLen keeps text after an embedded null
  // character.
  static std::wstring Text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

  static std::wstring NodeName(IXMLDOMNode* pNode) {
    ScopedBstr name;
    EXPECT_EQ(pNode->get_nodeName(name.Receive()), S_OK);
    return Text(name);
  }

  static std::size_t Count(const std::wstring& text, const std::wstring& piece) {
    std::size_t count = 0;
    // The search moves on by one character, so overlapping matches count too: L"aa" occurs twice
    // in L"aaa".
    for (std::size_t at = text.find(piece); at != std::wstring::npos; at = text.find(piece, at + 1)) ++count;
    return count;
  }

 private:
  // Declared before the documents and so destroyed after them: COM must stay initialized while any
  // document is still to be released.
  ScopedComInitializer m_com;
  long m_liveObjects = 0;
  long m_liveStrings = 0;
  std::vector<ComPtr<IXMLDOMDocument2>> m_documents;
};

}  // namespace ticket_fixture
