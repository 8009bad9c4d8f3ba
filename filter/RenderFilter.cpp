#include "RenderFilter.h"

#include <initializer_list>

#include "FixedPageValidator.h"
#include "dllentry/ModuleObjectCount.h"
#include "logging/CAtlException.h"
#include "logging/ThrowHelpers.h"
#include "logging/TraceProvider.h"
#include "propertybag/DriverPropertyBagParams.h"
#include "xps/printschema/OutputPaperSchema.h"
#include "xps/printschema/PrintSchemaHandler.h"
#include "xps/printschema/PrintTicketOptionHandler.h"

namespace {
// Output paper size codes of OutputPaperSchema that rule 3 turns.
constexpr LONG kSameAsPaperSize = 1;
constexpr LONG kTurnedOutputCodes[] = {11 /* ISOA4 */, 61 /* JISB5 */, 96 /* NorthAmericaLetter */,
                                       260 /* _16KAI_GCO */, 261 /* _16KAI */};

BSTR AllocOrThrow(const wchar_t* text) {
  BSTR bstr = SysAllocString(text);
  if (!bstr) AtlThrow(E_OUTOFMEMORY);
  return bstr;
}

// A keyword as a system string of its own.
ScopedBstr Keyword(const wchar_t* text) {
  ScopedBstr keyword(text);
  if (!keyword.Get()) AtlThrow(E_OUTOFMEMORY);
  return keyword;
}

bool Equals(BSTR left, BSTR right) { return VarBstrCmp(left, right, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ; }
}  // namespace

RenderFilter::RenderFilter() { ModuleObjectCount::Increment(); }

RenderFilter::RenderFilter(std::shared_ptr<ScopeTicketProvider> pScopeTicketProvider)
    : RenderFilterBase(std::move(pScopeTicketProvider)) {
  ModuleObjectCount::Increment();
}

RenderFilter::~RenderFilter() { ModuleObjectCount::Decrement(); }

bool RenderFilter::MustRotatePage() const {
  return MustRotatePage(m_bstrJobFeedDirection, m_bstrPageInputBin, m_bstrPageOrientation, m_bstrPlatform,
                        m_bstrPageMediaSizeName, m_bstrJobOutputPaperSize);
}

bool RenderFilter::MustRotatePage(BSTR jobFeedDirection, BSTR pageInputBin, BSTR pageOrientation, BSTR platform,
                                  BSTR pageMediaSizeName, BSTR jobOutputPaperSize) {
  const ScopedBstr longEdgeFirst = Keyword(L"LongEdgeFirst");
  const ScopedBstr shortEdgeFirst = Keyword(L"ShortEdgeFirst");
  const ScopedBstr portrait = Keyword(L"Portrait");
  const ScopedBstr landscape = Keyword(L"Landscape");
  const ScopedBstr tray5 = Keyword(L"Tray5");

  const bool isTray5 = Equals(pageInputBin, tray5);
  const bool rule1 = Equals(jobFeedDirection, longEdgeFirst) && Equals(pageOrientation, portrait) && isTray5;
  const bool rule2 = Equals(jobFeedDirection, shortEdgeFirst) && Equals(pageOrientation, landscape) && isTray5;
  bool rule3 = false;
  if (!isTray5) {
    const ScopedBstr delvanA = Keyword(L"DelvanA");
    const ScopedBstr delvanB = Keyword(L"DelvanB");
    if (Equals(platform, delvanA) || Equals(platform, delvanB)) {
      const OutputPaperSchema& outputPaper = OutputPaperSchema::Get();
      LONG code = outputPaper.FindCodeByName(jobOutputPaperSize);
      if (code == kSameAsPaperSize) code = outputPaper.FindCodeByName(pageMediaSizeName);
      for (const LONG turned : kTurnedOutputCodes) rule3 = rule3 || code == turned;
    }
  }
  return rule1 || rule2 || rule3;
}

bool RenderFilter::SettingsKey::operator==(const SettingsKey& other) const {
  return known == other.known && jobTicket == other.jobTicket && documentTicket == other.documentTicket &&
         pageTicketBytes == other.pageTicketBytes && platform == other.platform && driverPrefix == other.driverPrefix;
}

RenderFilter::SettingsKey RenderFilter::MakeSettingsKey() {
  SettingsKey key;
  ScopeTicketProvider* pProvider = GetScopeTicketProvider();
  if (!pProvider) return key;
  // Only tickets the provider holds as its own documents can be told apart by their slot.
  if (!pProvider->HoldsTicket(Job, pProvider->FindScopeTicket(Job)) ||
      !pProvider->HoldsTicket(Document, pProvider->FindScopeTicket(Document)) ||
      !pProvider->HoldsOwnTicket(Page, pProvider->FindScopeTicket(Page))) {
    return key;
  }
  const std::string* pPageBytes = pProvider->GetOwnTicketBytes(Page);
  if (!pPageBytes) return key;
  key.jobTicket = pProvider->GetTicketGeneration(Job);
  key.documentTicket = pProvider->GetTicketGeneration(Document);
  key.pageTicketBytes = *pPageBytes;
  const DriverPropertyBagParams* pDriverParams = GetDriverParams();
  if (pDriverParams) {
    ScopedBstr platform;
    platform.Reset(pDriverParams->GetPlatform());
    if (!platform.Get()) return key;
    key.platform.assign(platform.Get(), platform.Length());
  }
  key.driverPrefix = PrintSchemaHandler::GetDriverPrefix();
  key.known = true;
  return key;
}

void RenderFilter::ReadPageSettings(const PrintTicketOptionHandler& optionHandler) {
  m_bstrJobFeedDirection = optionHandler.GetJobFeedDirection();
  m_bstrPageInputBin = optionHandler.GetPageInputBin();
  m_bstrPageOrientation = optionHandler.GetPageOrientation();
  const DriverPropertyBagParams* pDriverParams = GetDriverParams();
  m_bstrPlatform.Reset(pDriverParams ? pDriverParams->GetPlatform() : AllocOrThrow(L""));
  m_bstrPageMediaSizeName.Reset(AllocOrThrow(optionHandler.GetPageMediaSize().GetName().c_str()));
  m_bstrJobOutputPaperSize = optionHandler.GetJobOutputPaperSize();
}

void RenderFilter::TraceDecision(bool mustRotate) const {
  if (!TraceProvider::IsEnabled(DecisionFlag)) return;
  // Each text with its terminating zero; a null text as the empty one.
  auto text = [](BSTR bstr) {
    const wchar_t* p = bstr ? bstr : L"";
    return TraceArg{p, (SysStringLen(bstr) + 1) * sizeof(wchar_t)};
  };
  const ULONG decision = mustRotate ? 1 : 0;
  TraceProvider::Write(MessageGuid, DecisionMessageNumber, DecisionFlag,
                       {text(m_bstrJobFeedDirection), text(m_bstrPageInputBin), text(m_bstrPageOrientation),
                        text(m_bstrPlatform), text(m_bstrPageMediaSizeName), text(m_bstrJobOutputPaperSize),
                        TraceArg{&decision, sizeof decision}});
}

void RenderFilter::HandleFixedPage(const ComPtr<IFixedPage>& pFixedPage) {
  THROW_IF_NULL(pFixedPage.Get(), "pFixedPage is null.");
  // Without a consumer the page can be neither turned nor sent; say so the same way on both
  // paths. After ShutdownOperation has closed the sender the page ends the job as cancelled,
  // as any other part does then.
  const HRESULT consumerStatus = GetDocumentConsumerStatus();
  if (consumerStatus == HRESULT_FROM_WIN32(ERROR_CANCELLED)) THROW_HRESULT(consumerStatus);
  if (FAILED(consumerStatus)) THROW_IF_NULL(static_cast<IXpsDocumentConsumer*>(nullptr), "pXpsDocuConsumer is null.");

  ScopeTicketProvider* pProvider = GetScopeTicketProvider();
  SettingsKey key = MakeSettingsKey();
  const bool remembered = key.known && key == m_settingsKey;
  if (remembered) {
    // The settings as they stand are this page's; the handlers the reading would make settle
    // the module's prefixes.
    PrintSchemaHandler::ApplyModulePrefixDefaults();
  } else {
    m_settingsKey = SettingsKey();
    PrintTicketOptionHandler optionHandler(pProvider);
    ReadPageSettings(optionHandler);
    m_settingsKey = std::move(key);
  }
  const bool mustRotate = MustRotatePage();
  TraceDecision(mustRotate);

  ScopedBstr orientation;
  if (mustRotate && m_bstrPageOrientation.Get()) {
    orientation.Reset(SysAllocStringLen(m_bstrPageOrientation.Get(), m_bstrPageOrientation.Length()));
    if (!orientation.Get()) AtlThrow(E_OUTOFMEMORY);
  }
  THROW_IF_FAILED(UseDocumentConsumer([&](IXpsDocumentConsumer* pConsumer) {
    if (mustRotate) {
      FixedPageValidator validator(pConsumer, pFixedPage.Get(), orientation.Get());
      // The page's own ticket as the provider loaded it is edited, not loaded once more.
      IXMLDOMDocument2* pPageTicket = pProvider ? pProvider->FindScopeTicket(Page) : nullptr;
      if (pPageTicket && pProvider->HoldsOwnTicket(Page, pPageTicket)) {
        // The handler the reading made for it, if it was read; else the edit makes its own if
        // it is not remembered.
        validator.UsePageTicket(pPageTicket, remembered ? nullptr : pProvider->GetScopeHandler(Page, pPageTicket),
                                pProvider->GetOwnTicketBytes(Page));
      }
      validator.UseEditedTicketMemo(&m_editedTickets);
      validator.Convert();
    }
    return pConsumer->SendFixedPage(pFixedPage.Get());
  }));
}
