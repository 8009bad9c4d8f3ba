// GDI+ startup and shutdown: a registry of the tokens handed out, so that startups nest and a
// token given back twice does no harm.
#include <mutex>
#include <set>

#include "gdiplus/gdiplusdiagnostics.h"
#include "gdiplus/gdiplusinit.h"

namespace {

struct StartupState {
  std::mutex lock;
  std::set<ULONG_PTR> liveTokens;
  ULONG_PTR nextToken = 1;
  ULONG totalStartups = 0;
};

StartupState& State() {
  static StartupState state;
  return state;
}

// There is no background thread to hook into: the hooks only check their token.
Gdiplus::Status WINAPI NotificationHook(ULONG_PTR* token) {
  if (!token) return Gdiplus::InvalidParameter;
  *token = 0;
  return Gdiplus::Ok;
}

void WINAPI NotificationUnhook(ULONG_PTR /*token*/) {}

}  // namespace

namespace Gdiplus {

Status WINAPI GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
  if (!token || !input) return InvalidParameter;
  if (input->GdiplusVersion != 1 && input->GdiplusVersion != 2) return UnsupportedGdiplusVersion;
  if (input->SuppressBackgroundThread && !output) return InvalidParameter;
  if (output) {
    output->NotificationHook = &NotificationHook;
    output->NotificationUnhook = &NotificationUnhook;
  }
  StartupState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  ULONG_PTR issued = state.nextToken++;
  state.liveTokens.insert(issued);
  ++state.totalStartups;
  *token = issued;
  return Ok;
}

void WINAPI GdiplusShutdown(ULONG_PTR token) {
  StartupState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.liveTokens.erase(token);
}

}  // namespace Gdiplus

namespace gdiplus_diagnostics {

ULONG LiveStartupCount() {
  StartupState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return static_cast<ULONG>(state.liveTokens.size());
}

ULONG TotalStartupCount() {
  StartupState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.totalStartups;
}

}  // namespace gdiplus_diagnostics
