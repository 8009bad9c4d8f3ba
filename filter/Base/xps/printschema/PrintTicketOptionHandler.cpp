#include "xps/printschema/PrintTicketOptionHandler.h"

#include <cwchar>
#include <initializer_list>
#include <utility>

#include "logging/CAtlException.h"
#include "logging/ThrowHelpers.h"
#include "xps/printschema/MediaSizeSchema.h"

namespace {

std::shared_ptr<TicketSchemaHandler> ScopeHandler(ScopeTicketProvider* pScopeTicketProvider, TicketScope scope) {
  THROW_IF_NULL(pScopeTicketProvider, "pScopeTicketProvider is null.");
  return pScopeTicketProvider->GetScopeHandler(scope, pScopeTicketProvider->FindScopeTicket(scope));
}

bool StartsWith(const wchar_t* text, const wchar_t* prefix) {
  return text && std::wcsncmp(text, prefix, std::wcslen(prefix)) == 0;
}

ScopedBstr AllocateText(const wchar_t* text) {
  ScopedBstr copy(text);
  if (!copy.Get() && text) AtlThrow(E_OUTOFMEMORY);
  return copy;
}

bool TextEquals(BSTR left, const wchar_t* right) {
  const ScopedBstr rightText = AllocateText(right);
  return VarBstrCmp(left, rightText.Get(), LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
}

// Bins that all stand for the printer choosing the tray itself.
constexpr const wchar_t* kAutomaticBins[] = {L"AutoSelect", L"AutoTray", L"Cassette", L"Tractor",
                                             L"AutoSheetFeeder"};

}  // namespace

PrintTicketOptionHandler::PrintTicketOptionHandler(ScopeTicketProvider* pScopeTicketProvider)
    : m_jobHandler(ScopeHandler(pScopeTicketProvider, Job)),
      m_documentHandler(ScopeHandler(pScopeTicketProvider, Document)),
      m_pageHandler(ScopeHandler(pScopeTicketProvider, Page)) {}

TicketScope PrintTicketOptionHandler::GetFeatureScope(const wchar_t* featureName) {
  if (StartsWith(featureName, L"Page")) return Page;
  if (StartsWith(featureName, L"Document")) return Document;
  return Job;
}

const TicketSchemaHandler& PrintTicketOptionHandler::GetScopeHandler(const wchar_t* featureName) const {
  switch (GetFeatureScope(featureName)) {
    case Page:
      return *m_pageHandler;
    case Document:
      return *m_documentHandler;
    default:
      return *m_jobHandler;
  }
}

HRESULT PrintTicketOptionHandler::GetFeatureOption(const wchar_t* featureName, BSTR* pOptionName) const {
  const TicketSchemaHandler& handler = GetScopeHandler(featureName);
  HRESULT hr = handler.GetOptionName(featureName, pOptionName, KeywordsPrefix, KeywordsPrefix);
  if (FAILED(hr)) hr = handler.GetOptionName(featureName, pOptionName, DriverPrefix, KeywordsPrefix);
  return hr;
}

HRESULT PrintTicketOptionHandler::GetFeaturePropertyInt(const wchar_t* featureName, const wchar_t* propertyName,
                                                        LONG* pValue) const {
  const TicketSchemaHandler& handler = GetScopeHandler(featureName);
  static constexpr std::pair<NamespacePrefixKind, NamespacePrefixKind> kAttempts[] = {
      {KeywordsPrefix, KeywordsPrefix},
      {DriverPrefix, DriverPrefix},
      {DriverPrefix, KeywordsPrefix},
      {KeywordsPrefix, DriverPrefix},
  };
  HRESULT hr = E_FAIL;
  for (const auto& [featureKind, propertyKind] : kAttempts) {
    hr = handler.GetScoredPropertyInt(featureName, propertyName, pValue, featureKind, propertyKind);
    if (SUCCEEDED(hr)) break;
  }
  return hr;
}

ScopedBstr PrintTicketOptionHandler::GetOptionOrDefault(const wchar_t* featureName,
                                                        const wchar_t* defaultOption) const {
  ScopedBstr option;
  if (FAILED(GetFeatureOption(featureName, option.Receive())) || !option.Get()) return AllocateText(defaultOption);
  return option;
}

ScopedBstr PrintTicketOptionHandler::GetJobFeedDirection() const {
  return GetOptionOrDefault(L"JobFeedDirection", L"LongEdgeFirst");
}

ScopedBstr PrintTicketOptionHandler::GetPageInputBin() const {
  ScopedBstr bin = GetOptionOrDefault(L"PageInputBin", L"AutoTray");
  for (const wchar_t* automatic : kAutomaticBins) {
    if (TextEquals(bin.Get(), automatic)) return AllocateText(L"AutoTray");
  }
  return bin;
}

ScopedBstr PrintTicketOptionHandler::GetPageOrientation() const {
  return GetOptionOrDefault(L"PageOrientation", L"Portrait");
}

ScopedBstr PrintTicketOptionHandler::GetJobOutputPaperSize() const {
  return GetOptionOrDefault(L"JobOutputPaperSize", L"None");
}

PaperSize PrintTicketOptionHandler::GetPageMediaSize() const {
  LONG height = 0;
  LONG width = 0;
  // A dimension that cannot be read stays 0.
  GetFeaturePropertyInt(L"PageMediaSize", L"MediaSizeHeight", &height);
  GetFeaturePropertyInt(L"PageMediaSize", L"MediaSizeWidth", &width);

  const MediaSizeSchema& schema = MediaSizeSchema::Get();
  const PaperSize* pEntry = &schema.FindBySize(width, height);
  if (pEntry == schema.FindByCode(PaperSizeVocabulary::OptionUnknownCode)) {
    const ScopedBstr custom = AllocateText(L"CustomMediaSize");
    pEntry = &schema.FindByName(custom.Get());
  }
  return PaperSize(pEntry->GetPrefixKind(), pEntry->GetName(), width, height);
}

void SetFeatureOption(IXMLDOMDocument2* pTicket, const wchar_t* featureName, const wchar_t* optionName,
                      NamespacePrefixKind featureKind, NamespacePrefixKind optionKind) {
  TicketSchemaHandler handler(pTicket);
  SetFeatureOption(handler, featureName, optionName, featureKind, optionKind);
}

void SetFeatureOption(TicketSchemaHandler& handler, const wchar_t* featureName, const wchar_t* optionName,
                      NamespacePrefixKind featureKind, NamespacePrefixKind optionKind) {
  // Own copies of the names, freed on every way out.
  const ScopedBstr feature = AllocateText(featureName);
  const ScopedBstr option = AllocateText(optionName);
  handler.RemoveFeature(feature.Get(), featureKind);  // S_FALSE once every one is gone

  ComPtr<IXMLDOMElement> pFeature;
  ComPtr<IXMLDOMElement> pOption;
  THROW_IF_FAILED(
      handler.CreateFeatureOption(feature.Get(), option.Get(), pFeature.Receive(), pOption.Receive(), featureKind, optionKind));
  THROW_IF_FAILED(handler.AppendToElement(L"PrintTicket", pFeature.Get()));
}
