#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "com/combase.h"
#include "logging/HresultError.h"
#include "utility/SafeCoInit.h"

namespace {

// Each case runs on a thread of its own, so that apartments do not leak between cases.
void OnFreshThread(const std::function<void()>& body) { std::thread(body).join(); }

// Whether the calling thread is in any apartment, without changing that.
bool InApartment() {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (hr == RPC_E_CHANGED_MODE) return true;
  CoUninitialize();
  return hr == S_FALSE;
}

TEST(SafeCoInit, EntersTheMultithreadedApartmentAndLeavesItAgain) {
  OnFreshThread([] {
    {
      SafeCoInit guard(COINIT_MULTITHREADED);
      EXPECT_TRUE(guard.IsInitialized());
      EXPECT_TRUE(InApartment());
      EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));  // it is the MTA
    }
    EXPECT_FALSE(InApartment());
  });
}

TEST(SafeCoInit, ThreadInSingleThreadedApartmentKeepsItAndIsNotUninitialised) {
  OnFreshThread([] {
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    {
      SafeCoInit guard(COINIT_MULTITHREADED);
      EXPECT_FALSE(guard.IsInitialized());
    }
    // Still in the thread's own apartment: the guard did not leave what it did not enter.
    EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    CoUninitialize();
    CoUninitialize();
    EXPECT_FALSE(InApartment());
  });
}

TEST(SafeCoInit, NestedEntryIsBalancedOnlyOnce) {
  OnFreshThread([] {
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    {
      SafeCoInit guard(COINIT_MULTITHREADED);  // S_FALSE: still owes one CoUninitialize
      EXPECT_TRUE(guard.IsInitialized());
    }
    EXPECT_TRUE(InApartment());  // the outer entry is still there
    CoUninitialize();
    EXPECT_FALSE(InApartment());
  });
}

TEST(SafeCoInit, SecondEntryThroughTheSameGuardDoesNotEnterAgain) {
  OnFreshThread([] {
    {
      SafeCoInit guard;
      EXPECT_FALSE(guard.IsInitialized());
      EXPECT_EQ(S_OK, guard.CoInitializeEx(COINIT_MULTITHREADED));
      EXPECT_EQ(S_FALSE, guard.CoInitializeEx(COINIT_MULTITHREADED));
      EXPECT_TRUE(guard.IsInitialized());
    }
    EXPECT_FALSE(InApartment());
  });
}

TEST(SafeCoInit, OtherFailureRaisesHresultErrorAndOwesNothing) {
  OnFreshThread([] {
    try {
      SafeCoInit guard(0x80000000u);  // no such flag
      FAIL() << "no exception";
    } catch (const HresultError& error) {
      EXPECT_EQ(E_INVALIDARG, error.GetHresult());
      EXPECT_NE(nullptr, std::strstr(error.what(), "Base/utility/SafeCoInit.cpp("));
    }
    EXPECT_FALSE(InApartment());
  });
}

TEST(SafeCoInit, MethodReturnsFailuresInsteadOfRaising) {
  OnFreshThread([] {
    SafeCoInit guard;
    EXPECT_EQ(E_INVALIDARG, guard.CoInitializeEx(0x80000000u));
    EXPECT_FALSE(guard.IsInitialized());
  });
}

}  // namespace
