#include <chrono>
#include <cstdlib>

#include "com/combase.h"

extern "C" LPVOID CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }

extern "C" LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
  if (pv && cb == 0) {
    std::free(pv);
    return nullptr;
  }
  return std::realloc(pv, cb ? cb : 1);
}

extern "C" void CoTaskMemFree(LPVOID pv) { std::free(pv); }

extern "C" HRESULT CoFileTimeNow(FILETIME* lpFileTime) {
  if (!lpFileTime) return E_INVALIDARG;
  // 100-nanosecond ticks between 1601-01-01 and 1970-01-01.
  constexpr std::uint64_t kEpochDifference = 116444736000000000ULL;
  const auto sinceUnixEpoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ticks = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(sinceUnixEpoch).count());
  const std::uint64_t value = ticks + kEpochDifference;
  lpFileTime->dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
  lpFileTime->dwHighDateTime = static_cast<DWORD>(value >> 32);
  return S_OK;
}
