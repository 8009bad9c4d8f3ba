#pragma once
/// Builds one XPath text over Print Schema elements, piece by piece, with the framework prefix
/// of the ticket it is meant for. A plain, copyable value.
#include <string>

#include "oleaut/oleauto.h"

class PrintSchemaQuery {
 public:
  /// frameworkPrefix: the ticket's framework prefix with its colon ("psf:"); null counts as empty,
  /// and a query without a framework prefix refuses every piece with E_FAIL.
  explicit PrintSchemaQuery(const wchar_t* frameworkPrefix);

  /// Appends //F:Feature[@name = "PN"] (P placed in front of N only when not empty).
  HRESULT AddFeature(const wchar_t* prefix, const wchar_t* name);
  /// Appends //F:ScoredProperty[@name = "PN"].
  HRESULT AddScoredProperty(const wchar_t* prefix, const wchar_t* name);
  /// Turns the query Q into Q/F:Option | Q/F:ScoredProperty[@name = "POptionName"]/F:Value, which
  /// matches the feature's options or the value of its option-name property.
  HRESULT AddOption(const wchar_t* prefix);

  /// A copy of the query text, which the caller frees. E_POINTER for a null output.
  HRESULT GetQuery(BSTR* pQuery) const;
  /// The query text as it stands.
  const std::wstring& GetText() const noexcept { return m_query; }

 private:
  std::wstring m_query;
  std::wstring m_frameworkPrefix;
};
