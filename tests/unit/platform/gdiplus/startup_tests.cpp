#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "gdiplus/gdiplus.h"
#include "gdiplus/gdiplusdiagnostics.h"

using namespace Gdiplus;

namespace {

TEST(GdiplusStartup, EachStartupHasItsOwnTokenAndNestsUntilAllAreGivenBack) {
  const ULONG before = gdiplus_diagnostics::LiveStartupCount();
  GdiplusStartupInput input;
  ULONG_PTR first = 0, second = 0;
  ASSERT_EQ(Ok, GdiplusStartup(&first, &input, nullptr));
  ASSERT_EQ(Ok, GdiplusStartup(&second, &input, nullptr));
  EXPECT_NE(first, second);
  EXPECT_EQ(before + 2, gdiplus_diagnostics::LiveStartupCount());
  GdiplusShutdown(first);
  EXPECT_EQ(before + 1, gdiplus_diagnostics::LiveStartupCount());
  GdiplusShutdown(first);  // given back twice: no effect on the other startup
  EXPECT_EQ(before + 1, gdiplus_diagnostics::LiveStartupCount());
  GdiplusShutdown(second);
  EXPECT_EQ(before, gdiplus_diagnostics::LiveStartupCount());
}

TEST(GdiplusStartup, DefaultInputIsVersionOneWithNothingSuppressed) {
  GdiplusStartupInput input;
  EXPECT_EQ(1u, input.GdiplusVersion);
  EXPECT_EQ(nullptr, input.DebugEventCallback);
  EXPECT_FALSE(input.SuppressBackgroundThread);
  EXPECT_FALSE(input.SuppressExternalCodecs);
}

TEST(GdiplusStartup, RejectsMissingArgumentsAndUnknownVersions) {
  const ULONG before = gdiplus_diagnostics::TotalStartupCount();
  GdiplusStartupInput input;
  ULONG_PTR token = 0;
  EXPECT_EQ(InvalidParameter, GdiplusStartup(nullptr, &input, nullptr));
  EXPECT_EQ(InvalidParameter, GdiplusStartup(&token, nullptr, nullptr));
  GdiplusStartupInput noThread(nullptr, TRUE);
  EXPECT_EQ(InvalidParameter, GdiplusStartup(&token, &noThread, nullptr));
  GdiplusStartupInput future;
  future.GdiplusVersion = 9;
  EXPECT_EQ(UnsupportedGdiplusVersion, GdiplusStartup(&token, &future, nullptr));
  EXPECT_EQ(before, gdiplus_diagnostics::TotalStartupCount());
}

TEST(GdiplusStartup, SuppressedBackgroundThreadGetsHooksInTheOutput) {
  GdiplusStartupInput input(nullptr, TRUE);
  GdiplusStartupOutput output{};
  ULONG_PTR token = 0;
  ASSERT_EQ(Ok, GdiplusStartup(&token, &input, &output));
  ASSERT_NE(nullptr, output.NotificationHook);
  ASSERT_NE(nullptr, output.NotificationUnhook);
  ULONG_PTR hookToken = 1;
  EXPECT_EQ(Ok, output.NotificationHook(&hookToken));
  output.NotificationUnhook(hookToken);
  GdiplusShutdown(token);
}

TEST(GdiplusStartup, ConcurrentStartupsAndShutdownsBalance) {
  const ULONG before = gdiplus_diagnostics::LiveStartupCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      GdiplusStartupInput input;
      for (int i = 0; i < 500; ++i) {
        ULONG_PTR token = 0;
        if (GdiplusStartup(&token, &input, nullptr) == Ok) GdiplusShutdown(token);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(before, gdiplus_diagnostics::LiveStartupCount());
}

}  // namespace
