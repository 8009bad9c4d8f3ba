#pragma once
/// Not part of GDI+: read-only counters of the stand-in's startup state, for tests that check
/// how often a program starts and shuts GDI+ down.
#include "com/wintypes.h"

namespace gdiplus_diagnostics {
/// Tokens handed out by GdiplusStartup and not yet given back.
ULONG LiveStartupCount();
/// Successful GdiplusStartup calls since the library was loaded.
ULONG TotalStartupCount();
}  // namespace gdiplus_diagnostics
