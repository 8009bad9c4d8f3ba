/*
 * Drives an IStream wrapper around a pipeline read stream. Tests build an in-memory stream, wrap
 * it through Adapt, call the wrapper, and then check both the returned HRESULT and what reached
 * the stream underneath: its call counters, position and reference count. Reads and seeks pass
 * straight through, while Stat has state of its own, because it measures the size by seeking and
 * remembers a non-zero result. Failures are injected into the stream after it has been wrapped, so
 * one adapter can be watched before and after an error.
 */
#include <gtest/gtest.h>

#include <cwchar>

#include "PipelineStreamDoubles.h"
#include "com/combase.h"
#include "io/PrintReadStreamToIStream.h"
#include "logging/HresultError.h"

using pipeline_doubles::MemoryPrintReadStream;

namespace {

// Attach takes over the reference the new object is born with, without adding one. The reference
// counting test depends on this: an extra AddRef here would keep the adapter, and the stream it
// holds, alive after Reset.
ComPtr<IStream> Adapt(IPrintReadStream* pStream) {
  ComPtr<IStream> adapter;
  adapter.Attach(new PrintReadStreamToIStream(pStream));
  return adapter;
}

LARGE_INTEGER Move(LONGLONG value) {
  LARGE_INTEGER move;
  move.QuadPart = value;
  return move;
}

TEST(PrintReadStreamToIStream, ReadOfZeroBytesSucceedsWithoutTouchingThePipelineStream) {
  auto stream = MemoryPrintReadStream::Create("abc");
  auto adapter = Adapt(stream.Get());
  char buffer[4];
  // The odd starting value shows that a zero-byte read leaves the caller's count alone instead of
  // setting it to 0.
  ULONG cbRead = 77;
  EXPECT_EQ(S_OK, adapter->Read(buffer, 0, &cbRead));
  EXPECT_EQ(0, stream->ReadBytesCalls());
  EXPECT_EQ(77u, cbRead);
}

TEST(PrintReadStreamToIStream, NullBufferOrNullCountIsEPointer) {
  auto stream = MemoryPrintReadStream::Create("abc");
  auto adapter = Adapt(stream.Get());
  char buffer[4];
  ULONG cbRead = 0;
  EXPECT_EQ(E_POINTER, adapter->Read(buffer, 4, nullptr));
  EXPECT_EQ(E_POINTER, adapter->Read(nullptr, 4, &cbRead));
  // Both pointers are checked before the pipeline stream is called, so a rejected read consumes no
  // data.
  EXPECT_EQ(0, stream->ReadBytesCalls());
}

TEST(PrintReadStreamToIStream, ReadPassesOneReadBytesThroughWithItsShortCount) {
  // The stream hands out at most 3 bytes per call, so a request for 8 comes back as 3 with S_OK. A
  // caller of this adapter must not take a short count for the end of the data.
  auto stream = MemoryPrintReadStream::Create("abcdefgh", 3);
  auto adapter = Adapt(stream.Get());
  char buffer[8] = {};
  ULONG cbRead = 0;
  EXPECT_EQ(S_OK, adapter->Read(buffer, 8, &cbRead));
  EXPECT_EQ(3u, cbRead);  // no refill: that is the sequential adapter's job
  EXPECT_EQ(std::string("abc"), std::string(buffer, cbRead));
  stream->FailReadBytesWith(STG_E_READFAULT);
  EXPECT_EQ(STG_E_READFAULT, adapter->Read(buffer, 8, &cbRead));
}

TEST(PrintReadStreamToIStream, SeekForwardsMoveAndOriginAndReportsThePosition) {
  auto stream = MemoryPrintReadStream::Create("0123456789");
  auto adapter = Adapt(stream.Get());
  ULARGE_INTEGER position;
  position.QuadPart = 99;
  // Ten bytes, moved -3 from the end, gives position 7. The negative move also shows that the sign
  // survives the forwarding.
  EXPECT_EQ(S_OK, adapter->Seek(Move(-3), STREAM_SEEK_END, &position));
  EXPECT_EQ(7u, position.QuadPart);
  // The position pointer is optional. The move is still carried out, from 7 to 8, which is why the
  // stream itself is asked for its position.
  EXPECT_EQ(S_OK, adapter->Seek(Move(1), STREAM_SEEK_CUR, nullptr));
  EXPECT_EQ(8u, stream->Position());
  stream->FailSeekWith(STG_E_SEEKERROR);
  position.QuadPart = 99;
  EXPECT_EQ(STG_E_SEEKERROR, adapter->Seek(Move(0), STREAM_SEEK_SET, &position));
  EXPECT_EQ(99u, position.QuadPart);  // untouched on failure
}

TEST(PrintReadStreamToIStream, StatReportsSizeAndFixedFieldsAndKeepsThePosition) {
  auto stream = MemoryPrintReadStream::Create("0123456789");
  auto adapter = Adapt(stream.Get());
  char buffer[4];
  ULONG cbRead = 0;
  // Reading 4 bytes first puts the stream somewhere other than its start or end, so a Stat that
  // measured the size without restoring the position would be caught below.
  ASSERT_EQ(S_OK, adapter->Read(buffer, 4, &cbRead));
  STATSTG stat;
  // Filling the structure with a non-zero pattern makes a field that Stat forgets to set fail its
  // check, rather than pass because the memory happened to be zero.
  std::memset(&stat, 0xCD, sizeof(stat));
  ASSERT_EQ(S_OK, adapter->Stat(&stat, STATFLAG_DEFAULT));
  EXPECT_EQ(4u, stream->Position());
  EXPECT_EQ(10u, stat.cbSize.QuadPart);
  ASSERT_NE(nullptr, stat.pwcsName);
  EXPECT_STREQ(L"PrintReadStream", stat.pwcsName);
  // Stat allocates the name with the COM task allocator and the caller owns it, so it has to be
  // freed here.
  CoTaskMemFree(stat.pwcsName);
  EXPECT_EQ(static_cast<DWORD>(STGTY_STREAM), stat.type);
  EXPECT_EQ(0x20u, stat.grfMode);
  EXPECT_EQ(1u, stat.grfLocksSupported);
  EXPECT_TRUE(IsEqualCLSID(CLSID_NULL, stat.clsid));
  EXPECT_EQ(0u, stat.grfStateBits);
}

TEST(PrintReadStreamToIStream, StatWithNoNameFlagLeavesTheNameNull) {
  auto stream = MemoryPrintReadStream::Create("xyz");
  auto adapter = Adapt(stream.Get());
  STATSTG stat;
  // The junk pointer proves that Stat writes null itself when no name is wanted. A caller may
  // therefore test the field without having initialised it.
  stat.pwcsName = reinterpret_cast<LPOLESTR>(0x1);
  ASSERT_EQ(S_OK, adapter->Stat(&stat, STATFLAG_NONAME));
  EXPECT_EQ(nullptr, stat.pwcsName);
  EXPECT_EQ(3u, stat.cbSize.QuadPart);
  EXPECT_EQ(E_POINTER, adapter->Stat(nullptr, STATFLAG_NONAME));
}

TEST(PrintReadStreamToIStream, SecondStatDoesNotSeekAgainOnceTheSizeIsKnown) {
  auto stream = MemoryPrintReadStream::Create("0123456789");
  auto adapter = Adapt(stream.Get());
  STATSTG stat;
  ASSERT_EQ(S_OK, adapter->Stat(&stat, STATFLAG_NONAME));
  const int seeks = stream->SeekCalls();
  // The first measurement costs three seeks. The second Stat has to answer 10 from memory, so the
  // counter must stand still.
  EXPECT_EQ(3, seeks);
  ASSERT_EQ(S_OK, adapter->Stat(&stat, STATFLAG_NONAME));
  EXPECT_EQ(seeks, stream->SeekCalls());
  EXPECT_EQ(10u, stat.cbSize.QuadPart);
}

TEST(PrintReadStreamToIStream, EmptyStreamIsMeasuredAgainOnEveryStat) {
  auto stream = MemoryPrintReadStream::Create("");
  auto adapter = Adapt(stream.Get());
  STATSTG stat;
  ASSERT_EQ(S_OK, adapter->Stat(&stat, STATFLAG_NONAME));
  ASSERT_EQ(S_OK, adapter->Stat(&stat, STATFLAG_NONAME));
  // A size of 0 is not taken as known, so two calls cost 2 x 3 = 6 seeks. Caching zero would
  // change this count.
  EXPECT_EQ(6, stream->SeekCalls());
  EXPECT_EQ(0u, stat.cbSize.QuadPart);
}

TEST(PrintReadStreamToIStream, StatWhoseSeekFailsReturnsThatCodeAndLearnsNothing) {
  auto stream = MemoryPrintReadStream::Create("0123");
  auto adapter = Adapt(stream.Get());
  STATSTG stat;
  stream->FailSeekWith(STG_E_SEEKERROR);
  EXPECT_EQ(STG_E_SEEKERROR, adapter->Stat(&stat, STATFLAG_NONAME));
  // Setting S_OK lifts the injected failure. The correct size of 4 afterwards shows that the
  // failed attempt left no wrong size behind.
  stream->FailSeekWith(S_OK);
  ASSERT_EQ(S_OK, adapter->Stat(&stat, STATFLAG_NONAME));
  EXPECT_EQ(4u, stat.cbSize.QuadPart);
}

TEST(PrintReadStreamToIStream, AnswersIStreamAndIUnknownButNotISequentialStream) {
  auto stream = MemoryPrintReadStream::Create("a");
  auto adapter = Adapt(stream.Get());
  // A non-null start value shows that a refused QueryInterface clears the out pointer, as COM
  // requires.
  void* p = reinterpret_cast<void*>(0x1);
  // IStream derives from ISequentialStream, yet the adapter refuses the base interface when asked
  // for it by its identifier. Callers have to ask for IStream.
  EXPECT_EQ(E_NOINTERFACE, adapter->QueryInterface(IID_ISequentialStream, &p));
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(E_POINTER, adapter->QueryInterface(IID_IStream, nullptr));
  ComPtr<IStream> again;
  ASSERT_EQ(S_OK, adapter.QueryInterface(&again));
  EXPECT_EQ(adapter.Get(), again.Get());
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(S_OK, adapter.QueryInterface(&unknown));
}

TEST(PrintReadStreamToIStream, MethodsOfAWritableStreamAreNotImplemented) {
  auto stream = MemoryPrintReadStream::Create("a");
  auto adapter = Adapt(stream.Get());
  ULONG cb = 0;
  ULARGE_INTEGER size{};
  IStream* pClone = nullptr;
  EXPECT_EQ(E_NOTIMPL, adapter->Write("x", 1, &cb));
  EXPECT_EQ(E_NOTIMPL, adapter->SetSize(size));
  // The null destination still yields E_NOTIMPL, not E_POINTER: these methods refuse before
  // judging their arguments.
  EXPECT_EQ(E_NOTIMPL, adapter->CopyTo(nullptr, size, nullptr, nullptr));
  EXPECT_EQ(E_NOTIMPL, adapter->Commit(0));
  EXPECT_EQ(E_NOTIMPL, adapter->Revert());
  EXPECT_EQ(E_NOTIMPL, adapter->LockRegion(size, size, 0));
  EXPECT_EQ(E_NOTIMPL, adapter->UnlockRegion(size, size, 0));
  EXPECT_EQ(E_NOTIMPL, adapter->Clone(&pClone));
}

TEST(PrintReadStreamToIStream, HoldsThePipelineStreamUntilItsLastRelease) {
  auto stream = MemoryPrintReadStream::Create("a");
  auto adapter = Adapt(stream.Get());
  // One reference belongs to the test and one to the adapter.
  EXPECT_EQ(2u, stream->RefCount());
  // The raw pointer takes its own reference, so the adapter outlives Reset and the stream's count
  // stays at 2. When Release returns 0 the adapter is gone and has given its reference back.
  IStream* pExtra = adapter.Get();
  pExtra->AddRef();
  adapter.Reset();
  EXPECT_EQ(2u, stream->RefCount());
  EXPECT_EQ(0u, pExtra->Release());
  EXPECT_EQ(1u, stream->RefCount());
}

TEST(PrintReadStreamToIStream, NullPipelineStreamRaisesHresultErrorWithEPointer) {
  // The constructor throws, so Release is not reached. If construction did succeed, Release would
  // free the object and FAIL would report the missing exception.
  try {
    (new PrintReadStreamToIStream(nullptr))->Release();
    FAIL() << "no exception";
  } catch (const HresultError& error) {
    EXPECT_EQ(E_POINTER, error.GetHresult());
  }
}

}  // namespace
