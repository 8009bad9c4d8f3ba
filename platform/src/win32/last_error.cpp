/*
 * Keeps the last error per thread, so one thread's failure never overwrites another's code.
 */
#include "win32/winbase.h"

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}  // namespace

extern "C" DWORD GetLastError() { return t_lastError; }
extern "C" void SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

extern "C" BOOL DisableThreadLibraryCalls(HMODULE /*hLibModule*/) { return TRUE; }
