#include "xps/printschema/PrintSchemaHandler.h"

#include <cwchar>

#include "logging/CAtlException.h"
#include "logging/ThrowHelpers.h"
#include "oleaut/scoped_variant.h"
#include "utility/NumberText.h"
#include "win32/winbase.h"
#include "xps/printschema/PrintSchemaQuery.h"

namespace {

// Used where an inner S_FALSE, meaning nothing was found, has to reach the caller as a failure
// that FAILED detects.
constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

// The prefixes shared by every handler of the module, and the critical section that guards
// them. Built while the module loads, destroyed when it unloads.
class ModulePrefixes {
 public:
  ModulePrefixes() { InitializeCriticalSection(&m_lock); }
  ~ModulePrefixes() { DeleteCriticalSection(&m_lock); }
  ModulePrefixes(const ModulePrefixes&) = delete;
  ModulePrefixes& operator=(const ModulePrefixes&) = delete;

  // Scope guard for the lock: the section is left on every way out of the block, also when copying
  // a string raises.
  class Hold {
   public:
    explicit Hold(ModulePrefixes& prefixes) : m_prefixes(prefixes) { EnterCriticalSection(&m_prefixes.m_lock); }
    ~Hold() { LeaveCriticalSection(&m_prefixes.m_lock); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    ModulePrefixes& m_prefixes;
  };

  // Callers hold the lock.
  std::wstring m_driverPrefix;
  std::wstring m_defaultPrivatePrefix;

 private:
  CRITICAL_SECTION m_lock;
};

ModulePrefixes g_modulePrefixes;

// Expects a bare prefix: "ns0000" becomes "ns0000:". A null or empty text stays empty instead of
// becoming a lone colon, and the handler's constructor relies on that to see that no driver prefix
// is set.
std::wstring WithColon(const wchar_t* text) {
  std::wstring prefix = text ? text : L"";
  if (!prefix.empty()) prefix += L':';
  return prefix;
}

// A system string copy of text; a copy that cannot be made raises CAtlException.
ScopedBstr MakeBstr(const std::wstring& text) {
  ScopedBstr copy;
  copy.Reset(SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size())));
  if (!copy.Get()) AtlThrow(E_OUTOFMEMORY);
  return copy;
}

// Copies by the stored length, not up to the first null character, and turns a null string into an
// empty one.
std::wstring ToWide(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

bool IsEmpty(const wchar_t* text) { return !text || !*text; }

// The text of a typed value: VT_BSTR as it is, nothing for VT_EMPTY and VT_NULL.
HRESULT TextOfTypedValue(IXMLDOMNode* pNode, ScopedBstr* pText) {
  ScopedVariant value;
  HRESULT hr = pNode->get_nodeTypedValue(value.Receive());
  if (FAILED(hr)) return hr;
  pText->Reset();
  if (value.Type() == VT_BSTR) {
    BSTR text = value.Get().bstrVal;
    if (SysStringLen(text) > 0) {
      pText->Reset(SysAllocStringLen(text, SysStringLen(text)));
      if (!pText->Get()) return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  if (value.Type() == VT_EMPTY || value.Type() == VT_NULL) return S_OK;
  // Any other type is refused and not converted to text.
  return DISP_E_TYPEMISMATCH;
}

// StripPrefix on a text the caller owns through a ScopedBstr, which keeps owning it when
// StripPrefix raises.
HRESULT StripOwnedPrefix(const PrintSchemaHandler& handler, ScopedBstr* pText) {
  // StripPrefix may free the string it is given and store another in its place, so ownership
  // leaves the ScopedBstr for the call; otherwise the old string would be freed twice.
  BSTR text = pText->Release();
  HRESULT hr;
  try {
    hr = handler.StripPrefix(&text);
  } catch (...) {
    pText->Reset(text);
    throw;
  }
  pText->Reset(text);
  return hr;
}

}  // namespace

PrintSchemaHandler::PrintSchemaHandler(const wchar_t* rootName, IXMLDOMDocument2* pDocument)
    : m_pDocument(pDocument) {
  if (rootName) {
    m_rootName.Allocate(rootName);
    if (!m_rootName.Get()) AtlThrow(E_OUTOFMEMORY);
  }
  if (!m_pDocument) THROW_HRESULT(E_PENDING);

  ScopedBstr selectionLanguage = MakeBstr(L"SelectionLanguage");
  ScopedBstr selectionNamespaces = MakeBstr(L"SelectionNamespaces");
  THROW_IF_FAILED(m_pDocument->setProperty(selectionLanguage, ScopedVariant(L"XPath").Get()));

  // Bind "psf" first, so that the root element can be found whatever prefix the ticket uses.
  const std::wstring psfBinding = std::wstring(L"xmlns:psf='") + FrameworkNamespaceUri + L"'";
  THROW_IF_FAILED(m_pDocument->setProperty(selectionNamespaces, ScopedVariant(psfBinding.c_str()).Get()));

  HRESULT hr = FindNamespacePrefix(FrameworkNamespaceUri, m_frameworkPrefix.Receive());
  if (SUCCEEDED(hr)) hr = FindNamespacePrefix(KeywordsNamespaceUri, m_keywordsPrefix.Receive());
  THROW_IF_FAILED(hr);

  ApplyModulePrefixDefaults();

  std::wstring barePrefix = ToWide(m_frameworkPrefix);
  const std::size_t colon = barePrefix.find(L':');
  if (colon != std::wstring::npos) barePrefix.erase(colon, 1);
  if (colon == std::wstring::npos || barePrefix.empty()) THROW_HRESULT(E_FAIL);

  // From here on every XPath text of the handler uses the document's own framework prefix.
  const std::wstring ownBinding = L"xmlns:" + barePrefix + L"='" + FrameworkNamespaceUri + L"'";
  THROW_IF_FAILED(m_pDocument->setProperty(selectionNamespaces, ScopedVariant(ownBinding.c_str()).Get()));
}

PrintSchemaHandler::~PrintSchemaHandler() = default;

void PrintSchemaHandler::ApplyModulePrefixDefaults() {
  ModulePrefixes::Hold hold(g_modulePrefixes);
  if (g_modulePrefixes.m_driverPrefix.empty()) g_modulePrefixes.m_driverPrefix = WithColon(DefaultPrivatePrefixName);
  g_modulePrefixes.m_defaultPrivatePrefix = WithColon(DefaultPrivatePrefixName);
}

std::wstring PrintSchemaHandler::GetDriverPrefix() {
  ModulePrefixes::Hold hold(g_modulePrefixes);
  return g_modulePrefixes.m_driverPrefix;
}

// Acts on the whole module, including handlers already built, because GetPrefix reads the shared
// text at each call. A null or empty text clears the prefix, and GetPrefix then raises until a new
// one is set or another handler is built.
void PrintSchemaHandler::SetDriverPrefix(const wchar_t* text) {
  std::wstring prefix = WithColon(text);
  ModulePrefixes::Hold hold(g_modulePrefixes);
  // The new text is built before the lock is taken, so an allocation failure leaves the old prefix
  // in place. The old text is freed after the lock is left, because hold is destroyed first.
  g_modulePrefixes.m_driverPrefix.swap(prefix);
}

void PrintSchemaHandler::SetDefaultPrivatePrefix(const wchar_t* text) {
  std::wstring prefix = text ? text : L"";
  prefix += L':';
  ModulePrefixes::Hold hold(g_modulePrefixes);
  g_modulePrefixes.m_defaultPrivatePrefix.swap(prefix);
}

std::wstring PrintSchemaHandler::GetPrefix(NamespacePrefixKind kind) const {
  // Only the module prefix asked for is copied: this runs for every query of a ticket.
  std::wstring modulePrefix;
  bool driverPrefixSet = false;
  {
    ModulePrefixes::Hold hold(g_modulePrefixes);
    driverPrefixSet = !g_modulePrefixes.m_driverPrefix.empty();
    if (kind == DriverPrefix) modulePrefix = g_modulePrefixes.m_driverPrefix;
    if (kind == DefaultPrivatePrefix) modulePrefix = g_modulePrefixes.m_defaultPrivatePrefix;
  }
  if (m_frameworkPrefix.Length() == 0 || m_keywordsPrefix.Length() == 0 || !driverPrefixSet) {
    THROW_HRESULT(E_UNEXPECTED);
  }
  switch (kind) {
    case KeywordsPrefix:
      return ToWide(m_keywordsPrefix);
    case FrameworkPrefix:
      return ToWide(m_frameworkPrefix);
    case DriverPrefix:
    case DefaultPrivatePrefix:
      return modulePrefix;
  }
  THROW_HRESULT(E_INVALIDARG);
}

HRESULT PrintSchemaHandler::StripPrefix(BSTR* pText) const {
  if (!pText) return E_POINTER;
  if (SysStringLen(*pText) == 0) return E_INVALIDARG;
  std::wstring text = ToWide(*pText);
  // The kinds are tried in this order and the first one found is the only one removed: if the
  // keywords prefix is "psk:", the text "psk:ISOA4" becomes "ISOA4". A text with no known prefix
  // stays as it is, and the result is still S_OK.
  for (NamespacePrefixKind kind : {KeywordsPrefix, FrameworkPrefix, DriverPrefix, DefaultPrivatePrefix}) {
    const std::wstring prefix = GetPrefix(kind);
    if (prefix.empty()) continue;
    const std::size_t at = text.find(prefix);
    if (at == std::wstring::npos) continue;
    text.erase(at, prefix.size());
    ScopedBstr stripped = MakeBstr(text);
    // The shortened copy exists by now, so a failed allocation leaves the caller's string
    // untouched.
    SysFreeString(*pText);
    *pText = stripped.Release();
    break;
  }
  return S_OK;
}

HRESULT PrintSchemaHandler::FindNamespacePrefix(const wchar_t* namespaceUri, BSTR* pPrefix) const {
  if (!pPrefix) return E_POINTER;
  *pPrefix = nullptr;
  if (IsEmpty(namespaceUri)) return E_INVALIDARG;

  const std::wstring rootPath = L"//psf:" + ToWide(m_rootName);
  ComPtr<IXMLDOMNode> pRoot;
  HRESULT hr = SelectNode(rootPath.c_str(), pRoot.Receive());
  // S_FALSE, when the document has no such root element, goes back to the caller as it is.
  if (hr != S_OK) return hr;

  ComPtr<IXMLDOMNamedNodeMap> pAttributes;
  // Only the root element's attributes are examined, so a namespace declared further down in the
  // document is not found.
  hr = pRoot->get_attributes(pAttributes.Receive());
  if (FAILED(hr)) return hr;
  if (!pAttributes) return S_FALSE;

  // By index: the map lists declarations among the attributes in document order, and a walk
  // with nextNode may pass over declarations (Wine's MSXML does).
  long count = 0;
  hr = pAttributes->get_length(&count);
  if (FAILED(hr)) return hr;
  ScopedBstr uri = MakeBstr(namespaceUri);
  const std::wstring defaultDeclaration = L"xmlns";
  const std::wstring prefixedDeclaration = L"xmlns:";
  for (long i = 0; i < count; ++i) {
    ComPtr<IXMLDOMNode> pAttribute;
    hr = pAttributes->get_item(i, pAttribute.Receive());
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE || !pAttribute) continue;

    ScopedBstr name;
    hr = pAttribute->get_nodeName(name.Receive());
    if (FAILED(hr)) return hr;
    const std::wstring attributeName = ToWide(name);
    // The length must exceed that of "xmlns:", so that at least one character is left for the
    // prefix taken from it below.
    const bool isPrefixed = attributeName.size() > prefixedDeclaration.size() &&
                            attributeName.compare(0, prefixedDeclaration.size(), prefixedDeclaration) == 0;
    // An ordinary attribute that holds the URI declares nothing.
    if (!isPrefixed && attributeName != defaultDeclaration) continue;

    ScopedVariant value;
    hr = pAttribute->get_nodeValue(value.Receive());
    if (FAILED(hr)) return hr;
    if (value.Type() != VT_BSTR) continue;
    if (VarBstrCmp(value.Get().bstrVal, uri, LOCALE_USER_DEFAULT, 0) != VARCMP_EQ) continue;

    // The first declaration of the URI decides: it must give it a prefix.
    if (!isPrefixed) return E_FAIL;
    // The colon is part of the result, so callers can join it directly to a local name:
    // "xmlns:psk" gives "psk:".
    ScopedBstr prefix = MakeBstr(attributeName.substr(prefixedDeclaration.size()) + L":");
    *pPrefix = prefix.Release();
    return S_OK;
  }
  return S_FALSE;
}

// Searches from the document node. When nothing matches, the result is S_FALSE with a null node,
// so callers have to compare with S_OK or test for S_FALSE; SUCCEEDED alone does not prove there
// is a node.
HRESULT PrintSchemaHandler::SelectNode(const wchar_t* xpath, IXMLDOMNode** ppNode) const {
  if (!ppNode) return E_POINTER;
  if (!m_pDocument) return E_PENDING;
  *ppNode = nullptr;
  if (IsEmpty(xpath)) return E_INVALIDARG;
  ScopedBstr query = MakeBstr(xpath);
  return m_pDocument->selectSingleNode(query, ppNode);
}

// Finds the node's own Value, or else follows its ParameterRef to the ParameterInit of the same
// name. For example, a property that refers to "psk:JobCopiesAllDocuments" reads as "2" when the
// ParameterInit of that name holds a Value of 2. The result is S_FALSE when the node, the
// reference, its name or the matching ParameterInit is missing.
HRESULT PrintSchemaHandler::ReadValueText(const wchar_t* xpath, ScopedBstr* pText) const {
  pText->Reset();
  ComPtr<IXMLDOMNode> pNode;
  HRESULT hr = SelectNode(xpath, pNode.Receive());
  if (hr != S_OK) return hr;

  const std::wstring framework = ToWide(m_frameworkPrefix);
  ScopedBstr valuePath = MakeBstr(framework + L"Value");
  ComPtr<IXMLDOMNode> pValue;
  hr = pNode->selectSingleNode(valuePath, pValue.Receive());
  if (hr == S_OK && pValue) return TextOfTypedValue(pValue, pText);

  // No Value of its own: the value may be given by a parameter that the ticket initialises.
  ScopedBstr referencePath = MakeBstr(framework + L"ParameterRef");
  ComPtr<IXMLDOMNode> pReference;
  hr = pNode->selectSingleNode(referencePath, pReference.Receive());
  if (hr != S_OK) return hr;

  ScopedBstr parameterName;
  hr = GetAttributeText(pReference, L"name", parameterName.Receive());
  if (hr != S_OK) return hr;

  ScopedBstr initPath = MakeBstr(L"//" + framework + L"ParameterInit");
  ComPtr<IXMLDOMNodeList> pInits;
  hr = m_pDocument->selectNodes(initPath, pInits.Receive());
  if (FAILED(hr)) return hr;
  if (!pInits) return S_FALSE;
  // Puts the cursor before the first node, so that the nextNode calls below visit the whole list.
  hr = pInits->reset();
  if (FAILED(hr)) return hr;
  for (;;) {
    ComPtr<IXMLDOMNode> pInit;
    hr = pInits->nextNode(pInit.Receive());
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE || !pInit) return S_FALSE;
    ScopedBstr initName;
    hr = GetAttributeText(pInit, L"name", initName.Receive());
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) continue;
    // Both names are compared with their prefixes still on, and the first match decides, even if
    // its value turns out to be empty.
    if (VarBstrCmp(initName, parameterName, LOCALE_USER_DEFAULT, 0) != VARCMP_EQ) continue;
    // The parameter's value is the text of the Value inside it.
    ComPtr<IXMLDOMNode> pInitValue;
    hr = pInit->selectSingleNode(valuePath, pInitValue.Receive());
    if (FAILED(hr)) return hr;
    // A ParameterInit without a Value child is read through its own typed value.
    return TextOfTypedValue(pInitValue ? pInitValue.Get() : pInit.Get(), pText);
  }
}

HRESULT PrintSchemaHandler::GetValueText(const wchar_t* xpath, BSTR* pText) const {
  if (!pText) return E_POINTER;
  // Frees what the caller passes in, so *pText must be null or a system string the caller owns,
  // never an uninitialised variable. GetAttributeText, GetOptionName and GetScoredPropertyText
  // overwrite it without freeing.
  SysFreeString(*pText);
  *pText = nullptr;
  if (IsEmpty(xpath)) return E_INVALIDARG;
  ScopedBstr text;
  HRESULT hr = ReadValueText(xpath, &text);
  if (hr == S_FALSE) return kNotFound;
  if (FAILED(hr)) return hr;
  *pText = text.Release();
  return S_OK;
}

HRESULT PrintSchemaHandler::GetAttributeText(IXMLDOMNode* pNode, const wchar_t* attributeName, BSTR* pText) const {
  if (!pNode || !pText) return E_POINTER;
  *pText = nullptr;
  if (IsEmpty(attributeName)) return E_INVALIDARG;
  ComPtr<IXMLDOMNamedNodeMap> pAttributes;
  HRESULT hr = pNode->get_attributes(pAttributes.Receive());
  if (FAILED(hr)) return hr;
  if (!pAttributes) return S_FALSE;
  ScopedBstr name = MakeBstr(attributeName);
  ComPtr<IXMLDOMNode> pAttribute;
  hr = pAttributes->getNamedItem(name, pAttribute.Receive());
  if (FAILED(hr)) return hr;
  // An absent attribute is S_FALSE with null text, while one that is present but empty is S_OK.
  // GetOptionName depends on the difference to choose its fallback.
  if (!pAttribute) return S_FALSE;
  ScopedBstr text;
  hr = pAttribute->get_text(text.Receive());
  if (FAILED(hr)) return hr;
  *pText = text.Release();
  return S_OK;
}

HRESULT PrintSchemaHandler::GetOptionName(const wchar_t* featureName, BSTR* pOptionName,
                                          NamespacePrefixKind featureKind, NamespacePrefixKind optionKind) const {
  if (!pOptionName) return E_POINTER;
  *pOptionName = nullptr;
  if (IsEmpty(featureName)) return E_INVALIDARG;

  PrintSchemaQuery query(m_frameworkPrefix);
  HRESULT hr = query.AddFeature(GetPrefix(featureKind).c_str(), featureName);
  if (SUCCEEDED(hr)) hr = query.AddOption(GetPrefix(optionKind).c_str());
  if (FAILED(hr)) return hr;

  ComPtr<IXMLDOMNode> pNode;
  hr = SelectNode(query.GetText().c_str(), pNode.Receive());
  if (hr == S_FALSE) return kNotFound;
  if (FAILED(hr)) return hr;

  ScopedBstr name;
  hr = GetAttributeText(pNode, L"name", name.Receive());
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE) {
    // An option without a name, or the value of the option-name property: its text.
    hr = TextOfTypedValue(pNode, &name);
    if (FAILED(hr)) return hr;
  }
  // An empty name ends here with E_INVALIDARG, because StripPrefix refuses an empty text.
  hr = StripOwnedPrefix(*this, &name);
  if (FAILED(hr)) return hr;
  *pOptionName = name.Release();
  return S_OK;
}

HRESULT PrintSchemaHandler::ReadScoredProperty(const wchar_t* featureName, const wchar_t* propertyName,
                                               ScopedBstr* pText, NamespacePrefixKind featureKind,
                                               NamespacePrefixKind propertyKind) const {
  PrintSchemaQuery query(m_frameworkPrefix);
  HRESULT hr = query.AddFeature(GetPrefix(featureKind).c_str(), featureName);
  if (SUCCEEDED(hr)) hr = query.AddScoredProperty(GetPrefix(propertyKind).c_str(), propertyName);
  if (FAILED(hr)) return hr;
  hr = ReadValueText(query.GetText().c_str(), pText);
  // A missing property and a property without a value look the same to the caller: both give the
  // not-found code.
  return hr == S_FALSE ? kNotFound : hr;
}

HRESULT PrintSchemaHandler::GetScoredPropertyText(const wchar_t* featureName, const wchar_t* propertyName,
                                                  BSTR* pText, NamespacePrefixKind featureKind,
                                                  NamespacePrefixKind propertyKind) const {
  if (!pText) return E_POINTER;
  *pText = nullptr;
  if (IsEmpty(featureName) || IsEmpty(propertyName)) return E_INVALIDARG;
  ScopedBstr text;
  HRESULT hr = ReadScoredProperty(featureName, propertyName, &text, featureKind, propertyKind);
  if (hr != S_OK) return hr;
  // An empty value fails here with E_INVALIDARG, whereas GetScoredPropertyInt reads it as 0.
  hr = StripOwnedPrefix(*this, &text);
  if (FAILED(hr)) return hr;
  *pText = text.Release();
  return S_OK;
}

HRESULT PrintSchemaHandler::GetScoredPropertyInt(const wchar_t* featureName, const wchar_t* propertyName,
                                                 LONG* pValue, NamespacePrefixKind featureKind,
                                                 NamespacePrefixKind propertyKind) const {
  if (!pValue) return E_POINTER;
  if (IsEmpty(featureName) || IsEmpty(propertyName)) return E_INVALIDARG;
  ScopedBstr text;
  HRESULT hr = ReadScoredProperty(featureName, propertyName, &text, featureKind, propertyKind);
  // *pValue has not been written yet, so on any failure the caller's earlier value remains.
  if (hr != S_OK) return hr;
  // An empty value reads as 0; a prefixed one is read after its prefix.
  if (text.Length() > 0) {
    hr = StripOwnedPrefix(*this, &text);
    if (FAILED(hr)) return hr;
  }
  *pValue = text ? NumberText::ReadLong(std::wstring_view(text, SysStringLen(text))) : 0;
  return S_OK;
}

HRESULT PrintSchemaHandler::CreateElement(const wchar_t* qualifiedName, const wchar_t* namespaceUri,
                                          IXMLDOMElement** ppElement) {
  if (!qualifiedName || !namespaceUri) return E_INVALIDARG;
  if (!ppElement) return E_POINTER;
  *ppElement = nullptr;
  if (!m_pDocument) return E_PENDING;
  ScopedBstr name = MakeBstr(qualifiedName);
  ScopedBstr uri = MakeBstr(namespaceUri);
  ComPtr<IXMLDOMNode> pNode;
  // createNode is used because createElement takes no namespace URI. The new element belongs to
  // the document but has no place in its tree until it is appended.
  HRESULT hr = m_pDocument->createNode(ScopedVariant(static_cast<LONG>(NODE_ELEMENT), VT_I4).Get(), name, uri,
                                       pNode.Receive());
  if (FAILED(hr)) return hr;
  if (!pNode) return E_FAIL;
  return pNode->QueryInterface(IID_PPV_ARGS(ppElement));
}

HRESULT PrintSchemaHandler::SetAttribute(IXMLDOMElement* pElement, const wchar_t* qualifiedName,
                                         const wchar_t* namespaceUri, const wchar_t* value) {
  if (!pElement || !qualifiedName || !value) return E_INVALIDARG;
  if (!m_pDocument) return E_PENDING;
  ScopedBstr name = MakeBstr(qualifiedName);
  ScopedBstr uri;
  // With no namespace given, the null string puts the attribute in no namespace, as
  // CreateFeatureOption needs for "name".
  if (namespaceUri) uri = MakeBstr(namespaceUri);
  ComPtr<IXMLDOMNode> pNode;
  HRESULT hr = m_pDocument->createNode(ScopedVariant(static_cast<LONG>(NODE_ATTRIBUTE), VT_I4).Get(), name, uri,
                                       pNode.Receive());
  if (FAILED(hr)) return hr;
  if (!pNode) return E_FAIL;
  ComPtr<IXMLDOMAttribute> pAttribute;
  hr = pNode.QueryInterface(&pAttribute);
  if (FAILED(hr)) return hr;
  ScopedVariant attributeValue(value);
  // Any other type means the text could not be stored as a string, which is reported as lack of
  // memory.
  if (attributeValue.Type() != VT_BSTR) return E_OUTOFMEMORY;
  hr = pAttribute->put_value(attributeValue.Get());
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMAttribute> pReplaced;
  // An attribute of the same name is replaced, not doubled. The old one comes back through
  // pReplaced and is released there.
  return pElement->setAttributeNode(pAttribute, pReplaced.Receive());
}

HRESULT PrintSchemaHandler::RemoveNode(IXMLDOMNode* pNode) {
  if (!pNode) return E_POINTER;
  ComPtr<IXMLDOMNode> pParent;
  HRESULT hr = pNode->get_parentNode(pParent.Receive());
  // A node without a parent, such as one not yet appended, gives S_FALSE and is left as it is.
  if (hr != S_OK) return hr;
  if (!pParent) return S_FALSE;
  ComPtr<IXMLDOMNode> pRemoved;
  hr = pParent->removeChild(pNode, pRemoved.Receive());
  if (FAILED(hr)) return hr;
  return pRemoved ? S_OK : E_FAIL;
}

HRESULT PrintSchemaHandler::RemoveFeature(const wchar_t* featureName, NamespacePrefixKind kind) {
  if (IsEmpty(featureName)) return E_INVALIDARG;
  PrintSchemaQuery query(m_frameworkPrefix);
  HRESULT hr = query.AddFeature(GetPrefix(kind).c_str(), featureName);
  if (FAILED(hr)) return hr;
  // Each round searches the document afresh, since the last removal changed it. S_FALSE is
  // therefore the normal end, whether several features were removed or none existed.
  for (;;) {
    ComPtr<IXMLDOMNode> pFeature;
    hr = SelectNode(query.GetText().c_str(), pFeature.Receive());
    if (hr != S_OK) return hr;  // S_FALSE once no feature of the name is left
    hr = RemoveNode(pFeature);
    // A feature that stayed in the tree would be found again in the next round, so anything but
    // S_OK has to end the loop.
    if (hr != S_OK) return hr;
  }
}

HRESULT PrintSchemaHandler::CreateFeatureOption(const wchar_t* featureName, const wchar_t* optionName,
                                                IXMLDOMElement** ppFeature, IXMLDOMElement** ppOption,
                                                NamespacePrefixKind featureKind, NamespacePrefixKind optionKind) {
  if (!ppFeature || !ppOption) return E_POINTER;
  *ppFeature = nullptr;
  *ppOption = nullptr;
  if (IsEmpty(featureName) || IsEmpty(optionName)) return E_INVALIDARG;

  // The prefixes are learnt before anything is made, so that a prefix that cannot be had
  // leaves no element behind.
  const std::wstring featureAttribute = GetPrefix(featureKind) + featureName;
  const std::wstring optionAttribute = GetPrefix(optionKind) + optionName;
  const std::wstring framework = ToWide(m_frameworkPrefix);

  // From here the caller's pointers are filled as the elements are made. After a later failure one
  // or both may be set, and the caller has to release them.
  HRESULT hr = CreateElement((framework + L"Feature").c_str(), FrameworkNamespaceUri, ppFeature);
  if (FAILED(hr)) return hr;
  hr = CreateElement((framework + L"Option").c_str(), FrameworkNamespaceUri, ppOption);
  if (FAILED(hr)) return hr;
  hr = SetAttribute(*ppFeature, L"name", nullptr, featureAttribute.c_str());
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMNode> pAppended;
  hr = (*ppFeature)->appendChild(*ppOption, pAppended.Receive());
  if (FAILED(hr)) return hr;
  // On success the option is a child of the feature, but the feature itself is still detached;
  // AppendToElement can put it in the document.
  return SetAttribute(*ppOption, L"name", nullptr, optionAttribute.c_str());
}

HRESULT PrintSchemaHandler::AppendToElement(const wchar_t* path, IXMLDOMNode* pNode) {
  if (!pNode) return E_POINTER;
  if (IsEmpty(path)) return E_INVALIDARG;
  ComPtr<IXMLDOMNode> pTarget;
  // The framework prefix goes only before the start of the path: with "psf:", the path
  // "PrintTicket" becomes "psf:PrintTicket". Any further step in the path must bring its own
  // prefix.
  HRESULT hr = SelectNode((ToWide(m_frameworkPrefix) + path).c_str(), pTarget.Receive());
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE || !pTarget) return kNotFound;  // nothing to append to: nothing appended
  ComPtr<IXMLDOMNode> pAppended;
  // In the DOM, appending a node that already has a parent moves it, so pNode leaves its former
  // place.
  hr = pTarget->appendChild(pNode, pAppended.Receive());
  return FAILED(hr) ? hr : S_OK;
}
