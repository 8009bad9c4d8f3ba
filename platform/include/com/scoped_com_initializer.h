#pragma once
/// ScopedComInitializer: enters the calling thread's apartment and leaves it on destruction,
/// if (and only if) entering succeeded. Misuse to avoid: it must die on the thread that made it.
#include "com/combase.h"

class ScopedComInitializer {
 public:
  explicit ScopedComInitializer(DWORD mode = COINIT_MULTITHREADED) noexcept : m_hr(CoInitializeEx(nullptr, mode)) {}
  ScopedComInitializer(const ScopedComInitializer&) = delete;
  ScopedComInitializer& operator=(const ScopedComInitializer&) = delete;
  ~ScopedComInitializer() {
    if (SUCCEEDED(m_hr)) CoUninitialize();
  }
  bool Succeeded() const noexcept { return SUCCEEDED(m_hr); }
  HRESULT Result() const noexcept { return m_hr; }

 private:
  HRESULT m_hr;
};
