#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "com/com_ptr.h"
#include "com/combase.h"
#include "com/live_objects.h"

namespace {

LARGE_INTEGER Offset(LONGLONG v) {
  LARGE_INTEGER li;
  li.QuadPart = v;
  return li;
}
ULARGE_INTEGER Size(ULONGLONG v) {
  ULARGE_INTEGER u;
  u.QuadPart = v;
  return u;
}

std::string ReadAll(IStream* s) {
  std::string out;
  char buffer[7];  // odd size: several calls
  ULONG n = 0;
  while (SUCCEEDED(s->Read(buffer, sizeof buffer, &n)) && n) out.append(buffer, n);
  return out;
}

TEST(MemoryStream, StartsWithGivenBytesAtPositionZero) {
  ComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnMemory("hello", 5, s.Receive()), S_OK);
  EXPECT_EQ(ReadAll(s.Get()), "hello");
  STATSTG st;
  ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.type, static_cast<DWORD>(STGTY_STREAM));
  EXPECT_EQ(st.cbSize.QuadPart, 5u);
  EXPECT_EQ(st.pwcsName, nullptr);
}

TEST(MemoryStream, ShortReadAtEndReportsFalseWithCount) {
  ComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnMemory("abc", 3, s.Receive()), S_OK);
  char buffer[8] = {};
  ULONG n = 99;
  EXPECT_EQ(s->Read(buffer, 8, &n), S_FALSE);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(s->Read(buffer, 8, &n), S_FALSE);
  EXPECT_EQ(n, 0u);
}

TEST(MemoryStream, WritePastEndGrowsAndGapReadsAsZeros) {
  ComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnMemory(nullptr, 0, s.Receive()), S_OK);
  ULARGE_INTEGER pos;
  ASSERT_EQ(s->Seek(Offset(3), STREAM_SEEK_SET, &pos), S_OK);
  ULONG written = 0;
  ASSERT_EQ(s->Write("xy", 2, &written), S_OK);
  EXPECT_EQ(written, 2u);
  ASSERT_EQ(s->Seek(Offset(0), STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(ReadAll(s.Get()), std::string("\0\0\0xy", 5));
}

TEST(MemoryStream, SeekFromEachOriginAndRefusesNegativePositions) {
  ComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnMemory("0123456789", 10, s.Receive()), S_OK);
  ULARGE_INTEGER pos;
  ASSERT_EQ(s->Seek(Offset(-4), STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 6u);
  ASSERT_EQ(s->Seek(Offset(2), STREAM_SEEK_CUR, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 8u);
  EXPECT_EQ(s->Seek(Offset(-9), STREAM_SEEK_CUR, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->Seek(Offset(0), 7, &pos), STG_E_INVALIDFUNCTION);
  ASSERT_EQ(s->Seek(Offset(0), STREAM_SEEK_CUR, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 8u) << "a refused seek moved the pointer";
  EXPECT_EQ(ReadAll(s.Get()), "89");
}

TEST(MemoryStream, SetSizeTruncatesAndCloneCopiesDataAndPosition) {
  ComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnMemory("abcdef", 6, s.Receive()), S_OK);
  ASSERT_EQ(s->SetSize(Size(4)), S_OK);
  ASSERT_EQ(s->Seek(Offset(1), STREAM_SEEK_SET, nullptr), S_OK);
  ComPtr<IStream> clone;
  ASSERT_EQ(s->Clone(clone.Receive()), S_OK);
  ASSERT_EQ(clone->Write("Z", 1, nullptr), S_OK);  // shares nothing with the original
  EXPECT_EQ(ReadAll(s.Get()), "bcd");
  ASSERT_EQ(clone->Seek(Offset(0), STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(ReadAll(clone.Get()), "aZcd");
}

TEST(MemoryStream, CopyToMovesAtMostTheAskedBytes) {
  ComPtr<IStream> from, to;
  ASSERT_EQ(CreateStreamOnMemory("abcdef", 6, from.Receive()), S_OK);
  ASSERT_EQ(CreateStreamOnMemory(nullptr, 0, to.Receive()), S_OK);
  ULARGE_INTEGER read, written;
  ASSERT_EQ(from->CopyTo(to.Get(), Size(4), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 4u);
  EXPECT_EQ(written.QuadPart, 4u);
  EXPECT_EQ(ReadAll(from.Get()), "ef");
  ASSERT_EQ(to->Seek(Offset(0), STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(ReadAll(to.Get()), "abcd");
}

TEST(MemoryStream, AnswersItsInterfacesAndCountsAsLiveObject) {
  const long before = com::LiveObjectCount();
  {
    ComPtr<IStream> s;
    ASSERT_EQ(CreateStreamOnMemory(nullptr, 0, s.Receive()), S_OK);
    EXPECT_EQ(com::LiveObjectCount(), before + 1);
    ComPtr<ISequentialStream> seq;
    EXPECT_EQ(s.QueryInterface(&seq), S_OK);
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(s->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
  }
  EXPECT_EQ(com::LiveObjectCount(), before);
}

TEST(MemoryStream, RefusesNullArguments) {
  EXPECT_EQ(CreateStreamOnMemory(nullptr, 0, nullptr), E_POINTER);
  IStream* s = nullptr;
  EXPECT_EQ(CreateStreamOnMemory(nullptr, 3, &s), E_INVALIDARG);
  EXPECT_EQ(s, nullptr);
  ASSERT_EQ(CreateStreamOnMemory(nullptr, 0, &s), S_OK);
  EXPECT_EQ(s->Read(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
  EXPECT_EQ(s->Write(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
  EXPECT_EQ(s->Stat(nullptr, STATFLAG_NONAME), STG_E_INVALIDPOINTER);
  EXPECT_EQ(s->Release(), 0u);
}

TEST(TaskMemory, AllocReallocFreeAndZeroSizes) {
  void* p = CoTaskMemAlloc(0);
  ASSERT_NE(p, nullptr);
  p = CoTaskMemRealloc(p, 16);
  ASSERT_NE(p, nullptr);
  std::memset(p, 0xab, 16);
  EXPECT_EQ(CoTaskMemRealloc(p, 0), nullptr);  // frees
  CoTaskMemFree(nullptr);
}

TEST(FileTime, NowIsAfter2020InWindowsEpoch) {
  FILETIME ft;
  ASSERT_EQ(CoFileTimeNow(&ft), S_OK);
  const ULONGLONG ticks = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  EXPECT_GT(ticks, 132223104000000000ULL);  // 2020-01-01
  EXPECT_LT(ticks, 159000000000000000ULL);  // before 2104
  EXPECT_EQ(CoFileTimeNow(nullptr), E_INVALIDARG);
}

}  // namespace
