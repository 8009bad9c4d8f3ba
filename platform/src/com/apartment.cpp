#include "apartment.h"

#include "com/combase.h"

namespace {

enum class Mode { None, MultiThreaded, SingleThreaded };

// One apartment per thread; every successful CoInitializeEx adds one entry that
// CoUninitialize takes back, and the thread leaves the apartment with the last one.
struct Apartment {
  Mode mode = Mode::None;
  unsigned entries = 0;
};
thread_local Apartment t_apartment;

constexpr DWORD kKnownFlags =
    COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;

}  // namespace

namespace com::detail {
bool ThreadHasApartment() noexcept { return t_apartment.entries > 0; }
}  // namespace com::detail

extern "C" HRESULT CoInitializeEx(LPVOID /*pvReserved*/, DWORD dwCoInit) {
  if (dwCoInit & ~kKnownFlags) return E_INVALIDARG;
  const Mode mode = (dwCoInit & COINIT_APARTMENTTHREADED) ? Mode::SingleThreaded : Mode::MultiThreaded;
  Apartment& a = t_apartment;
  if (a.entries == 0) {
    a.mode = mode;
    a.entries = 1;
    return S_OK;
  }
  if (a.mode != mode) return RPC_E_CHANGED_MODE;
  ++a.entries;
  return S_FALSE;
}

extern "C" void CoUninitialize() {
  Apartment& a = t_apartment;
  if (a.entries == 0) return;  // unbalanced call: nothing to leave
  if (--a.entries == 0) a.mode = Mode::None;
}
