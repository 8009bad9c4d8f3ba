#pragma once
// CAtlException: an exception that carries only an HRESULT. Raised when a system string
// cannot be allocated (E_OUTOFMEMORY) and when appending to a system string fails.
#include "com/hresult.h"

class CAtlException {
 public:
  CAtlException() noexcept : m_hr(E_FAIL) {}
  explicit CAtlException(HRESULT hr) noexcept : m_hr(hr) {}

  operator HRESULT() const noexcept { return m_hr; }  // NOLINT: as ATL's
  HRESULT GetHresult() const noexcept { return m_hr; }

  HRESULT m_hr;
};

/// Raises CAtlException with hr. Never returns.
[[noreturn]] void AtlThrow(HRESULT hr);
