#include "xps/GdiplusInit.h"

#include <atomic>
#include <mutex>

#include "gdiplus/gdiplus.h"

namespace {

// The use count alone cannot order a startup against a shutdown racing on another thread, so
// both the count change and the call it triggers happen under one lock. Not every platform's
// std::mutex can be initialised as a constant, so the lock is made at its first use.
std::mutex& StartupLock() {
  static std::mutex lock;
  return lock;
}
constinit std::atomic<LONG> g_useCount{0};
constinit ULONG_PTR g_gdiplusToken = 0;

}  // namespace

GdiplusInit::GdiplusInit() noexcept {
  std::lock_guard<std::mutex> guard(StartupLock());
  if (g_useCount.fetch_add(1) + 1 == 1) {
    Gdiplus::GdiplusStartupInput input;  // version 1, no callback, nothing suppressed
    // A failed startup is not examined: the matrix operations report their own statuses.
    Gdiplus::GdiplusStartup(&g_gdiplusToken, &input, nullptr);
  }
}

GdiplusInit::~GdiplusInit() {
  std::lock_guard<std::mutex> guard(StartupLock());
  if (g_useCount.fetch_sub(1) - 1 == 0) {
    Gdiplus::GdiplusShutdown(g_gdiplusToken);
    g_gdiplusToken = 0;
  }
}
