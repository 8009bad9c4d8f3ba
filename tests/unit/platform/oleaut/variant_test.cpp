/*
 * Checks VARIANT initialisation, clearing and copying, BSTR comparison, and the ScopedVariant
 * owner. Strings are tracked through the live string counter and objects through a reference count
 * the tests can read, so a leak or a double release shows up as a wrong number. Each ownership
 * test ends by checking that its counts are back where they began.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "com/live_objects.h"
#include "oleaut/oleauto.h"
#include "oleaut/scoped_variant.h"

namespace {

// Starts with one reference, held by the test. Release does not delete, so the object can live on
// the stack and its count can still be read after the last release.
struct Counted final : IUnknown {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  std::atomic<ULONG> refs{1};
};

TEST(Variant, InitMakesEmpty) {
  VARIANT v;
  // Gives the type a value other than VT_EMPTY, so the change made by VariantInit is visible.
  v.vt = VT_I4;
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(Variant, ClearFreesTextAndReleasesObject) {
  const long strings = com::LiveStringCount();
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(L"text");
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(com::LiveStringCount(), strings);

  Counted object;
  // This is the reference the variant will own: the count goes from 1 to 2, and VariantClear must
  // bring it back to 1.
  object.AddRef();
  v.vt = VT_UNKNOWN;
  v.punkVal = &object;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(object.refs, 1u);
  EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(Variant, ClearToleratesNullTextAndNullObject) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = nullptr;
  EXPECT_EQ(VariantClear(&v), S_OK);
  v.vt = VT_UNKNOWN;
  v.punkVal = nullptr;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

TEST(Variant, CopyIsDeepForTextsAndCountedForObjects) {
  const long strings = com::LiveStringCount();
  VARIANT src, dst;
  VariantInit(&src);
  VariantInit(&dst);
  src.vt = VT_BSTR;
  src.bstrVal = SysAllocString(L"abc");
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(dst.vt, VT_BSTR);
  // Different pointers prove a copy of the text; sharing one would make the two later clears free
  // it twice.
  EXPECT_NE(dst.bstrVal, src.bstrVal);
  EXPECT_STREQ(dst.bstrVal, L"abc");

  Counted object;
  VariantClear(&src);
  src.vt = VT_UNKNOWN;
  src.punkVal = &object;
  object.AddRef();
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);  // frees the old text in dst
  // One reference each for the test, src and dst.
  EXPECT_EQ(object.refs, 3u);
  VariantClear(&dst);
  VariantClear(&src);
  EXPECT_EQ(object.refs, 1u);
  EXPECT_EQ(com::LiveStringCount(), strings);
}

struct CompareCase {
  const wchar_t* left;   // null stands for a null BSTR
  const wchar_t* right;
  ULONG flags;
  HRESULT expected;
};

class VarBstrCmpTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(VarBstrCmpTest, ComparesWholeTextsByCodePoint) {
  const CompareCase& c = GetParam();
  BSTR l = c.left ? SysAllocString(c.left) : nullptr;
  BSTR r = c.right ? SysAllocString(c.right) : nullptr;
  EXPECT_EQ(VarBstrCmp(l, r, LOCALE_USER_DEFAULT, c.flags), c.expected);
  SysFreeString(l);
  SysFreeString(r);
}

// Without flags, capitals sort first (0x41 before 0x61) and a prefix sorts before the longer text.
// U+1F600 must rank above U+FFFF, which a comparison of UTF-16 units would get wrong because its
// first surrogate is 0xD83D. The last row has equal texts, so only the unsupported flag can cause
// the error.
INSTANTIATE_TEST_SUITE_P(
    Cases, VarBstrCmpTest,
    ::testing::Values(CompareCase{L"A4", L"A4", 0, VARCMP_EQ}, CompareCase{L"A4", L"a4", 0, VARCMP_LT},
                      CompareCase{L"a4", L"A4", 0, VARCMP_GT}, CompareCase{L"A4", L"a4", NORM_IGNORECASE, VARCMP_EQ},
                      CompareCase{L"A4", L"A4Extra", 0, VARCMP_LT}, CompareCase{L"A4Extra", L"A4", 0, VARCMP_GT},
                      CompareCase{nullptr, L"", 0, VARCMP_EQ}, CompareCase{nullptr, nullptr, 0, VARCMP_EQ},
                      CompareCase{nullptr, L"x", 0, VARCMP_LT}, CompareCase{L"x", nullptr, 0, VARCMP_GT},
                      CompareCase{L"\U0001F600", L"\uFFFF", 0, VARCMP_GT},
                      CompareCase{L"x", L"x", 0x10, E_INVALIDARG}));

TEST(VarBstrCmp, EmbeddedZeroIsPartOfTheText) {
  const wchar_t text[] = {L'a', 0, L'b'};
  BSTR l = SysAllocStringLen(text, 3);
  BSTR r = SysAllocString(L"a");
  // Lengths are 3 and 1. A comparison that stopped at the first zero would see "a" twice and
  // report equality.
  EXPECT_EQ(VarBstrCmp(l, r, LOCALE_USER_DEFAULT, 0), VARCMP_GT);
  SysFreeString(l);
  SysFreeString(r);
}

TEST(ScopedVariant, OwnsTextAndObjectReference) {
  const long strings = com::LiveStringCount();
  Counted object;
  {
    ScopedVariant text(L"hello");
    EXPECT_EQ(text.Type(), VT_BSTR);
    EXPECT_EQ(com::LiveStringCount(), strings + 1);
    ScopedVariant unk(static_cast<IUnknown*>(&object));
    EXPECT_EQ(object.refs, 2u);
    unk.Set(static_cast<IUnknown*>(&object));  // re-setting the same object keeps it alive
    EXPECT_EQ(object.refs, 2u);
    // Moving hands over the reference without counting, so the copy below raises the count from 2
    // to 3.
    ScopedVariant moved(std::move(unk));
    EXPECT_EQ(unk.Type(), VT_EMPTY);
    VARIANT copy = moved.Copy();
    EXPECT_EQ(object.refs, 3u);
    // Copy returns a plain VARIANT with its own reference, which no destructor will drop.
    VariantClear(&copy);
  }
  EXPECT_EQ(object.refs, 1u);
  EXPECT_EQ(com::LiveStringCount(), strings);
}

TEST(ScopedVariant, ReceiveClearsAndReleaseHandsOver) {
  const long strings = com::LiveStringCount();
  ScopedVariant v(L"x");
  // Receive frees the held text first, so writing to the slot cannot leak the old value.
  VARIANT* slot = v.Receive();
  EXPECT_EQ(slot->vt, VT_EMPTY);
  EXPECT_EQ(com::LiveStringCount(), strings);
  slot->vt = VT_BSTR;
  slot->bstrVal = SysAllocString(L"y");
  VARIANT out = v.Release();
  EXPECT_EQ(v.Type(), VT_EMPTY);
  EXPECT_STREQ(out.bstrVal, L"y");
  // After Release the caller owns the text and must clear it.
  VariantClear(&out);
  EXPECT_EQ(com::LiveStringCount(), strings);
}

}  // namespace
