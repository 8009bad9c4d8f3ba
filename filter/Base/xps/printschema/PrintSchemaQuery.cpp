#include "xps/printschema/PrintSchemaQuery.h"

#include <new>

namespace {
// An XPath string literal holding text. Names are normally plain keywords; a name that holds
// a double quote is put in single quotes so that it cannot end the literal early.
std::wstring Literal(const wchar_t* prefix, const wchar_t* name) {
  std::wstring text;
  if (prefix) text += prefix;
  if (name) text += name;
  if (text.find(L'"') == std::wstring::npos) return L"\"" + text + L"\"";
  if (text.find(L'\'') == std::wstring::npos) return L"'" + text + L"'";
  // Both quote characters: join the pieces with concat().
  std::wstring joined = L"concat(\"";
  for (wchar_t c : text) {
    if (c == L'"') {
      joined += L"\", '\"', \"";
    } else {
      joined += c;
    }
  }
  return joined + L"\")";
}
}  // namespace

PrintSchemaQuery::PrintSchemaQuery(const wchar_t* frameworkPrefix)
    : m_frameworkPrefix(frameworkPrefix ? frameworkPrefix : L"") {}

HRESULT PrintSchemaQuery::AddFeature(const wchar_t* prefix, const wchar_t* name) {
  if (m_frameworkPrefix.empty()) return E_FAIL;
  try {
    m_query += L"//" + m_frameworkPrefix + L"Feature[@name = " + Literal(prefix, name) + L"]";
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT PrintSchemaQuery::AddScoredProperty(const wchar_t* prefix, const wchar_t* name) {
  if (m_frameworkPrefix.empty()) return E_FAIL;
  try {
    m_query += L"//" + m_frameworkPrefix + L"ScoredProperty[@name = " + Literal(prefix, name) + L"]";
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT PrintSchemaQuery::AddOption(const wchar_t* prefix) {
  if (m_frameworkPrefix.empty()) return E_FAIL;
  try {
    const std::wstring before = m_query;
    std::wstring optionName = prefix ? prefix : L"";
    optionName += L"OptionName";
    std::wstring query = before;
    query += L"/" + m_frameworkPrefix + L"Option";
    query += L" | ";
    query += before;
    query += L"/" + m_frameworkPrefix + L"ScoredProperty[@name = " + Literal(nullptr, optionName.c_str()) + L"]/" +
             m_frameworkPrefix + L"Value";
    m_query.swap(query);  // all or nothing
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT PrintSchemaQuery::GetQuery(BSTR* pQuery) const {
  if (!pQuery) return E_POINTER;
  *pQuery = SysAllocStringLen(m_query.c_str(), static_cast<UINT>(m_query.size()));
  return *pQuery ? S_OK : E_OUTOFMEMORY;
}
