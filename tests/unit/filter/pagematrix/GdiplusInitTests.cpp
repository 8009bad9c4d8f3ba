#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "gdiplus/gdiplusdiagnostics.h"
#include "xps/GdiplusInit.h"

namespace {

TEST(GdiplusInit, TwoGuardsStartOnceAndShutDownOnlyWithTheSecond) {
  ASSERT_EQ(0u, gdiplus_diagnostics::LiveStartupCount());
  const ULONG startups = gdiplus_diagnostics::TotalStartupCount();
  auto first = std::make_unique<GdiplusInit>();
  auto second = std::make_unique<GdiplusInit>();
  EXPECT_EQ(startups + 1, gdiplus_diagnostics::TotalStartupCount());
  EXPECT_EQ(1u, gdiplus_diagnostics::LiveStartupCount());
  first.reset();
  EXPECT_EQ(1u, gdiplus_diagnostics::LiveStartupCount());
  second.reset();
  EXPECT_EQ(0u, gdiplus_diagnostics::LiveStartupCount());
}

TEST(GdiplusInit, EachStretchOfUseStartsGdiplusAgain) {
  const ULONG startups = gdiplus_diagnostics::TotalStartupCount();
  { GdiplusInit guard; }
  { GdiplusInit guard; }
  EXPECT_EQ(startups + 2, gdiplus_diagnostics::TotalStartupCount());
  EXPECT_EQ(0u, gdiplus_diagnostics::LiveStartupCount());
}

TEST(GdiplusInit, GuardsOnManyThreadsNeverFindGdiplusShutDown) {
  std::atomic<int> guardsWithoutGdiplus{0};
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < 50000; ++i) {
        GdiplusInit guard;
        if (gdiplus_diagnostics::LiveStartupCount() != 1) ++guardsWithoutGdiplus;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, guardsWithoutGdiplus.load());
  EXPECT_EQ(0u, gdiplus_diagnostics::LiveStartupCount());
}

}  // namespace
