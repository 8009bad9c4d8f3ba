/*
 * Checks the string allocation functions and the ScopedBstr owner built on them. The first tests
 * cover the memory layout and the null, empty and oversized cases; the later ones follow ownership
 * through reallocation, reset, move and release. Ownership is measured with a shared live string
 * counter, so tests compare it with a value taken at their start instead of with zero.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "com/live_objects.h"
#include "oleaut/oleauto.h"
#include "oleaut/scoped_bstr.h"

namespace {

// The BSTR points at its first character and the 32-bit length sits just before it. The cast makes
// the subtraction count bytes, and memcpy avoids reading through a wrongly typed pointer.
std::uint32_t PrefixOf(BSTR s) {
  std::uint32_t v;
  std::memcpy(&v, reinterpret_cast<const char*>(s) - sizeof v, sizeof v);
  return v;
}

TEST(Bstr, CarriesByteLengthPrefixAndTerminatingZero) {
  BSTR s = SysAllocString(L"abc");
  ASSERT_NE(s, nullptr);
  // The prefix counts bytes without the terminator: 12 for "abc" if wchar_t has four bytes.
  EXPECT_EQ(PrefixOf(s), 3 * sizeof(wchar_t));
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(SysStringByteLen(s), 3 * sizeof(wchar_t));
  EXPECT_EQ(s[3], L'\0');
  SysFreeString(s);
}

TEST(Bstr, LengthCountsEmbeddedZerosAndNonBmpCharacters) {
  // The array has no terminator of its own, so the zero at s[4] must come from the allocation.
  const wchar_t text[] = {L'a', 0, static_cast<wchar_t>(0x1F600), L'b'};
  BSTR s = SysAllocStringLen(text, 4);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 4u);
  EXPECT_EQ(s[2], static_cast<wchar_t>(0x1F600));
  EXPECT_EQ(s[4], L'\0');
  SysFreeString(s);
}

TEST(Bstr, NullIsEmptyEverywhere) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
  BSTR empty = SysAllocString(L"");
  // An empty text is a real allocation, unlike null, and has to be freed.
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);
}

TEST(Bstr, AllocLenWithoutSourceIsZeroFilled) {
  BSTR s = SysAllocStringLen(nullptr, 5);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 5u);
  // The loop runs to index 5 inclusive to cover the terminator as well.
  for (int i = 0; i <= 5; ++i) EXPECT_EQ(s[i], L'\0');
  SysFreeString(s);
}

// With a four-byte wchar_t this is 2^32 bytes, one more than a 32-bit prefix can hold.
TEST(Bstr, LengthBeyondPrefixRangeFails) { EXPECT_EQ(SysAllocStringLen(nullptr, 0x40000000u), nullptr); }

TEST(Bstr, ReAllocReplacesAndFreesOld) {
  const long before = com::LiveStringCount();
  BSTR s = SysAllocString(L"old");
  ASSERT_TRUE(SysReAllocString(&s, L"newer"));
  EXPECT_STREQ(s, L"newer");
  EXPECT_EQ(com::LiveStringCount(), before + 1);
  // A null source frees the old string and still counts as success.
  ASSERT_TRUE(SysReAllocString(&s, nullptr));
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(com::LiveStringCount(), before);
  EXPECT_FALSE(SysReAllocString(nullptr, L"x"));
}

TEST(ScopedBstr, FreesOnResetReceiveAndDestruction) {
  const long before = com::LiveStringCount();
  {
    ScopedBstr a(L"one");
    EXPECT_EQ(a.Length(), 3u);
    EXPECT_EQ(com::LiveStringCount(), before + 1);
    a.Reset(SysAllocString(L"two"));
    EXPECT_EQ(com::LiveStringCount(), before + 1);
    BSTR* slot = a.Receive();
    EXPECT_EQ(*slot, nullptr);
    EXPECT_EQ(com::LiveStringCount(), before);
    *slot = SysAllocString(L"three");
    // After the move only b owns "three"; if a kept the pointer, it would be freed twice.
    ScopedBstr b(std::move(a));
    EXPECT_EQ(a.Get(), nullptr);
    EXPECT_STREQ(b.Get(), L"three");
  }
  EXPECT_EQ(com::LiveStringCount(), before);
}

TEST(ScopedBstr, ReleaseHandsOverOwnership) {
  BSTR raw;
  {
    ScopedBstr a(L"keep");
    raw = a.Release();
    EXPECT_EQ(a.Get(), nullptr);
  }
  EXPECT_STREQ(raw, L"keep");
  SysFreeString(raw);
}

TEST(ScopedBstr, ResetWithHeldPointerDoesNotFreeIt) {
  ScopedBstr a(L"same");
  // Freeing the old value before comparing would leave a dangling pointer here.
  a.Reset(a.Get());
  EXPECT_STREQ(a.Get(), L"same");
}

}  // namespace
