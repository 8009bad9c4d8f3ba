#include "xps/FixedPageSaxConvertorValidator.h"

#include <atomic>

#include "logging/CAtlException.h"
#include "logging/Log.h"
#include "logging/ThrowHelpers.h"
#include "utility/DOMUtility.h"
#include "xml/XmlUtility.h"

namespace {
// Shared by every validator of every job in the process; never reset, wraps past its largest
// value.
std::atomic<LONG> g_ticketPartCounter{0};

constexpr const wchar_t kTicketTemplate[] =
    L"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"
    L"<psf:PrintTicket version=\"1\""
    L" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
    L" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    L" xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\""
    L" xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\"/>";
constexpr const wchar_t kTemplatePartName[] = L".xml";
// What an edit of the template is remembered by; no ticket's bytes begin with a control code.
constexpr std::string_view kTemplateSource = "\x01template";
}  // namespace

FixedPageSaxConvertorValidator::FixedPageSaxConvertorValidator(IXpsDocumentConsumer* pXpsDocuConsumer,
                                                               IFixedPage* pPage)
    : m_pXpsDocuConsumer(pXpsDocuConsumer), m_pPage(pPage) {
  THROW_IF_NULL(m_pXpsDocuConsumer, "pXpsDocuConsumer is null.");
  THROW_IF_NULL(m_pPage, "pPage is null.");
}

FixedPageSaxConvertorValidator::~FixedPageSaxConvertorValidator() = default;

LONG FixedPageSaxConvertorValidator::GetTicketPartCounter() noexcept { return g_ticketPartCounter.load(); }

void FixedPageSaxConvertorValidator::GetReadStream(ComPtr<IPrintReadStream>& pReadStream) {
  THROW_IF_FAILED(m_pPage->GetStream(pReadStream.Receive()));
}

void FixedPageSaxConvertorValidator::GetWriteStream(ComPtr<IPrintWriteStream>& pWriteStream) {
  THROW_IF_FAILED(m_pPage->GetWriteStream(pWriteStream.Receive()));
}

std::wstring FixedPageSaxConvertorValidator::MakeTicketPartName(const wchar_t* oldPartName) const {
  const std::wstring name = oldPartName ? oldPartName : L"";
  const std::wstring::size_type separator = name.find_last_of(L"/\\");
  const std::wstring directory = separator == std::wstring::npos ? name : name.substr(0, separator);
  const std::wstring fileName = separator == std::wstring::npos ? name : name.substr(separator + 1);
  const LONG number = ++g_ticketPartCounter;
  return directory + L"/" + Log::FormatWide(m_namePattern.c_str(), number, fileName.c_str());
}

void FixedPageSaxConvertorValidator::UsePageTicket(IXMLDOMDocument2* pTicket,
                                                   const std::shared_ptr<TicketSchemaHandler>& pHandler,
                                                   const std::string* pTicketBytes) {
  m_pGivenTicket = pTicket;
  m_pGivenHandler = pHandler;
  m_pGivenTicketBytes = pTicket ? pTicketBytes : nullptr;
}

const std::string* FixedPageSaxConvertorValidator::FindEditedTicket(std::string_view) { return nullptr; }

void FixedPageSaxConvertorValidator::KeepEditedTicket(std::string_view, std::string) {}

void FixedPageSaxConvertorValidator::UpdatePrintTicket() {
  const HRESULT hrTicket = m_pPage->GetPrintTicket(m_pOldTicketPart.Receive());
  // The bytes the edit starts from, when they are known.
  std::string_view source;
  bool known = false;
  if (FAILED(hrTicket) || !m_pOldTicketPart) {
    // The page has no ticket of its own.
    m_pOldTicketPart.Reset();
    source = kTemplateSource;
    known = true;
    m_bstrTicketPartName.Reset(SysAllocString(kTemplatePartName));
    if (!m_bstrTicketPartName.Get()) AtlThrow(E_OUTOFMEMORY);
  } else {
    if (m_pGivenTicketBytes) {
      source = *m_pGivenTicketBytes;
      known = true;
    }
    if (!m_pGivenTicket) {
      ComPtr<IPrintReadStream> pTicketStream;
      THROW_IF_FAILED(m_pOldTicketPart->GetStream(pTicketStream.Receive()));
      m_pTicketDocument = DOMUtility::LoadFromStream(pTicketStream.Get());
    }
    m_bstrTicketPartName.Reset();
    THROW_IF_FAILED(m_pOldTicketPart->GetUri(m_bstrTicketPartName.Receive()));
    THROW_IF_FAILED(m_pPage->DeleteResource(m_bstrTicketPartName.Get() ? m_bstrTicketPartName.Get() : L""));
  }

  const std::string* pEdited = known ? FindEditedTicket(source) : nullptr;
  if (!pEdited) {
    if (!m_pOldTicketPart) {
      m_pTicketDocument = XmlUtility::LoadFromText(kTicketTemplate);
    } else if (m_pGivenTicket) {
      m_pTicketDocument = m_pGivenTicket;
      m_pTicketHandler = m_pGivenHandler;
    }
    EditPrintTicket();
  }

  const std::wstring newPartName = MakeTicketPartName(m_bstrTicketPartName.Get());
  ComPtr<IPartPrintTicket> pNewTicketPart;
  ComPtr<IPrintWriteStream> pTicketWriteStream;
  THROW_IF_FAILED(m_pXpsDocuConsumer->GetNewEmptyPart(newPartName.c_str(), IID_IPartPrintTicket,
                                                      pNewTicketPart.ReceiveVoid(), pTicketWriteStream.Receive()));
  if (pEdited) {
    // The bytes that saving the same edit writes.
    std::size_t at = 0;
    while (at < pEdited->size()) {
      ULONG written = 0;
      THROW_IF_FAILED(pTicketWriteStream->WriteBytes(pEdited->data() + at, static_cast<ULONG>(pEdited->size() - at),
                                                     &written));
      if (written == 0 || written > pEdited->size() - at) THROW_HRESULT(STG_E_WRITEFAULT);
      at += written;
    }
  } else if (known) {
    std::string saved;
    DOMUtility::SaveToStream(m_pTicketDocument.Get(), pTicketWriteStream.Get(), &saved);
    KeepEditedTicket(source, std::move(saved));
  } else {
    DOMUtility::SaveToStream(m_pTicketDocument.Get(), pTicketWriteStream.Get());
  }
  pTicketWriteStream->Close();
  THROW_IF_FAILED(m_pPage->SetPrintTicket(pNewTicketPart.Get()));
}
