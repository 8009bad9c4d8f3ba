#include "utility/StringUtility.h"

#include "logging/ThrowHelpers.h"
#include "win32/stringapiset.h"

int StringUtility::WideToUtf8(const wchar_t* pWideCharStr, char* pMultiByteStr, int cbMultiByte) {
  THROW_IF_NULL(pWideCharStr, "pWideCharStr is null.");
  return WideCharToMultiByte(CP_UTF8, 0, pWideCharStr, -1, pMultiByteStr, cbMultiByte, nullptr, nullptr);
}
