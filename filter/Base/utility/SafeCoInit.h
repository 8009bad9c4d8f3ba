#pragma once
// Keeps the calling thread in a COM apartment for the guard's lifetime and leaves it when the
// guard goes, but only if the guard's own CoInitializeEx succeeded. A thread already in an
// apartment of the other kind keeps it (RPC_E_CHANGED_MODE) and is not uninitialised by the guard.
#include "com/combase.h"

class SafeCoInit {
 public:
  /// Enters nothing yet: call CoInitializeEx.
  SafeCoInit() noexcept = default;
  /// Enters at once; raises HresultError for any failure other than RPC_E_CHANGED_MODE.
  explicit SafeCoInit(DWORD dwCoInit);
  ~SafeCoInit();
  SafeCoInit(const SafeCoInit&) = delete;
  SafeCoInit& operator=(const SafeCoInit&) = delete;

  /// CoInitializeEx(NULL, dwCoInit); on success (S_OK or S_FALSE) the guard will balance it.
  /// Returns the result unchanged. A guard that already entered returns S_FALSE without entering
  /// again, so that it never owes more than one CoUninitialize.
  HRESULT CoInitializeEx(DWORD dwCoInit) noexcept;

  /// True when this guard's CoInitializeEx succeeded and CoUninitialize is still owed.
  bool IsInitialized() const noexcept { return m_bInitialized; }

 private:
  bool m_bInitialized = false;
};
