#include "utility/SafeCoInit.h"

#include "logging/ThrowHelpers.h"

SafeCoInit::SafeCoInit(DWORD dwCoInit) {
  const HRESULT hr = CoInitializeEx(dwCoInit);
  if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) THROW_HRESULT(hr);
}

SafeCoInit::~SafeCoInit() {
  if (m_bInitialized) CoUninitialize();
}

HRESULT SafeCoInit::CoInitializeEx(DWORD dwCoInit) noexcept {
  if (m_bInitialized) return S_FALSE;
  const HRESULT hr = ::CoInitializeEx(nullptr, dwCoInit);
  if (SUCCEEDED(hr)) m_bInitialized = true;
  return hr;
}
