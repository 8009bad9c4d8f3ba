#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "win32/winbase.h"

namespace {

TEST(CriticalSection, IsRecursiveForItsOwner) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);  // would deadlock if not recursive
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  std::thread([&cs] { EXPECT_FALSE(TryEnterCriticalSection(&cs)); }).join();  // still held once
  LeaveCriticalSection(&cs);
  std::thread([&cs] {
    ASSERT_TRUE(TryEnterCriticalSection(&cs));
    LeaveCriticalSection(&cs);
  }).join();
  DeleteCriticalSection(&cs);
}

TEST(CriticalSection, ExcludesOtherThreads) {
  CRITICAL_SECTION cs;
  ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 4000));
  long unprotected = 0;  // a data race without the lock
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        EnterCriticalSection(&cs);
        ++unprotected;
        LeaveCriticalSection(&cs);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(unprotected, 80000);
  DeleteCriticalSection(&cs);
}

TEST(Interlocked, ReturnTheNewValueOrThePreviousOne) {
  LONG v = 0;
  EXPECT_EQ(InterlockedIncrement(&v), 1);
  EXPECT_EQ(InterlockedDecrement(&v), 0);
  EXPECT_EQ(InterlockedDecrement(&v), -1);
  EXPECT_EQ(InterlockedExchange(&v, 10), -1);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 5), 10);
  EXPECT_EQ(InterlockedCompareExchange(&v, 99, 14), 15);  // no match: unchanged
  EXPECT_EQ(v, 15);
  EXPECT_EQ(InterlockedCompareExchange(&v, 99, 15), 15);
  EXPECT_EQ(v, 99);
}

TEST(Interlocked, CountsWithoutLosingUpdates) {
  volatile LONG count = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&count] {
      for (int i = 0; i < 50000; ++i) {
        InterlockedIncrement(&count);
        InterlockedIncrement(&count);
        InterlockedDecrement(&count);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(count, 200000);
}

}  // namespace
