// DOMDocument60 loading the same bytes again, as it does for the print ticket of every page: each
// load gives the document a parse of those bytes would, a tree of its own.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "msxml_test_support.h"

namespace msxml_test {
namespace {

using namespace std::string_literals;

// Loads the same bytes into several documents and checks that each behaves as if it alone had
// parsed them. Load turns bytes into a document through a stream, and Signature flattens that
// document into one string, so most tests compare a later load's signature with an earlier one.
// The parameterized tests run this over different markup, one test passes documents between two
// threads, and the selection tests check that XPath answers come from the asking document's own
// tree. Edits are made to one load while others are kept or made afterwards, so shared state would
// show up as a difference.
class DomRepeatedLoadTest : public MsxmlTest {
 protected:
  /// Loads bytes from a stream that, after the first pauseAt of them, delivers nothing once.
  static HRESULT LoadWithPause(IXMLDOMDocument2* doc, const std::string& bytes, std::size_t pauseAt, VARIANT_BOOL* ok) {
    // Attach takes over the reference that new created, so the stream is released when source goes
    // out of scope at the end of this call.
    auto* stream = new SequentialOnlyStream(bytes, 1u << 20);
    stream->pauseAt = static_cast<long>(pauseAt);
    ComPtr<IUnknown> source;
    source.Attach(stream);
    return doc->load(UnknownVariant(source.Get()), ok);
  }
  // The pause is placed at bytes.size(), so it falls where the input ends and no content follows
  // it. The checks are EXPECT because ASSERT cannot be used in a function that returns a value;
  // after a failed load the caller still gets the document.
  static ComPtr<IXMLDOMDocument2> Load(const std::string& bytes) {
    ComPtr<IXMLDOMDocument2> doc = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(LoadWithPause(doc.Get(), bytes, bytes.size(), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    return doc;
  }
  /// What the document shows: its saved text, and every element with the namespace its name is
  /// in and its attribute map in order.
  static std::wstring Signature(IXMLDOMDocument2* doc) {
    std::wstring out;
    // Each saved byte becomes one wide character without being decoded. The cast through unsigned
    // char keeps bytes above 0x7F from being sign-extended: 0xC3 gives 0x00C3 and not 0xFFC3 where
    // char is signed.
    for (char c : Saved(doc)) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
    ComPtr<IXMLDOMNodeList> elements;
    ScopedBstr all(L"//*");
    EXPECT_EQ(doc->selectNodes(all, elements.Receive()), S_OK);
    // Receive refills the same pointer on each pass, and the loop stops at the first result other
    // than S_OK, which nextNode gives once the list is used up.
    for (ComPtr<IXMLDOMNode> element; elements->nextNode(element.Receive()) == S_OK;) {
      ScopedBstr uri;
      element->get_namespaceURI(uri.Receive());
      out += L"\n" + NameOf(element.Get()) + L" {" + Text(uri) + L"}";
      ComPtr<IXMLDOMNamedNodeMap> attributes;
      EXPECT_EQ(element->get_attributes(attributes.Receive()), S_OK);
      long count = 0;
      attributes->get_length(&count);
      // Attributes are written in map order and not sorted, so two loads that differ only in that
      // order get different signatures.
      for (long i = 0; i < count; ++i) {
        ComPtr<IXMLDOMNode> attribute;
        EXPECT_EQ(attributes->get_item(i, attribute.Receive()), S_OK);
        ScopedBstr attributeUri;
        attribute->get_namespaceURI(attributeUri.Receive());
        out += L" " + NameOf(attribute.Get()) + L"{" + Text(attributeUri) + L"}=" + TextOf(attribute.Get());
      }
    }
    return out;
  }
};

// The selection tests depend on this content: exactly two psf:Feature elements, one of them named
// psk:PageInputBin, each with a single option.
constexpr const char* kTicket =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
    "xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\" version=\"1\">\n"
    "  <psf:Feature name=\"psk:PageOrientation\"><psf:Option name=\"psk:Portrait\"/></psf:Feature>\n"
    "  <psf:Feature name=\"psk:PageInputBin\"><psf:Option name=\"psk:Tray5\"/></psf:Feature>\n"
    "</psf:PrintTicket>\n";

struct MarkupCase {
  // bytes is a std::string because the markup may contain zero bytes. PrintTo makes a failing test
  // show the case's name in place of its raw bytes.
  const char* name;
  std::string bytes;
  friend void PrintTo(const MarkupCase& c, std::ostream* os) { *os << c.name; }
};

class DomRepeatedLoadCaseTest : public DomRepeatedLoadTest, public ::testing::WithParamInterface<MarkupCase> {};

// The temporary document lives until the end of each full expression, so the pointer passed to
// Signature stays valid, and the test lets go of each load before making the next one.
TEST_P(DomRepeatedLoadCaseTest, LoadingTheSameBytesAgainGivesWhatTheFirstLoadGave) {
  const std::wstring first = Signature(Load(GetParam().bytes).Get());
  EXPECT_EQ(Signature(Load(GetParam().bytes).Get()), first);
  EXPECT_EQ(Signature(Load(GetParam().bytes).Get()), first);
}

TEST_P(DomRepeatedLoadCaseTest, EditingOneLoadLeavesTheNextLoadOfTheSameBytesAsTheBytesSay) {
  const std::wstring original = Signature(Load(GetParam().bytes).Get());
  ComPtr<IXMLDOMDocument2> edited = Load(GetParam().bytes);
  ComPtr<IXMLDOMElement> root;
  ASSERT_EQ(edited->get_documentElement(root.Receive()), S_OK);
  ScopedBstr name(L"edited");
  ScopedVariant value(L"yes");
  ASSERT_EQ(root->setAttribute(name, value.Get()), S_OK);
  ComPtr<IXMLDOMNode> child;
  // A root without children skips the removal. That happens for the UTF-16 case, whose root is an
  // empty element, so there the new attribute is the only edit.
  if (root->get_firstChild(child.Receive()) == S_OK) {
    ComPtr<IXMLDOMNode> removed;
    ASSERT_EQ(root->removeChild(child.Get(), removed.Receive()), S_OK);
  }
  // If the edit did not show in the signature, the comparison below would pass without proving
  // anything.
  ASSERT_NE(Signature(edited.Get()), original);
  // The edited document is still alive here, so the new load is made while a changed tree of the
  // same bytes exists.
  EXPECT_EQ(Signature(Load(GetParam().bytes).Get()), original) << "an edit reached a later load";
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores. In the redeclared prefix case p:b and p:c are in urn:2, while p:d after them is in
// urn:1 again. The UTF-16 literal needs its s suffix: without it the string would end at the first
// zero byte, after three bytes.
INSTANTIATE_TEST_SUITE_P(
    Markup, DomRepeatedLoadCaseTest,
    ::testing::Values(
        MarkupCase{"Ticket", kTicket},
        MarkupCase{"BomCommentAndPiAroundTheRoot",
                   "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!--before--><?app hint?><r><c/></r><!--after-->"},
        MarkupCase{"DeclarationsAmongAttributes", "<p:r a=\"1\" xmlns:p=\"urn:p\" b=\"2\" xmlns=\"urn:d\" c=\"3\"><x/></p:r>"},
        MarkupCase{"PrefixRedeclaredInsideAndUsedAfter",
                   "<a xmlns:p=\"urn:1\"><p:b xmlns:p=\"urn:2\" p:at=\"in\"><p:c/></p:b><p:d p:at=\"out\"/></a>"},
        MarkupCase{"AmpersandInANamespaceName", "<r xmlns:q=\"urn:a&amp;b\"><q:e q:x=\"1\"/></r>"},
        MarkupCase{"TextCdataReferencesAndXmlLang",
                   "<r xml:lang=\"en\">a &amp; b &#x20AC; <![CDATA[<raw>]]> c<e xml:space=\"preserve\">  </e></r>"},
        MarkupCase{"Utf16WithByteOrderMark", "\xFF\xFE<\0r\0 \0a\0=\0\"\0\xE9\0\"\0/\0>\0"s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DomRepeatedLoadTest, BytesThatComeAfterAPauseBehindADocumentLoadedBeforeAreStillRead) {
  // This load makes the ticket bytes ones that were seen before, so the next stream matches them
  // completely up to its pause.
  Load(kTicket);
  ComPtr<IXMLDOMDocument2> doc = NewDocument();
  VARIANT_BOOL ok = VARIANT_FALSE;
  const std::string ticket = kTicket;
  ASSERT_EQ(LoadWithPause(doc.Get(), ticket + "<!--late-->", ticket.size(), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  ComPtr<IXMLDOMNode> last;
  ASSERT_EQ(doc->get_lastChild(last.Receive()), S_OK);
  // Starting from NODE_INVALID means a get_nodeType call that fails cannot pass for a comment.
  DOMNodeType type = NODE_INVALID;
  last->get_nodeType(&type);
  EXPECT_EQ(type, NODE_COMMENT) << "the comment after the pause was not read";

  // A document that is not well formed gives S_FALSE, which is not a failure code. ok still holds
  // VARIANT_TRUE from the load above, so the load itself has to set it to VARIANT_FALSE.
  ASSERT_EQ(LoadWithPause(doc.Get(), ticket + "<late/>", ticket.size(), &ok), S_FALSE);
  EXPECT_EQ(ok, VARIANT_FALSE) << "a second root element after the pause must make the load fail";
}

TEST_F(DomRepeatedLoadTest, TheSameBytesAsTextAndFromAStreamEachFollowTheirOwnEncodingRule) {
  // loadXML ignores the declared encoding (its text is Unicode); a stream's bytes follow it.
  const wchar_t* text = L"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\x00e9</r>";
  // These bytes are also what the text above becomes in UTF-8. Read as ISO-8859-1, C3 A9 is two
  // characters, U+00C3 and U+00A9; read as UTF-8 it would be the single U+00E9.
  const std::string bytes = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xC3\xA9</r>";
  // In the second round each form is loaded after the other one has been, so a result kept from
  // the wrong form would show.
  for (int round = 0; round < 2; ++round) {
    ComPtr<IXMLDOMElement> root;
    ASSERT_EQ(Parse(text)->get_documentElement(root.Receive()), S_OK);
    EXPECT_EQ(TextOf(root.Get()), L"\x00e9");
    ASSERT_EQ(Load(bytes)->get_documentElement(root.Receive()), S_OK);
    EXPECT_EQ(TextOf(root.Get()), L"\x00c3\x00a9");
  }
}

TEST_F(DomRepeatedLoadTest, TicketsLoadedOnOneThreadAndEditedOnAnotherShareNothingWithLaterLoads) {
  const std::wstring expected = Signature(Load(kTicket).Get());
  // A question of its own each time, so that both threads add to what the loads share.
  const auto ask = [](IXMLDOMDocument2* doc, const std::wstring& who, int i) {
    ComPtr<IXMLDOMNodeList> none;
    ScopedBstr query((L"//*[@name = '" + who + std::to_wstring(i) + L"']").c_str());
    EXPECT_EQ(doc->selectNodes(query, none.Receive()), S_OK);
  };
  std::mutex lock;
  std::condition_variable ready;
  std::deque<ComPtr<IXMLDOMDocument2>> loaded;
  bool done = false;
  int mismatches = 0;
  // Only the editor thread counts here, while mismatches belongs to the loader thread. Both are
  // read after the join.
  std::atomic<int> editorMismatches{0};
  std::thread editor([&] {
    // COM is initialized per thread. Declared outside the loop, this outlives every document the
    // thread handles.
    ScopedComInitializer com;
    for (int i = 0;; ++i) {
      ComPtr<IXMLDOMDocument2> doc;
      {
        std::unique_lock<std::mutex> hold(lock);
        ready.wait(hold, [&] { return done || !loaded.empty(); });
        // The wait ends when there is a document or when done is set, and the thread leaves only
        // on an empty queue, so documents queued before done are still checked. The lock is
        // dropped before the slow work below, which lets both threads select at once.
        if (loaded.empty()) return;
        doc = loaded.front();
        loaded.pop_front();
      }
      if (Signature(doc.Get()) != expected) ++editorMismatches;  // selects while the loader does
      ask(doc.Get(), L"editor", i);
      // New names, so that the edit adds to whatever dictionary the tree's names live in.
      ComPtr<IXMLDOMElement> root;
      // A failed ASSERT returns from this lambda only: the editor thread ends, while the loader
      // finishes its rounds and can still join it.
      ASSERT_EQ(doc->get_documentElement(root.Receive()), S_OK);
      ComPtr<IXMLDOMElement> added;
      ScopedBstr name((L"psf:Added" + std::to_wstring(i)).c_str());
      ASSERT_EQ(doc->createElement(name, added.Receive()), S_OK);
      ComPtr<IXMLDOMNode> appended;
      ASSERT_EQ(root->appendChild(added.Get(), appended.Receive()), S_OK);
    }
  });
  for (int i = 0; i < 200; ++i) {
    ComPtr<IXMLDOMDocument2> doc = Load(kTicket);
    if (Signature(doc.Get()) != expected) ++mismatches;
    ask(doc.Get(), L"loader", i);
    // The loader finishes its own selections before taking the lock, and does not use the document
    // again once it is queued, because the editor may change it from then on.
    std::lock_guard<std::mutex> hold(lock);
    loaded.push_back(doc);
    ready.notify_one();
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    // done is set under the same mutex the waiting thread checks it with, so the wakeup cannot
    // fall between that check and the wait.
    done = true;
    ready.notify_one();
  }
  editor.join();
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(editorMismatches.load(), 0);
}

// Loads of the same bytes may share what their selections found; each must still answer with
// its own nodes, and as its own tree now stands.
class DomRepeatedLoadSelectionTest : public DomRepeatedLoadTest {
 protected:
  // Binds the prefix f, which the ticket itself does not use, so a match depends on the namespace
  // given here. The value is wrapped in single quotes and must not contain one.
  static ComPtr<IXMLDOMDocument2> LoadBound(const wchar_t* framework = kFrameworkUri) {
    ComPtr<IXMLDOMDocument2> doc = Load(kTicket);
    ScopedBstr namespaces(L"SelectionNamespaces");
    ScopedVariant bindings((std::wstring(L"xmlns:f='") + framework + L"'").c_str());
    EXPECT_EQ(doc->setProperty(namespaces, bindings.Get()), S_OK);
    return doc;
  }
  static long Count(IXMLDOMNode* context, const wchar_t* query) {
    ComPtr<IXMLDOMNodeList> list;
    ScopedBstr q(query);
    EXPECT_EQ(context->selectNodes(q, list.Receive()), S_OK);
    // Stays -1 if no list comes back, so a failed query is not mistaken for one that found
    // nothing.
    long n = -1;
    if (list) list->get_length(&n);
    return n;
  }
  static constexpr const wchar_t* kFrameworkUri =
      L"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework";
  // The predicate compares the attribute as plain text, so psk needs no binding. kTicket has one
  // match.
  static constexpr const wchar_t* kBin = L"//f:Feature[@name = 'psk:PageInputBin']";
};

TEST_F(DomRepeatedLoadSelectionTest, EachLoadOfTheSameBytesFindsItsOwnNodes) {
  ComPtr<IXMLDOMDocument2> first = LoadBound();
  ComPtr<IXMLDOMDocument2> second = LoadBound();
  ComPtr<IXMLDOMNode> inFirst = SelectOne(first.Get(), kBin);
  ComPtr<IXMLDOMNode> inSecond = SelectOne(second.Get(), kBin);
  ComPtr<IXMLDOMNode> optionInFirst = SelectOne(inFirst.Get(), L"f:Option");
  ComPtr<IXMLDOMNode> optionInSecond = SelectOne(inSecond.Get(), L"f:Option");
  ASSERT_TRUE(inSecond && optionInSecond);
  // Both nodes are held at this point, so equal addresses could only mean the same object and not
  // reused memory.
  EXPECT_NE(inFirst.Get(), inSecond.Get());
  EXPECT_NE(optionInFirst.Get(), optionInSecond.Get());
  // The same query from another node of the tree finds what lies below that node.
  ComPtr<IXMLDOMNode> portrait =
      SelectOne(SelectOne(second.Get(), L"//f:Feature[@name = 'psk:PageOrientation']").Get(), L"f:Option");
  ComPtr<IXMLDOMNode> portraitName = SelectOne(portrait.Get(), L"@name");
  EXPECT_EQ(TextOf(portraitName.Get()), L"psk:Portrait");

  ComPtr<IXMLDOMElement> option;
  ASSERT_EQ(optionInSecond.QueryInterface(&option), S_OK);
  ScopedBstr name(L"name");
  // The change goes through the node the query returned. The saved texts of the two documents then
  // show which tree that node belongs to.
  ASSERT_EQ(option->setAttribute(name, ScopedVariant(L"psk:Tray9").Get()), S_OK);
  EXPECT_NE(Saved(second.Get()).find("psk:Tray9"), std::string::npos) << "the node found is not the second load's";
  EXPECT_EQ(Saved(first.Get()).find("psk:Tray9"), std::string::npos) << "the node found is the first load's";
}

TEST_F(DomRepeatedLoadSelectionTest, AnEditedLoadNeitherTakesNorGivesTheAnswersOfUnchangedLoads) {
  const auto removeBin = [](IXMLDOMDocument2* doc) {
    ComPtr<IXMLDOMNode> bin = SelectOne(doc, kBin);
    ComPtr<IXMLDOMNode> parent;
    ASSERT_EQ(bin->get_parentNode(parent.Receive()), S_OK);
    ComPtr<IXMLDOMNode> removed;
    ASSERT_EQ(parent->removeChild(bin.Get(), removed.Receive()), S_OK);
  };
  const wchar_t* features = L"//f:Feature";
  // Both orders are tried because an answer could leak either way: from the edited load to the
  // unchanged ones, or back. Removing the bin leaves the edited tree with one feature where the
  // others have two.
  for (const bool editedAsksFirst : {false, true}) {
    SCOPED_TRACE(editedAsksFirst ? "the edited load asks first" : "an unchanged load asks first");
    ComPtr<IXMLDOMDocument2> unchanged = LoadBound();
    ComPtr<IXMLDOMDocument2> edited = LoadBound();
    // Asking before the edit gives this document an answer for kBin. The same query at the end of
    // the round must then find 0 and not that earlier node.
    ASSERT_EQ(Count(edited.Get(), kBin), 1);
    removeBin(edited.Get());
    if (editedAsksFirst) {
      EXPECT_EQ(Count(edited.Get(), features), 1);
      EXPECT_EQ(Count(LoadBound().Get(), features), 2);
      EXPECT_EQ(Count(unchanged.Get(), features), 2);
    } else {
      EXPECT_EQ(Count(unchanged.Get(), features), 2);
      EXPECT_EQ(Count(edited.Get(), features), 1);
    }
    EXPECT_EQ(Count(edited.Get(), kBin), 0);
  }
}

TEST_F(DomRepeatedLoadSelectionTest, LoadsWithOtherSelectionNamespacesGetTheirOwnAnswers) {
  ComPtr<IXMLDOMDocument2> framework = LoadBound();
  ComPtr<IXMLDOMDocument2> other = LoadBound(L"urn:not-the-framework");
  EXPECT_EQ(Count(framework.Get(), kBin), 1);
  EXPECT_EQ(Count(other.Get(), kBin), 0);
  // Bytes and query are the same in all three documents, and only the binding differs. The third
  // load comes after the one that found nothing and must still find its node.
  EXPECT_EQ(Count(LoadBound().Get(), kBin), 1);
}

}  // namespace
}  // namespace msxml_test
