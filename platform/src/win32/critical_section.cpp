/*
 * Implements critical sections by building a std::recursive_mutex inside the caller's own
 * CRITICAL_SECTION storage. Initialization must come before any other call and deletion after the
 * last one, because the remaining functions use that object in place. A thread may enter again
 * while it holds the lock, and needs one leave for each successful enter.
 */
#include <mutex>
#include <new>

#include "win32/winbase.h"

namespace {

static_assert(sizeof(std::recursive_mutex) <= sizeof(CRITICAL_SECTION::opaque), "critical section storage too small");
static_assert(alignof(std::recursive_mutex) <= alignof(CRITICAL_SECTION), "critical section storage misaligned");

std::recursive_mutex* LockOf(LPCRITICAL_SECTION cs) {
  // The mutex was created in raw bytes, so launder is needed to reach it through their address.
  return std::launder(reinterpret_cast<std::recursive_mutex*>(cs->opaque));
}

}  // namespace

extern "C" void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  new (lpCriticalSection->opaque) std::recursive_mutex;
}

extern "C" BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD /*dwSpinCount*/) {
  InitializeCriticalSection(lpCriticalSection);
  return TRUE;
}

extern "C" void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) { LockOf(lpCriticalSection)->lock(); }

extern "C" BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  return LockOf(lpCriticalSection)->try_lock() ? TRUE : FALSE;
}

extern "C" void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) { LockOf(lpCriticalSection)->unlock(); }

extern "C" void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  LockOf(lpCriticalSection)->~recursive_mutex();
}
