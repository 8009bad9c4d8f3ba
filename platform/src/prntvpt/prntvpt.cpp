// Print ticket provider stand-in: a table of open provider handles, each bound to the printer
// name it was opened for and the user token its opening thread ran under.
#include "prntvpt/prntvpt.h"

#include <cstdint>
#include <new>
#include <mutex>
#include <unordered_map>

#include "win32/usertoken.h"

namespace {
struct Provider {
  std::wstring printerName;
  HANDLE userToken;
};

struct ProviderTable {
  std::mutex mutex;
  std::unordered_map<HPTPROVIDER, Provider> open;
  // Handle values are never reused, so a closed handle stays invalid.
  std::uintptr_t next = 0x5000;
};

ProviderTable& Table() {
  static ProviderTable table;
  return table;
}
}  // namespace

STDAPI PTOpenProvider(LPCWSTR pszPrinterName, DWORD dwVersion, HPTPROVIDER* phProvider) {
  if (!phProvider) return E_POINTER;
  *phProvider = nullptr;
  if (!pszPrinterName || !*pszPrinterName) return E_INVALIDARG;
  if (dwVersion != 1) return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  try {
    ProviderTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.next += 8;
    HPTPROVIDER handle = reinterpret_cast<HPTPROVIDER>(table.next);
    table.open.emplace(handle, Provider{pszPrinterName, GetThreadUserToken()});
    *phProvider = handle;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

STDAPI PTCloseProvider(HPTPROVIDER hProvider) {
  ProviderTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  return table.open.erase(hProvider) == 1 ? S_OK : E_HANDLE;
}

namespace prntvpt {
std::wstring ProviderPrinterName(HPTPROVIDER hProvider) {
  ProviderTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.open.find(hProvider);
  return it == table.open.end() ? std::wstring() : it->second.printerName;
}

HANDLE ProviderUserToken(HPTPROVIDER hProvider) {
  ProviderTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.open.find(hProvider);
  return it == table.open.end() ? nullptr : it->second.userToken;
}

std::size_t OpenProviderCount() {
  ProviderTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  return table.open.size();
}
}  // namespace prntvpt
