#pragma once
/// Typed queries and edits on one Print Schema document (a print ticket) held as an MSXML DOM
/// document. Construction learns the prefixes the root element declares for the framework and
/// keywords namespaces and binds XPath selection to the document's own framework prefix.
///
/// Names are handled as prefixed names (psk:JobFeedDirection) whose prefix is chosen by a
/// NamespacePrefixKind; option names come back without their prefix. Results are HRESULTs:
/// a lookup that finds nothing gives S_FALSE (SelectNode, GetAttributeText) or
/// HRESULT_FROM_WIN32(ERROR_NOT_FOUND) (the value and option readers). Errors of GetPrefix are
/// raised as HresultError; a system string that cannot be allocated raises CAtlException.
///
/// Output texts belong to the caller, who frees them (SysFreeString).
#include <string>

#include "com/com_ptr.h"
#include "msxml/msxml6.h"
#include "oleaut/scoped_bstr.h"
#include "xps/printschema/NamespacePrefixKind.h"

class PrintSchemaHandler {
 public:
  static constexpr const wchar_t* FrameworkNamespaceUri =
      L"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework";
  static constexpr const wchar_t* KeywordsNamespaceUri =
      L"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords";
  /// The fixed private prefix, without its colon.
  static constexpr const wchar_t* DefaultPrivatePrefixName = L"ns0000";

  /// rootName: the local name of the document's root element in the framework namespace.
  /// Raises HresultError: E_PENDING without a document, E_FAIL when the root element does not
  /// declare the framework namespace with a prefix, or the code of a failed DOM call.
  /// Keeps its own reference to the document; the selection properties it sets stay on it.
  PrintSchemaHandler(const wchar_t* rootName, IXMLDOMDocument2* pDocument);
  PrintSchemaHandler(const PrintSchemaHandler&) = delete;
  PrintSchemaHandler& operator=(const PrintSchemaHandler&) = delete;
  virtual ~PrintSchemaHandler();

  /// Module-wide, under the module's critical section. The driver prefix becomes text + ":"
  /// (empty for a null or empty text; the next construction then makes it "ns0000:").
  static void SetDriverPrefix(const wchar_t* text);
  /// The default private prefix becomes text + ":".
  static void SetDefaultPrivatePrefix(const wchar_t* text);
  /// What every construction does to the module's prefixes: the driver prefix becomes
  /// "ns0000:" when it is empty, the default private prefix "ns0000:".
  static void ApplyModulePrefixDefaults();
  /// The module's driver prefix as it stands (with its colon; empty before the first
  /// construction or SetDriverPrefix).
  static std::wstring GetDriverPrefix();

  /// The prefix text (with its colon) of a kind. Raises HresultError with E_UNEXPECTED when the
  /// ticket's framework or keywords prefix or the driver prefix is unknown, E_INVALIDARG for an
  /// unknown kind.
  std::wstring GetPrefix(NamespacePrefixKind kind) const;

  /// Removes the first prefix of the kinds keywords, framework, driver, default private (the
  /// first kind whose prefix occurs anywhere in the text wins) at its first occurrence.
  /// *pText must be a system string; it is replaced. E_POINTER, E_INVALIDARG for an empty text.
  HRESULT StripPrefix(BSTR* pText) const;

  /// The first node in document order that the XPath text selects; S_FALSE and null for none.
  HRESULT SelectNode(const wchar_t* xpath, IXMLDOMNode** ppNode) const;
  /// The text of the Value child of the selected node, or of the ParameterInit its ParameterRef
  /// names. *pText (null or a system string) is freed first; an empty value leaves it null.
  HRESULT GetValueText(const wchar_t* xpath, BSTR* pText) const;
  /// The bare name of the option a feature selects (its first Option, or the value of its
  /// option-name scored property).
  HRESULT GetOptionName(const wchar_t* featureName, BSTR* pOptionName, NamespacePrefixKind featureKind,
                        NamespacePrefixKind optionKind) const;
  /// The value of a scored property anywhere below a feature, stripped of its prefix.
  HRESULT GetScoredPropertyText(const wchar_t* featureName, const wchar_t* propertyName, BSTR* pText,
                                NamespacePrefixKind featureKind, NamespacePrefixKind propertyKind) const;
  /// The same value read as a decimal number (leading blanks and a sign accepted, reading stops
  /// at the first non-digit, no digits or an empty value give 0). *pValue is set only on success.
  HRESULT GetScoredPropertyInt(const wchar_t* featureName, const wchar_t* propertyName, LONG* pValue,
                               NamespacePrefixKind featureKind, NamespacePrefixKind propertyKind) const;
  /// The text of a node's attribute; S_FALSE and null when it has none of that name.
  HRESULT GetAttributeText(IXMLDOMNode* pNode, const wchar_t* attributeName, BSTR* pText) const;

  /// Removes every Feature of the name anywhere in the document; S_FALSE once none is left.
  HRESULT RemoveFeature(const wchar_t* featureName, NamespacePrefixKind kind);
  /// Makes a detached Feature holding one Option, both named with the prefixes of their kinds.
  /// Outputs already filled when a later step fails stay filled; the caller releases them.
  HRESULT CreateFeatureOption(const wchar_t* featureName, const wchar_t* optionName, IXMLDOMElement** ppFeature,
                              IXMLDOMElement** ppOption, NamespacePrefixKind featureKind,
                              NamespacePrefixKind optionKind);
  /// Appends pNode under the first element that the framework prefix followed by path selects
  /// ("PrintTicket": the root). HRESULT_FROM_WIN32(ERROR_NOT_FOUND), appending nothing, when the
  /// path selects nothing.
  HRESULT AppendToElement(const wchar_t* path, IXMLDOMNode* pNode);

  /// A new detached element of the qualified name in the namespace.
  HRESULT CreateElement(const wchar_t* qualifiedName, const wchar_t* namespaceUri, IXMLDOMElement** ppElement);
  /// Sets an attribute (namespaceUri may be null: no namespace) on the element.
  HRESULT SetAttribute(IXMLDOMElement* pElement, const wchar_t* qualifiedName, const wchar_t* namespaceUri,
                       const wchar_t* value);
  /// Removes a node from its parent; E_FAIL when the parent gives no removed node back.
  HRESULT RemoveNode(IXMLDOMNode* pNode);

 protected:
  /// The prefix (with its colon) that the root element declares for the namespace; S_FALSE and
  /// null when it declares none, E_FAIL when its first declaration of it has no prefix. Ordinary
  /// attributes are passed over, whatever they hold.
  HRESULT FindNamespacePrefix(const wchar_t* namespaceUri, BSTR* pPrefix) const;

 private:
  /// The value text under the node the query selects; S_FALSE when there is none.
  HRESULT ReadValueText(const wchar_t* xpath, ScopedBstr* pText) const;
  HRESULT ReadScoredProperty(const wchar_t* featureName, const wchar_t* propertyName, ScopedBstr* pText,
                             NamespacePrefixKind featureKind, NamespacePrefixKind propertyKind) const;

  ComPtr<IXMLDOMDocument2> m_pDocument;
  ScopedBstr m_rootName;
  ScopedBstr m_frameworkPrefix;  // "psf:" or null when undeclared
  ScopedBstr m_keywordsPrefix;   // "psk:" or null when undeclared
};
