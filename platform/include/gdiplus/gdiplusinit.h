#pragma once
/// GDI+ startup and shutdown. Startups nest: each successful GdiplusStartup hands out its own
/// token and GDI+ stays usable until every token has been given back to GdiplusShutdown.
#include "gdiplus/gdiplustypes.h"

namespace Gdiplus {

enum DebugEventLevel { DebugEventLevelFatal = 0, DebugEventLevelWarning = 1 };
using DebugEventProc = void(WINAPI*)(DebugEventLevel level, CHAR* message);
using NotificationHookProc = Status(WINAPI*)(ULONG_PTR* token);
using NotificationUnhookProc = void(WINAPI*)(ULONG_PTR token);

struct GdiplusStartupInput {
  UINT GdiplusVersion;                // 1 or 2
  DebugEventProc DebugEventCallback;  // never called here
  BOOL SuppressBackgroundThread;      // TRUE requires an output structure for the hooks
  BOOL SuppressExternalCodecs;

  GdiplusStartupInput(DebugEventProc debugEventCallback = nullptr, BOOL suppressBackgroundThread = FALSE,
                      BOOL suppressExternalCodecs = FALSE)
      : GdiplusVersion(1),
        DebugEventCallback(debugEventCallback),
        SuppressBackgroundThread(suppressBackgroundThread),
        SuppressExternalCodecs(suppressExternalCodecs) {}
};

struct GdiplusStartupOutput {
  NotificationHookProc NotificationHook;
  NotificationUnhookProc NotificationUnhook;
};

extern "C" {
/// InvalidParameter for a null token or input, or for a suppressed background thread without
/// an output structure; UnsupportedGdiplusVersion for a version other than 1 or 2.
Status WINAPI GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
/// Gives back a token of GdiplusStartup; an unknown or already returned token is ignored.
void WINAPI GdiplusShutdown(ULONG_PTR token);
}

}  // namespace Gdiplus
