#include "FixedPageValidator.h"

#include <cwchar>
#include <new>

#include "EditedTicketMemo.h"
#include "logging/CAtlException.h"
#include "xps/FixedPageSaxHandlerBase.h"
#include "xps/printschema/NamespacePrefixKind.h"
#include "xps/printschema/PrintSchemaHandler.h"
#include "xps/printschema/PrintTicketOptionHandler.h"

namespace {
constexpr float kRotationAngle = 90.0f;
constexpr float kScaleFactor = 1.0f;
}  // namespace

FixedPageValidator::FixedPageValidator(IXpsDocumentConsumer* pXpsDocuConsumer, IFixedPage* pPage,
                                       BSTR pageOrientation)
    : FixedPageSaxConvertorValidator(pXpsDocuConsumer, pPage) {
  if (pageOrientation) {
    m_bstrPageOrientation.Reset(SysAllocStringLen(pageOrientation, SysStringLen(pageOrientation)));
    if (!m_bstrPageOrientation.Get()) AtlThrow(E_OUTOFMEMORY);
  }
  // The wide formatter here takes a wide text argument as %ls.
  m_namePattern = L"fixedpagefeeddirectionvalidator_%d_%ls";
}

FixedPageValidator::~FixedPageValidator() = default;

const wchar_t* FixedPageValidator::TurnOrientation(const wchar_t* orientation) noexcept {
  static constexpr const wchar_t* kTurns[][2] = {
      {L"Portrait", L"Landscape"},
      {L"Landscape", L"ReversePortrait"},
      {L"ReversePortrait", L"ReverseLandscape"},
      {L"ReverseLandscape", L"Portrait"},
  };
  if (!orientation) return orientation;
  for (const auto& turn : kTurns)
    if (std::wcscmp(orientation, turn[0]) == 0) return turn[1];
  return orientation;
}

void FixedPageValidator::Convert() {
  const wchar_t* current = m_bstrPageOrientation.Get();
  const wchar_t* turned = TurnOrientation(current);
  if (turned != current) {
    m_bstrPageOrientation.Reset(SysAllocString(turned));
    if (!m_bstrPageOrientation.Get()) AtlThrow(E_OUTOFMEMORY);
  }
  UpdatePrintTicket();
  FixedPageSaxConvertor::Convert();
}

void FixedPageValidator::CreateHandler(ComPtr<ISAXContentHandler>& pHandler, std::ostream& out) {
  auto* pNew = new FixedPageSaxHandlerBase(out, kRotationAngle, kScaleFactor);
  pHandler.Attach(pNew);  // the one reference the handler starts with
}

void FixedPageValidator::EditPrintTicket() {
  if (m_pTicketHandler) {
    SetFeatureOption(*m_pTicketHandler, L"PageOrientation", m_bstrPageOrientation.Get(), KeywordsPrefix,
                     KeywordsPrefix);
    return;
  }
  SetFeatureOption(m_pTicketDocument.Get(), L"PageOrientation", m_bstrPageOrientation.Get(), KeywordsPrefix,
                   KeywordsPrefix);
}

namespace {
std::wstring_view TextOf(BSTR text) { return text ? std::wstring_view(text, SysStringLen(text)) : std::wstring_view(); }
}  // namespace

const std::string* FixedPageValidator::FindEditedTicket(std::string_view source) {
  // The edit's handler would settle the module's prefixes; so does a remembered edit.
  if (!m_pEditedTickets || !m_bstrPageOrientation.Get()) return nullptr;
  const std::wstring driverPrefix = PrintSchemaHandler::GetDriverPrefix();
  const std::string* pEdited = m_pEditedTickets->Find(source, TextOf(m_bstrPageOrientation.Get()), driverPrefix);
  if (pEdited) PrintSchemaHandler::ApplyModulePrefixDefaults();
  return pEdited;
}

void FixedPageValidator::KeepEditedTicket(std::string_view source, std::string edited) {
  if (!m_pEditedTickets || !m_bstrPageOrientation.Get()) return;
  m_pEditedTickets->Keep(source, TextOf(m_bstrPageOrientation.Get()), PrintSchemaHandler::GetDriverPrefix(),
                         std::move(edited));
}
