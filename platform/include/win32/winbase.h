#pragma once
/// Win32 base services of the stand-in platform: system message texts, local memory, critical
/// sections, the thread's last error, module notifications and interlocked operations.
#include <atomic>
#include <cstdarg>

#include "com/hresult.h"

// --- Messages -----------------------------------------------------------------------------
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_ENGLISH_US 0x01
#define MAKELANGID(p, s) ((static_cast<WORD>(s) << 10) | static_cast<WORD>(p))

/// Only FORMAT_MESSAGE_FROM_SYSTEM is supported, with or without ALLOCATE_BUFFER (then
/// lpBuffer is really an LPSTR* that receives a LocalAlloc'd text) and IGNORE_INSERTS.
/// dwMessageId is an HRESULT or a Win32 error code. The texts are the system's (English),
/// ending in "\r\n". Returns the characters stored without the terminating zero, or 0 with
/// the last error set (ERROR_MR_MID_NOT_FOUND for an unknown code, ERROR_INSUFFICIENT_BUFFER,
/// ERROR_INVALID_PARAMETER).
extern "C" DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                                LPSTR lpBuffer, DWORD nSize, va_list* Arguments);

#define ERROR_MR_MID_NOT_FOUND 317L

// --- Local memory -------------------------------------------------------------------------
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
extern "C" HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes);
/// Frees a block of LocalAlloc (or of FormatMessageA); returns null on success.
extern "C" HLOCAL LocalFree(HLOCAL hMem);

// --- Critical sections (recursive, as on Windows) -----------------------------------------
struct CRITICAL_SECTION {
  alignas(16) unsigned char opaque[64];  // holds the lock itself: initialising never allocates
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
using PCRITICAL_SECTION = CRITICAL_SECTION*;
extern "C" void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
extern "C" BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount);
extern "C" void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
extern "C" BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
extern "C" void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
extern "C" void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// --- Last error (per thread) --------------------------------------------------------------
extern "C" DWORD GetLastError();
extern "C" void SetLastError(DWORD dwErrCode);

// --- Module notifications -----------------------------------------------------------------
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3
/// Thread notifications do not exist here; always succeeds.
extern "C" BOOL DisableThreadLibraryCalls(HMODULE hLibModule);

// --- Interlocked operations on LONG (sequentially consistent; return the new value, or for
// Exchange and CompareExchange the previous one) ---------------------------------------------
inline std::atomic_ref<LONG> FdfAtomicLong(LONG volatile* target) noexcept {
  return std::atomic_ref<LONG>(*const_cast<LONG*>(target));
}
inline LONG InterlockedIncrement(LONG volatile* addend) noexcept { return FdfAtomicLong(addend).fetch_add(1) + 1; }
inline LONG InterlockedDecrement(LONG volatile* addend) noexcept { return FdfAtomicLong(addend).fetch_sub(1) - 1; }
inline LONG InterlockedExchange(LONG volatile* target, LONG value) noexcept {
  return FdfAtomicLong(target).exchange(value);
}
inline LONG InterlockedExchangeAdd(LONG volatile* addend, LONG value) noexcept {
  return FdfAtomicLong(addend).fetch_add(value);
}
inline LONG InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comparand) noexcept {
  FdfAtomicLong(destination).compare_exchange_strong(comparand, exchange);
  return comparand;  // the value found, whether or not it was replaced
}
