// Registry of the user tokens the host issues, and the per-thread token.
#include "win32/usertoken.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "com/hresult.h"
#include "win32/winbase.h"

namespace {
// The mutex guards both the map and the counter. It is not recursive, so code that holds it must
// not call IsIssued.
struct TokenRegistry {
  std::mutex mutex;
  std::unordered_map<HANDLE, std::string> names;
  // Handle values are never reused, so a revoked token stays refused.
  std::uintptr_t next = 0x7000;
};

TokenRegistry& Registry() {
  // Built on first use, which C++ makes safe when several threads arrive together.
  static TokenRegistry registry;
  return registry;
}

thread_local HANDLE t_threadToken = nullptr;

bool IsIssued(HANDLE token) {
  TokenRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  return registry.names.count(token) != 0;
}
}  // namespace

extern "C" HANDLE IssueUserToken(const char* userName) {
  if (!userName || !*userName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  TokenRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // Advancing before use makes the first handle 0x7004, so an issued token is distinct from the
  // null that reports failure.
  registry.next += 4;
  HANDLE token = reinterpret_cast<HANDLE>(registry.next);
  registry.names.emplace(token, userName);
  return token;
}

extern "C" BOOL RevokeUserToken(HANDLE token) {
  TokenRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (registry.names.erase(token) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL SetThreadToken(PHANDLE thread, HANDLE token) {
  // Only the calling thread can be given a token; naming a thread is refused.
  if (thread) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // A null token skips the lookup and clears the thread's token. The check happens only at this
  // moment: revoking a token later does not change t_threadToken, but GetUserTokenName then
  // refuses it.
  if (token && !IsIssued(token)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  t_threadToken = token;
  return TRUE;
}

extern "C" HANDLE GetThreadUserToken() { return t_threadToken; }

extern "C" BOOL GetUserTokenName(HANDLE token, char* buffer, DWORD cchBuffer) {
  TokenRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.names.find(token);
  if (it == registry.names.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The terminator needs room as well: a name of 5 bytes takes a buffer of at least 6.
  if (!buffer || cchBuffer <= it->second.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, it->second.c_str(), it->second.size() + 1);
  return TRUE;
}
