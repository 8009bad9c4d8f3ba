// The print ticket provider stand-in: handles per printer name, versions, double close.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "prntvpt/prntvpt.h"
#include "win32/usertoken.h"

namespace {

TEST(PTOpenProvider, VersionOneGivesAHandleBoundToThePrinterName) {
  // The count covers the whole process, so the test compares against its starting value.
  const std::size_t before = prntvpt::OpenProviderCount();
  HPTPROVIDER first = nullptr;
  HPTPROVIDER second = nullptr;
  HPTPROVIDER other = nullptr;
  ASSERT_EQ(PTOpenProvider(L"Delvan Office", 1, &first), S_OK);
  ASSERT_EQ(PTOpenProvider(L"Delvan Office", 1, &second), S_OK);
  ASSERT_EQ(PTOpenProvider(L"Plotter 2", 1, &other), S_OK);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(first, second);  // each open is its own provider, even for the same printer
  EXPECT_NE(first, other);
  // Asked only after all three opens, so a later open that overwrote an earlier printer name would
  // be noticed.
  EXPECT_EQ(prntvpt::ProviderPrinterName(first), L"Delvan Office");
  EXPECT_EQ(prntvpt::ProviderPrinterName(second), L"Delvan Office");
  EXPECT_EQ(prntvpt::ProviderPrinterName(other), L"Plotter 2");
  EXPECT_EQ(prntvpt::OpenProviderCount(), before + 3);
  EXPECT_EQ(PTCloseProvider(first), S_OK);
  EXPECT_EQ(PTCloseProvider(second), S_OK);
  EXPECT_EQ(PTCloseProvider(other), S_OK);
  EXPECT_EQ(prntvpt::OpenProviderCount(), before);
}

// One failing call with its expected result; the label is printed when a check fails, as all rows
// share the same lines.
struct BadOpen {
  const char* what;
  const wchar_t* printer;
  DWORD version;
  HRESULT expected;
};

TEST(PTOpenProvider, BadArgumentsAndOtherVersionsFailWithoutAHandle) {
  // Each row has a single fault: the version rows use a good name and the name rows use version 1,
  // so the expected code can only come from that fault.
  const BadOpen cases[] = {
      {"version 0", L"Delvan Office", 0, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)},
      {"version 2", L"Delvan Office", 2, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)},
      {"empty name", L"", 1, E_INVALIDARG},
      {"null name", nullptr, 1, E_INVALIDARG},
  };
  const std::size_t before = prntvpt::OpenProviderCount();
  for (const BadOpen& c : cases) {
    // Starting from a non-null value shows that a failed open writes null instead of leaving the
    // output untouched.
    HPTPROVIDER handle = reinterpret_cast<HPTPROVIDER>(0x1);  // must be cleared
    EXPECT_EQ(PTOpenProvider(c.printer, c.version, &handle), c.expected) << c.what;
    EXPECT_EQ(handle, nullptr) << c.what;
  }
  EXPECT_EQ(PTOpenProvider(L"Delvan Office", 1, nullptr), E_POINTER);
  // Covers the call with a null output pointer too: a provider opened there could not be closed by
  // anyone.
  EXPECT_EQ(prntvpt::OpenProviderCount(), before);
}

TEST(PTCloseProvider, SecondCloseOfAHandleFails) {
  HPTPROVIDER handle = nullptr;
  ASSERT_EQ(PTOpenProvider(L"Delvan Office", 1, &handle), S_OK);
  EXPECT_EQ(PTCloseProvider(handle), S_OK);
  EXPECT_EQ(PTCloseProvider(handle), E_HANDLE);
  // Asking for the name of a closed handle gives an empty text, not a crash or the old name.
  EXPECT_EQ(prntvpt::ProviderPrinterName(handle), L"");
  // A new open never hands the closed value out again.
  HPTPROVIDER next = nullptr;
  ASSERT_EQ(PTOpenProvider(L"Delvan Office", 1, &next), S_OK);
  EXPECT_NE(next, handle);
  // Tried again while another provider is open: a stale handle must not close someone else's
  // provider. The successful close of next below confirms that it survived.
  EXPECT_EQ(PTCloseProvider(handle), E_HANDLE);
  EXPECT_EQ(PTCloseProvider(next), S_OK);
}

TEST(PTCloseProvider, HandlesItNeverGaveAreRefused) {
  EXPECT_EQ(PTCloseProvider(nullptr), E_HANDLE);
  // Neither this value nor the next points to memory that can be read, so the handle has to be
  // checked without dereferencing it.
  EXPECT_EQ(PTCloseProvider(reinterpret_cast<HPTPROVIDER>(~std::uintptr_t{0})), E_HANDLE);
  EXPECT_EQ(PTCloseProvider(reinterpret_cast<HPTPROVIDER>(0x1234)), E_HANDLE);
}

TEST(PTOpenProvider, RecordsTheUserTokenTheOpeningThreadRanUnder) {
  HANDLE token = IssueUserToken("alice");
  ASSERT_NE(token, nullptr);
  HPTPROVIDER underToken = nullptr;
  HPTPROVIDER ownToken = nullptr;
  ASSERT_TRUE(SetThreadToken(nullptr, token));
  ASSERT_EQ(PTOpenProvider(L"Delvan Office", 1, &underToken), S_OK);
  // The thread drops the token before the second open, so the two providers differ only in the
  // state of the thread at the time of opening.
  ASSERT_TRUE(SetThreadToken(nullptr, nullptr));
  ASSERT_EQ(PTOpenProvider(L"Delvan Office", 1, &ownToken), S_OK);
  // The thread has no token any more at this point, so the answer must have been stored when the
  // provider was opened.
  EXPECT_EQ(prntvpt::ProviderUserToken(underToken), token);
  EXPECT_EQ(prntvpt::ProviderUserToken(ownToken), nullptr);
  EXPECT_EQ(PTCloseProvider(underToken), S_OK);
  EXPECT_EQ(PTCloseProvider(ownToken), S_OK);
  EXPECT_TRUE(RevokeUserToken(token));
}

TEST(PTOpenProvider, ConcurrentOpensGiveDistinctHandles) {
  constexpr int kThreads = 8;
  constexpr int kOpens = 200;
  // Sized before the threads start. Each thread appends only to its own inner vector, so no lock
  // is needed and the outer one does not move.
  std::vector<std::vector<HPTPROVIDER>> handles(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop changes t while the threads run.
    threads.emplace_back([&handles, t] {
      for (int i = 0; i < kOpens; ++i) {
        HPTPROVIDER handle = nullptr;
        // A failed open is simply not stored; it shows up after the join as a list shorter than
        // 200.
        if (PTOpenProvider(L"Shared", 1, &handle) == S_OK) handles[t].push_back(handle);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<HPTPROVIDER> distinct;
  for (const auto& list : handles) {
    EXPECT_EQ(list.size(), static_cast<std::size_t>(kOpens));
    distinct.insert(list.begin(), list.end());
  }
  // A set drops duplicates, so 8 * 200 = 1600 entries means that no handle was given out twice.
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kOpens));
  for (HPTPROVIDER handle : distinct) EXPECT_EQ(PTCloseProvider(handle), S_OK);
}

}  // namespace
