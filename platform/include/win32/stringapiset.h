#pragma once
/// Conversions between wide text (32-bit WCHAR; UTF-16 surrogate pairs are also understood)
/// and multibyte text. Only CP_UTF8 is supported (CP_ACP is taken as UTF-8 too).
///
/// The measure/convert contract, as on Windows: a source length of -1 means "up to and
/// including the terminating zero" (the zero is counted and written); an output size of 0
/// measures and returns the length the output needs; an output that is too small returns 0
/// with ERROR_INSUFFICIENT_BUFFER. Errors return 0 and set the last error.
/// A lone surrogate or a value above U+10FFFF becomes U+FFFD (with WC_ERR_INVALID_CHARS it
/// fails with ERROR_NO_UNICODE_TRANSLATION); malformed UTF-8 likewise (MB_ERR_INVALID_CHARS).
#include "com/wintypes.h"

#define CP_ACP 0
#define CP_UTF8 65001
#define WC_ERR_INVALID_CHARS 0x00000080
#define MB_ERR_INVALID_CHARS 0x00000008

extern "C" int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                   LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                   BOOL* lpUsedDefaultChar);
extern "C" int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                   LPWSTR lpWideCharStr, int cchWideChar);
