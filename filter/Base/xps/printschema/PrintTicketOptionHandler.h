#pragma once
// PrintTicketOptionHandler: typed readers of the few print ticket settings the filter acts on,
// made for one fixed page over the scope tickets in effect for it. Each feature is read from
// the ticket of its scope (Page..., Document..., otherwise Job) and comes back as a bare
// keyword, with a fixed default when the ticket does not say.
//
// Also SetFeatureOption: makes a ticket's feature select one option.
#include <memory>

#include "oleaut/scoped_bstr.h"
#include "xps/printschema/NamespacePrefixKind.h"
#include "xps/printschema/PaperSize.h"
#include "xps/printschema/ScopeTicketProvider.h"
#include "xps/printschema/TicketSchemaHandler.h"

class PrintTicketOptionHandler {
 public:
  /// pScopeTicketProvider is borrowed and must outlive the handler. Raises HresultError:
  /// E_PENDING when a scope's ticket cannot be had, E_FAIL when a ticket does not declare the
  /// Print Schema framework namespace with a prefix.
  explicit PrintTicketOptionHandler(ScopeTicketProvider* pScopeTicketProvider);
  PrintTicketOptionHandler(const PrintTicketOptionHandler&) = delete;
  PrintTicketOptionHandler& operator=(const PrintTicketOptionHandler&) = delete;

  /// Page for names beginning "Page", Document for "Document", Job otherwise (null included).
  static TicketScope GetFeatureScope(const wchar_t* featureName);
  /// The handler of the ticket of the feature's scope.
  const TicketSchemaHandler& GetScopeHandler(const wchar_t* featureName) const;

  /// The bare name of the option the feature selects, the feature named with the keywords
  /// prefix or, failing that, with the driver's private prefix. *pOptionName is a new system
  /// string on success.
  HRESULT GetFeatureOption(const wchar_t* featureName, BSTR* pOptionName) const;
  /// A scored property of the feature as a number, trying the prefix kinds (feature,
  /// property) keywords/keywords, driver/driver, driver/keywords, keywords/driver. *pValue is
  /// written only on success.
  HRESULT GetFeaturePropertyInt(const wchar_t* featureName, const wchar_t* propertyName, LONG* pValue) const;

  // The readers give their default whenever the ticket does not say; they raise only for a
  // ticket without the keywords namespace (HresultError, E_UNEXPECTED) or when memory runs out.
  /// JobFeedDirection; "LongEdgeFirst" by default.
  ScopedBstr GetJobFeedDirection() const;
  /// PageInputBin; "AutoTray" by default and for AutoSelect, Cassette, Tractor, AutoSheetFeeder.
  ScopedBstr GetPageInputBin() const;
  /// PageOrientation; "Portrait" by default.
  ScopedBstr GetPageOrientation() const;
  /// JobOutputPaperSize; "None" by default.
  ScopedBstr GetJobOutputPaperSize() const;
  /// The PageMediaSize named after its MediaSizeWidth and MediaSizeHeight (the first media
  /// size within 500 microns of both, else CustomMediaSize), with the dimensions as read
  /// (0 when missing). The name of the selected option is not consulted.
  PaperSize GetPageMediaSize() const;

 private:
  ScopedBstr GetOptionOrDefault(const wchar_t* featureName, const wchar_t* defaultOption) const;

  // Built in this order; each shared with the provider, which keeps one per ticket document.
  std::shared_ptr<TicketSchemaHandler> m_jobHandler;
  std::shared_ptr<TicketSchemaHandler> m_documentHandler;
  std::shared_ptr<TicketSchemaHandler> m_pageHandler;
};

/// Makes the ticket's feature select one option: every Feature of that name goes, and a new
/// one holding the option is appended as the last child of the ticket's root. Raises
/// HresultError with the code of a step that fails after the removal; what was changed stays.
void SetFeatureOption(IXMLDOMDocument2* pTicket, const wchar_t* featureName, const wchar_t* optionName,
                      NamespacePrefixKind featureKind, NamespacePrefixKind optionKind);
/// The same through a handler already made for the ticket.
void SetFeatureOption(TicketSchemaHandler& handler, const wchar_t* featureName, const wchar_t* optionName,
                      NamespacePrefixKind featureKind, NamespacePrefixKind optionKind);
