// Hostile input: entity expansion, external entities and DTDs, nesting depth; large values.
#include <cstdio>
#include <fstream>

#include "msxml_test_support.h"

namespace msxml_test {
namespace {

// Written to the secret file by SetUp and searched for in the parser output. The documents name
// only the file's path, so a hit means that the file's content was read.
constexpr const char* kMarker = "SECRET-MARKER-7f3a";

// Each level holds ten references to the one below: lol1 is 10 copies of "lol", lol2 is 100, and
// lol9 is 10^9 copies, or 3 billion characters. The root refers to lol9 in an attribute and again
// in its text, so both places where a parser may expand entities are tried.
constexpr const char* kBillionLaughs =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE lolz [\n"
    " <!ENTITY lol \"lol\">\n"
    " <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
    " <!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">\n"
    " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
    " <!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n"
    " <!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">\n"
    " <!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">\n"
    " <!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">\n"
    " <!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">\n"
    " <!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">\n"
    "]>\n"
    "<lolz a=\"&lol9;\">&lol9;</lolz>\n";

// Creates the secret file before each test and removes it afterwards, so a parser that did follow
// a reference would find something to leak and the searches for the marker mean something.
class SecurityTest : public MsxmlTest {
 protected:
  void SetUp() override {
    MsxmlTest::SetUp();
    m_secret = std::string(FDF_BUILD_DIR) + "/msxml_security_secret.txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test body parses anything.
    std::ofstream(m_secret) << kMarker << "\n";
  }
  void TearDown() override {
    std::remove(m_secret.c_str());
    MsxmlTest::TearDown();
  }

  /// Documents that try to read the secret file through an entity or a DTD.
  std::vector<std::string> ExternalReads() const {
    const std::string uri = "file://" + m_secret;
    // The forms differ in where the reference sits: entity in text, entity in an attribute,
    // external DTD subset, and parameter entity. Two entries do not use the secret file: one names
    // a system file, the other a loopback HTTP address.
    return {
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + uri + "\">]><r>&x;</r>",
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + uri + "\">]><r a=\"&x;\"/>",
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>",
        "<!DOCTYPE r SYSTEM \"" + uri + "\"><r/>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + uri + "\"> %p;]><r/>",
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"http://127.0.0.1:9/x\">]><r>&x;</r>",
    };
  }

  // Returns the result of parse so that each test can state the code it expects. The check on
  // putContentHandler is an EXPECT because ASSERT macros need a function that returns void.
  HRESULT SaxParse(const std::string& bytes, RecordingHandler* handler) {
    ComPtr<ISAXXMLReader> reader = NewReader();
    EXPECT_EQ(reader->putContentHandler(handler), S_OK);
    ComPtr<IUnknown> stream;
    stream.Attach(new SequentialOnlyStream(bytes, 1u << 20));
    return reader->parse(UnknownVariant(stream.Get()));
  }
  // Cuts each wide character down to one char. That is exact for ASCII, which is enough to search
  // for the marker and "root:".
  static std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

  std::string m_secret;
};

TEST_F(SecurityTest, SaxRefusesTheBillionLaughsBeforeExpandingAnything) {
  ComPtr<RecordingHandler> handler;
  handler.Attach(new RecordingHandler);
  EXPECT_EQ(SaxParse(kBillionLaughs, handler.Get()), XML_E_DTD_PROHIBITED);
  EXPECT_TRUE(handler->text.empty());
  // The root element is called lolz, so this search would also catch an event that carried the
  // element name, not just expanded text.
  for (const std::wstring& e : handler->events) EXPECT_EQ(e.find(L"lol"), std::wstring::npos);
}

TEST_F(SecurityTest, DomRefusesTheBillionLaughs) {
  ComPtr<IXMLDOMDocument2> doc = NewDocument();
  ComPtr<IStream> stream;
  // strlen leaves out the terminating zero, so the stream ends with the document's last newline.
  ASSERT_EQ(CreateStreamOnMemory(kBillionLaughs, static_cast<ULONG>(std::strlen(kBillionLaughs)), stream.Receive()),
            S_OK);
  // Starts as true, so the check below passes only if load itself writes false.
  VARIANT_BOOL ok = VARIANT_TRUE;
  // A refused document is reported as S_FALSE, which is a success code: a caller testing only with
  // SUCCEEDED would miss it and must look at the flag too.
  EXPECT_EQ(doc->load(UnknownVariant(stream.Get()), &ok), S_FALSE);
  EXPECT_EQ(ok, VARIANT_FALSE);
  ComPtr<IXMLDOMElement> root;
  // No root element is left behind, so a refused load does not expose a half-built tree.
  EXPECT_EQ(doc->get_documentElement(root.Receive()), S_FALSE);
}

TEST_F(SecurityTest, SaxNeverReadsExternalEntitiesOrDtds) {
  for (const std::string& attack : ExternalReads()) {
    ComPtr<RecordingHandler> handler;
    handler.Attach(new RecordingHandler);
    // The same code is expected for all forms, including those whose DTD declares no general
    // entity: the DTD itself is what gets refused.
    EXPECT_EQ(SaxParse(attack, handler.Get()), XML_E_DTD_PROHIBITED) << attack;
    for (const std::wstring& e : handler->events) {
      EXPECT_EQ(Narrow(e).find(kMarker), std::string::npos) << attack;
      // "root:" is the usual start of a passwd file and plays the marker's part for the entry that
      // names that file.
      EXPECT_EQ(Narrow(e).find("root:"), std::string::npos) << attack;
    }
  }
}

TEST_F(SecurityTest, DomNeverReadsExternalEntitiesOrDtds) {
  for (const std::string& attack : ExternalReads()) {
    ComPtr<IXMLDOMDocument2> doc = NewDocument();
    // Widening char by char is right only for ASCII, so the build path inside the URI must be
    // ASCII as well.
    const std::wstring wide(attack.begin(), attack.end());
    ScopedBstr text(wide.c_str());
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(doc->loadXML(text, &ok), S_FALSE) << attack;
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(Saved(doc.Get()).find(kMarker), std::string::npos) << attack;
  }
}

// The 5000 elements are properly closed and take only 35000 characters (5000 * 3 + 5000 * 4), so
// neither bad syntax nor size explains the refusal, just depth.
TEST_F(SecurityTest, DomBoundsNestingDepth) {
  std::wstring deep;
  for (int i = 0; i < 5000; ++i) deep += L"<e>";
  for (int i = 0; i < 5000; ++i) deep += L"</e>";
  ComPtr<IXMLDOMDocument2> doc = NewDocument();
  ScopedBstr text(deep.c_str());
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(doc->loadXML(text, &ok), S_FALSE);
  EXPECT_EQ(ok, VARIANT_FALSE);
}

TEST_F(SecurityTest, MegabyteAttributeValuesAndTextAreAccepted) {
  // Fixed pages carry long path data; libxml2's default 10 MB value limit must not apply.
  std::string value(11 * 1024 * 1024, 'M');
  // The value is 11534336 characters long and appears twice, so the attribute and the text each
  // exceed the limit on their own.
  const std::string page = "<Path Data=\"" + value + "\">" + value + "</Path>";
  // Keeps only lengths, not the data. The object lives on the stack, so AddRef and Release return
  // fixed numbers and nothing deletes it.
  struct LengthHandler final : public ISAXContentHandler {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE startDocument() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE endDocument() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t*, int, const wchar_t*, int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE endPrefixMapping(const wchar_t*, int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE startElement(const wchar_t*, int, const wchar_t*, int, const wchar_t*, int,
                                           ISAXAttributes* a) override {
      const wchar_t* v = nullptr;
      // Index 0 is Data, the only attribute. Returning the result passes a failed lookup on to the
      // reader, and so to the check on parse.
      return a->getValue(0, &v, &valueLength);
    }
    HRESULT STDMETHODCALLTYPE endElement(const wchar_t*, int, const wchar_t*, int, const wchar_t*, int) override {
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE characters(const wchar_t*, int n) override {
      // A reader may deliver one run of text in several calls, so the lengths are added up, not
      // overwritten.
      textLength += n;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ignorableWhitespace(const wchar_t*, int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE processingInstruction(const wchar_t*, int, const wchar_t*, int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE skippedEntity(const wchar_t*, int) override { return S_OK; }
    int valueLength = 0;
    long textLength = 0;
  } handler;
  ComPtr<ISAXXMLReader> reader = NewReader();
  ASSERT_EQ(reader->putContentHandler(&handler), S_OK);
  ComPtr<IUnknown> stream;
  stream.Attach(new SequentialOnlyStream(page, 1u << 16));
  ASSERT_EQ(reader->parse(UnknownVariant(stream.Get())), S_OK);
  // The value is pure ASCII, so its byte count equals the number of wide characters reported.
  EXPECT_EQ(handler.valueLength, static_cast<int>(value.size()));
  EXPECT_EQ(handler.textLength, static_cast<long>(value.size()));
  // Detaches the stack handler while it still exists, so the reader keeps no pointer to it.
  ASSERT_EQ(reader->putContentHandler(nullptr), S_OK);
}

}  // namespace
}  // namespace msxml_test
