// Arbitrary bytes as the user's default ticket and as a page's own ticket (split at the first
// NUL byte), through the scope ticket provider, the option readers and SetFeatureOption as the
// render filter uses them: nothing may crash or leak, whatever the tickets hold.
#include <cstddef>
#include <cstdint>
#include <string>

#include "PipelineMocks.h"
#include "PipelineStreamDoubles.h"
#include "TicketDoubles.h"
#include "com/combase.h"
#include "oleaut/scoped_bstr.h"
#include "win32/usertoken.h"
#include "xps/printschema/PrintTicketOptionHandler.h"
#include "xps/printschema/ScopeTicketProvider.h"

namespace {
using testing::_;
using testing::NiceMock;
using testing::Return;

// Cuts one input into two tickets, opens the provider on the first and offers the second through a
// mock page. The provider must be open before UpdateForPart is called, and the parts go in from
// the outside inwards: sequence, document, page. The settings are read only once the page's scope
// has been entered. The sequence and the document report that they have no ticket, so just the two
// tickets from the input are in play.
constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

void ReadEverySetting(ScopeTicketProvider& provider) {
  try {
    PrintTicketOptionHandler options(&provider);
    ScopedBstr feed = options.GetJobFeedDirection();
    ScopedBstr bin = options.GetPageInputBin();
    ScopedBstr orientation = options.GetPageOrientation();
    ScopedBstr output = options.GetJobOutputPaperSize();
    const PaperSize size = options.GetPageMediaSize();
    (void)size;
    LONG value = 0;
    options.GetFeaturePropertyInt(L"PageMediaSize", L"MediaSizeWidth", &value);
    // A setting that came back null is replaced by a fixed keyword, so both writes have a value
    // whatever the ticket held. The finished ticket is then turned back into text.
    if (IXMLDOMDocument2* pPageTicket = provider.FindScopeTicket(Page)) {
      SetFeatureOption(pPageTicket, L"PageOrientation", orientation.Get() ? orientation.Get() : L"Landscape",
                       KeywordsPrefix, KeywordsPrefix);
      SetFeatureOption(pPageTicket, L"PageInputBin", bin.Get() ? bin.Get() : L"AutoTray", DriverPrefix,
                       DefaultPrivatePrefix);
      ScopedBstr xml;
      pPageTicket->get_xml(xml.Receive());
    }
  } catch (const std::exception&) {
    // A ticket the readers refuse is a clean failure of the page.
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Both statics are set on the first input and shared by the later ones. A failed setup aborts,
  // as no input could be tested without them.
  static const bool entered = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  static const HANDLE token = IssueUserToken("fuzz");
  if (!entered || !token) std::abort();

  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string userTicket = input.substr(0, split);
  // The bytes "ab", NUL, "cd" give the user ticket "ab" and the page ticket "cd". Without a NUL
  // the whole input is the user ticket and the page has none. A NUL as the last byte still gives
  // the page a ticket, an empty one.
  const std::string pageTicket = split == std::string::npos ? std::string() : input.substr(split + 1);

  ScopeTicketProvider provider;
  auto pDefault = pipeline_doubles::MemoryPrintReadStream::Create(userTicket);
  ScopedBstr printer(L"Fuzz Printer");
  if (FAILED(provider.Open(pDefault.Get(), printer.Get(), token))) return 0;

  auto pSequence = pipeline_mocks::MakeDouble<NiceMock<pipeline_mocks::MockFixedDocumentSequence>>();
  ON_CALL(*pSequence, GetPrintTicket(_)).WillByDefault(Return(kNotFound));
  auto pDocument = pipeline_mocks::MakeDouble<NiceMock<pipeline_mocks::MockFixedDocument>>();
  ON_CALL(*pDocument, GetPrintTicket(_)).WillByDefault(Return(kNotFound));
  auto pPage = pipeline_mocks::MakeDouble<NiceMock<pipeline_mocks::MockFixedPage>>();
  auto pTicketPart = ticket_doubles::TicketPart(pageTicket);
  if (split != std::string::npos) {
    ON_CALL(*pPage, GetPrintTicket(_)).WillByDefault([&](IPartPrintTicket** ppTicket) {
      *ppTicket = pTicketPart.Get();
      (*ppTicket)->AddRef();
      return S_OK;
    });
  } else {
    ON_CALL(*pPage, GetPrintTicket(_)).WillByDefault(Return(kNotFound));
  }

  if (SUCCEEDED(provider.UpdateForPart(pSequence.Get())) && SUCCEEDED(provider.UpdateForPart(pDocument.Get())) &&
      SUCCEEDED(provider.UpdateForPart(pPage.Get()))) {
    ReadEverySetting(provider);
  }
  provider.Close();
  return 0;
}
