#include "FixedPageValidator.h"

#include <cwchar>
#include <new>

#include "logging/CAtlException.h"
#include "xps/FixedPageSaxHandlerBase.h"
#include "xps/printschema/NamespacePrefixKind.h"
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
  SetFeatureOption(m_pTicketDocument.Get(), L"PageOrientation", m_bstrPageOrientation.Get(), KeywordsPrefix,
                   KeywordsPrefix);
}
