#pragma once
/// Print ticket provider stand-in: opens and closes a provider for a printer by name.
#include <cstddef>
#include <string>

#include "com/hresult.h"

struct HPTPROVIDER__;
using HPTPROVIDER = HPTPROVIDER__*;

/// Opens a provider for the printer named pszPrinterName (any non-empty name) speaking Print
/// Schema version dwVersion; only version 1 is supported. Each successful call gives a new
/// handle. E_POINTER for a null phProvider, E_INVALIDARG for a null or empty name,
/// HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED) for another version.
STDAPI PTOpenProvider(LPCWSTR pszPrinterName, DWORD dwVersion, HPTPROVIDER* phProvider);
/// Closes a handle that PTOpenProvider gave; E_HANDLE for any other value, including a handle
/// that is already closed.
STDAPI PTCloseProvider(HPTPROVIDER hProvider);

namespace prntvpt {
/// Queries for the host and the tests.
/// The printer name an open handle was made for; empty for a handle that is not open.
std::wstring ProviderPrinterName(HPTPROVIDER hProvider);
/// The user token the opening thread ran under (see win32/usertoken.h); null when it ran
/// under its own token or the handle is not open.
HANDLE ProviderUserToken(HPTPROVIDER hProvider);
/// Number of providers open in the process.
std::size_t OpenProviderCount();
}  // namespace prntvpt
