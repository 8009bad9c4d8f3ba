/*
 * Pins down how CoInitializeEx and CoUninitialize count a thread's entries into its apartment, and
 * that ScopedComInitializer keeps the count balanced. S_OK and S_FALSE both count as entries that
 * need a CoUninitialize; a refused call does not. CanCreate probes from within the thread whether
 * it is still inside an apartment.
 */
#include <gtest/gtest.h>

#include <thread>

#include "com/combase.h"
#include "com/scoped_com_initializer.h"

namespace {

// Each test runs its apartment work on a fresh thread so that no state leaks between tests.
template <class F>
void OnNewThread(F f) {
  std::thread t(f);
  // Joining here lets a nested call finish while the outer thread is still in its apartment.
  t.join();
}

bool CanCreate() {
  void* p = nullptr;
  const HRESULT hr = CoCreateInstance(CLSID_NULL, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p);
  // CLSID_NULL names no real class, so the creation may fail either way; only CO_E_NOTINITIALIZED
  // means the thread is outside an apartment.
  return hr != CO_E_NOTINITIALIZED;
}

TEST(Apartment, FirstEntryOkReentrySameModeFalseOtherModeChanged) {
  OnNewThread([] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    // Two exits for three calls: the RPC_E_CHANGED_MODE one added no entry.
    CoUninitialize();
    CoUninitialize();
    EXPECT_FALSE(CanCreate());
  });
  OnNewThread([] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_OK);
    // Still S_FALSE without the DDE flag: only the threading mode has to match.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    CoUninitialize();
  });
}

TEST(Apartment, UninitializeLeavesOnlyAfterLastBalancedEntry) {
  OnNewThread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    CoUninitialize();
    EXPECT_TRUE(CanCreate());
    CoUninitialize();
    EXPECT_FALSE(CanCreate());
    // Leaving an apartment lets the thread enter the other mode afresh.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();
  });
}

TEST(Apartment, ChangedModeRefusalIsNotAnEntryToBalance) {
  OnNewThread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();  // balances only the successful entry
    EXPECT_FALSE(CanCreate());
  });
}

TEST(Apartment, ExtraUninitializeIsHarmless) {
  OnNewThread([] {
    CoUninitialize();
    // S_OK shows that the unmatched exit did not upset the count.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
  });
}

TEST(Apartment, ApartmentsArePerThread) {
  OnNewThread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    OnNewThread([] {
      EXPECT_FALSE(CanCreate());
      EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
      CoUninitialize();
    });
    CoUninitialize();
  });
}

TEST(Apartment, UnknownFlagsAreRefused) {
  OnNewThread([] {
    EXPECT_EQ(CoInitializeEx(nullptr, 0x100), E_INVALIDARG);
    EXPECT_FALSE(CanCreate());
  });
}

TEST(ScopedComInitializer, LeavesOnlyWhatItEntered) {
  OnNewThread([] {
    {
      ScopedComInitializer outer;
      EXPECT_EQ(outer.Result(), S_OK);
      {
        // This mode conflicts with the one outer entered, so the entry is refused. The destructor
        // must then skip CoUninitialize, or it would end outer's entry and the CanCreate check
        // after this block would fail.
        ScopedComInitializer changed(COINIT_APARTMENTTHREADED);
        EXPECT_FALSE(changed.Succeeded());
      }
      EXPECT_TRUE(CanCreate());
    }
    EXPECT_FALSE(CanCreate());
  });
}

}  // namespace
