#pragma once
/// How a driver property bag of texts reads a text as another type: the host's bag, and the
/// one the Windows runner hands a filter under Wine (tests/windows), which must answer alike.
#include <cerrno>
#include <climits>
#include <cwchar>
#include <cwctype>
#include <string>

#include "com/hresult.h"

namespace pipeline {

/// true, false, 1 or 0, in any case; DISP_E_TYPEMISMATCH for any other text.
inline HRESULT DriverBoolFromText(std::wstring text, BOOL* value) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  if (text == L"true" || text == L"1") {
    *value = TRUE;
  } else if (text == L"false" || text == L"0") {
    *value = FALSE;
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

/// A whole decimal number in the 32-bit range; DISP_E_TYPEMISMATCH for any other text.
inline HRESULT DriverInt32FromText(const std::wstring& text, LONG* value) {
  if (text.empty()) return DISP_E_TYPEMISMATCH;
  wchar_t* end = nullptr;
  errno = 0;
  const long long number = std::wcstoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != L'\0' || number < INT_MIN || number > INT_MAX) return DISP_E_TYPEMISMATCH;
  *value = static_cast<LONG>(number);
  return S_OK;
}

}  // namespace pipeline
