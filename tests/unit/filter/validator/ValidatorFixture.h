/*
 * Supplies validator tests with gmock doubles whose default actions are installed in SetUp, once
 * COM is initialized. The page double hands out the source markup, an output stream and a Portrait
 * ticket; the consumer double hands out one new ticket part and its stream. After running code
 * against pPage and pConsumer, a test reads pPageOutput, pNewTicketContent and newPartNames to see
 * what came back. TicketWithOrientation builds ticket text for the input side, and
 * OrientationOptions reads the orientation back out of ticket text.
 */
#pragma once
// A fixed page, its print ticket and the document consumer as doubles, wired so that a
// FixedPageValidator can turn the page: the page's markup and ticket come from memory, the
// new markup and the new ticket part are recorded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "PipelineMocks.h"
#include "PipelineStreamDoubles.h"
#include "com/combase.h"
#include "com/com_ptr.h"
#include "oleaut/scoped_bstr.h"
#include "utility/DOMUtility.h"

namespace validator_tests {

inline constexpr const char kPageMarkup[] =
    "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06/fixedpage\" Width=\"600\" Height=\"800\">"
    "<Path Data=\"M 0,0 L 10,10\" Fill=\"#FF000000\"/></FixedPage>";

// kPageMarkup after a quarter turn: the 600 by 800 page becomes 800 by 600. The matrix maps (x, y)
// to (800 - y, x), so the corner (0,0) lands on (800,0) and (600,800) on (0,600), which keeps the
// content inside the new page.
inline constexpr const char kTurnedPageMarkup[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<FixedPage Height=\"600.00\" Width=\"800.00\" xmlns=\"http://schemas.microsoft.com/xps/2005/06/fixedpage\">"
    "<Canvas RenderTransform=\"0.0000,1.0000,-1.0000,0.0000,800.0000,0.0000\">"
    "<Path Data=\"M 0,0 L 10,10\" Fill=\"#FF000000\"></Path></Canvas></FixedPage>";

// The orientation is pasted in unescaped after "psk:", so pass a bare keyword such as Landscape.
// The PageInputBin feature gives the ticket content besides the orientation, which
// OrientationOptions has to pass over.
inline std::string TicketWithOrientation(const std::string& orientation) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
         "xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\" version=\"1\">"
         "<psf:Feature name=\"psk:PageOrientation\"><psf:Option name=\"psk:" +
         orientation +
         "\"/></psf:Feature>"
         "<psf:Feature name=\"psk:PageInputBin\"><psf:Option name=\"psk:AutoSelect\"/></psf:Feature>"
         "</psf:PrintTicket>";
}

inline constexpr const wchar_t kTicketUri[] = L"/Documents/1/Metadata/Page1_PT.xml";

/// The option names the ticket's PageOrientation features select, in document order.
inline std::vector<std::wstring> OrientationOptions(const std::string& ticketXml) {
  auto pStream = pipeline_doubles::MemoryPrintReadStream::Create(ticketXml);
  ComPtr<IXMLDOMDocument2> pDoc = DOMUtility::LoadFromStream(pStream.Get());
  VARIANT namespaces;
  VariantInit(&namespaces);
  namespaces.vt = VT_BSTR;
  // MSXML resolves prefixes in an XPath query through SelectionNamespaces, not through the
  // document's declarations. Without this property the psf prefix in the query would be unknown
  // and selectNodes would fail.
  namespaces.bstrVal = SysAllocString(
      L"xmlns:psf='http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework'");
  const ScopedBstr property(L"SelectionNamespaces");
  EXPECT_EQ(S_OK, pDoc->setProperty(property, namespaces));
  // VARIANT has no destructor, so the BSTR allocated above has to be freed here.
  VariantClear(&namespaces);
  // substring-after compares the name without its prefix: "psk:PageOrientation" gives
  // "PageOrientation", while a name without a colon gives an empty string and does not match. The
  // attribute nodes are selected, so each result keeps its prefix, as in "psk:Portrait".
  const ScopedBstr query(L"/psf:PrintTicket/psf:Feature[substring-after(@name, ':') = 'PageOrientation']/psf:Option/@name");
  ComPtr<IXMLDOMNodeList> pNodes;
  EXPECT_EQ(S_OK, pDoc->selectNodes(query, pNodes.Receive()));
  std::vector<std::wstring> options;
  long length = 0;
  // A failed query has already been recorded by the expectation above; returning an empty list
  // keeps the loop off a null pointer.
  if (!pNodes || FAILED(pNodes->get_length(&length))) return options;
  for (long i = 0; i < length; ++i) {
    ComPtr<IXMLDOMNode> pNode;
    pNodes->get_item(i, pNode.Receive());
    ScopedBstr text;
    if (pNode) pNode->get_text(text.Receive());
    // A node without text still adds an entry, so the size of the result equals the number of
    // selected options.
    options.emplace_back(text.Get() ? text.Get() : L"");
  }
  return options;
}

// The members are constructed before SetUp and released after TearDown, so they exist outside the
// span in which COM is initialized. DOM pointers made in a test should be locals, which are gone
// before CoUninitialize runs.
class ValidatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SUCCEEDED also accepts S_FALSE, the answer on a thread that is already initialized; that
    // call too has to be balanced by CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    using ::testing::_;
    using pipeline_mocks::ReturnBstr;
    using pipeline_mocks::ReturnInterface;
    // These are defaults, which a test can override with its own ON_CALL or EXPECT_CALL. The
    // stream pointers are taken here, so assigning another stream to pMarkup later does not change
    // what the page returns.
    ON_CALL(*pPage, GetStream(_)).WillByDefault(ReturnInterface<0>(pMarkup.Get()));
    ON_CALL(*pPage, GetWriteStream(_)).WillByDefault(ReturnInterface<0>(pPageOutput.Get()));
    ON_CALL(*pPage, GetPrintTicket(_)).WillByDefault(ReturnInterface<0>(pOldTicket.Get()));
    ON_CALL(*pPage, DeleteResource(_)).WillByDefault(::testing::Return(S_OK));
    ON_CALL(*pPage, SetPrintTicket(_)).WillByDefault(::testing::Return(S_OK));
    ON_CALL(*pOldTicket, GetUri(_)).WillByDefault(ReturnBstr<0>(kTicketUri));
    ON_CALL(*pOldTicket, GetStream(_)).WillByDefault(ReturnInterface<0>(pOldTicketContent.Get()));
    ON_CALL(*pConsumer, GetNewEmptyPart(_, _, _, _))
        .WillByDefault([this](const wchar_t* uri, REFIID riid, void** ppNew, IPrintWriteStream** ppWrite) {
          // The name is noted before the interface check, so a refused request is recorded too,
          // and a null name becomes an empty string.
          newPartNames.emplace_back(uri ? uri : L"");
          if (!IsEqualIID(riid, IID_IPartPrintTicket)) return E_NOINTERFACE;
          // An interface returned through an out parameter carries a reference for the caller.
          // Without AddRef, the caller's Release would use up the fixture's own. Each successful
          // request gets the same part and stream, so the content of several new tickets would
          // land in one buffer.
          pNewTicket->AddRef();
          *ppNew = static_cast<IPartPrintTicket*>(pNewTicket.Get());
          pNewTicketContent->AddRef();
          *ppWrite = pNewTicketContent.Get();
          return S_OK;
        });
  }
  void TearDown() override { CoUninitialize(); }

  /// The number in a new ticket part name made by the validator.
  static long NumberIn(const std::wstring& name) {
    // The 10 is the length of "validator_". For a name ending in "validator_12.xml" parsing starts
    // at "12.xml" and wcstol stops at the dot, giving 12. The name has to contain the marker.
    const auto start = name.find(L"validator_") + 10;
    return std::wcstol(name.c_str() + start, nullptr, 10);
  }

  ComPtr<testing::NiceMock<pipeline_mocks::MockFixedPage>> pPage =
      pipeline_mocks::MakeDouble<testing::NiceMock<pipeline_mocks::MockFixedPage>>();
  ComPtr<testing::NiceMock<pipeline_mocks::MockXpsDocumentConsumer>> pConsumer =
      pipeline_mocks::MakeDouble<testing::NiceMock<pipeline_mocks::MockXpsDocumentConsumer>>();
  ComPtr<testing::NiceMock<pipeline_mocks::MockPartPrintTicket>> pOldTicket =
      pipeline_mocks::MakeDouble<testing::NiceMock<pipeline_mocks::MockPartPrintTicket>>();
  ComPtr<testing::NiceMock<pipeline_mocks::MockPartPrintTicket>> pNewTicket =
      pipeline_mocks::MakeDouble<testing::NiceMock<pipeline_mocks::MockPartPrintTicket>>();
  ComPtr<pipeline_doubles::MemoryPrintReadStream> pMarkup = pipeline_doubles::MemoryPrintReadStream::Create(kPageMarkup);
  ComPtr<pipeline_doubles::MemoryPrintWriteStream> pPageOutput = pipeline_doubles::MemoryPrintWriteStream::Create();
  ComPtr<pipeline_doubles::MemoryPrintReadStream> pOldTicketContent =
      pipeline_doubles::MemoryPrintReadStream::Create(TicketWithOrientation("Portrait"));
  ComPtr<pipeline_doubles::MemoryPrintWriteStream> pNewTicketContent =
      pipeline_doubles::MemoryPrintWriteStream::Create();
  std::vector<std::wstring> newPartNames;
};

}  // namespace validator_tests
