/*
 * Drives an IStream wrapper around a pipeline write stream. Write forwards its bytes and adds the
 * successful ones to a running total, and Stat reports that total as the size, since Seek is
 * refused and cannot be used to measure it. The tests compare the wrapper's answers with the
 * bytes, call counter and reference count of an in-memory stream. Releasing the wrapper gives the
 * stream back but leaves it open.
 */
#include <gtest/gtest.h>

#include "PipelineStreamDoubles.h"
#include "com/combase.h"
#include "io/PrintWriteStreamToIStream.h"
#include "logging/HresultError.h"

using pipeline_doubles::MemoryPrintWriteStream;

namespace {

// The returned pointer owns the single starting reference, so the adapter is destroyed as soon as
// a test lets go of it.
ComPtr<IStream> Adapt(IPrintWriteStream* pStream) {
  ComPtr<IStream> adapter;
  adapter.Attach(new PrintWriteStreamToIStream(pStream));
  return adapter;
}

TEST(PrintWriteStreamToIStream, StatReportsTheTotalOfAllWrites) {
  auto stream = MemoryPrintWriteStream::Create();
  auto adapter = Adapt(stream.Get());
  ULONG cb = 0;
  ASSERT_EQ(S_OK, adapter->Write("hello", 5, &cb));
  EXPECT_EQ(5u, cb);
  // The returned count covers one call, while the size covers them all: 5 + 7 = 12.
  ASSERT_EQ(S_OK, adapter->Write(", world", 7, &cb));
  STATSTG stat;
  ASSERT_EQ(S_OK, adapter->Stat(&stat, STATFLAG_DEFAULT));
  EXPECT_EQ(12u, stat.cbSize.QuadPart);
  ASSERT_NE(nullptr, stat.pwcsName);
  EXPECT_STREQ(L"PrintWriteStream", stat.pwcsName);
  // The name belongs to the caller and came from the COM task allocator.
  CoTaskMemFree(stat.pwcsName);
  EXPECT_EQ(static_cast<DWORD>(STGTY_STREAM), stat.type);
  EXPECT_EQ(0x20u, stat.grfMode);
  EXPECT_EQ(1u, stat.grfLocksSupported);
  EXPECT_EQ("hello, world", stream->Bytes());
}

TEST(PrintWriteStreamToIStream, FailedWriteIsPassedThroughAndNotCounted) {
  auto stream = MemoryPrintWriteStream::Create();
  auto adapter = Adapt(stream.Get());
  ULONG cb = 0;
  ASSERT_EQ(S_OK, adapter->Write("abc", 3, &cb));
  // The failure starts after 3 good bytes. The size must stay 3 and not become 7, or Stat would
  // promise data the stream never accepted.
  stream->FailWriteBytesWith(STG_E_MEDIUMFULL);
  EXPECT_EQ(STG_E_MEDIUMFULL, adapter->Write("defg", 4, &cb));
  STATSTG stat;
  ASSERT_EQ(S_OK, adapter->Stat(&stat, STATFLAG_NONAME));
  EXPECT_EQ(3u, stat.cbSize.QuadPart);
  EXPECT_EQ(nullptr, stat.pwcsName);
}

TEST(PrintWriteStreamToIStream, WriteOfZeroBytesDoesNotReachThePipelineStream) {
  auto stream = MemoryPrintWriteStream::Create();
  auto adapter = Adapt(stream.Get());
  ULONG cb = 0;
  // The buffer and count are valid, so S_OK comes from the zero length alone, and the pipeline
  // stream is spared an empty write.
  EXPECT_EQ(S_OK, adapter->Write("x", 0, &cb));
  EXPECT_EQ(0, stream->WriteBytesCalls());
}

TEST(PrintWriteStreamToIStream, NullBufferOrNullCountIsEPointer) {
  auto stream = MemoryPrintWriteStream::Create();
  auto adapter = Adapt(stream.Get());
  ULONG cb = 0;
  EXPECT_EQ(E_POINTER, adapter->Write(nullptr, 3, &cb));
  EXPECT_EQ(E_POINTER, adapter->Write("abc", 3, nullptr));
  // Bad pointers are turned away before forwarding, so no part of the data is written.
  EXPECT_EQ(0, stream->WriteBytesCalls());
}

TEST(PrintWriteStreamToIStream, ReadAndSeekAreNotImplemented) {
  auto stream = MemoryPrintWriteStream::Create();
  auto adapter = Adapt(stream.Get());
  char buffer[2];
  ULONG cb = 0;
  LARGE_INTEGER move{};
  ULARGE_INTEGER position{};
  IStream* pClone = nullptr;
  EXPECT_EQ(E_NOTIMPL, adapter->Seek(move, STREAM_SEEK_SET, &position));
  // The buffer and count are usable, so the refusal is about the method and not its arguments.
  EXPECT_EQ(E_NOTIMPL, adapter->Read(buffer, 2, &cb));
  EXPECT_EQ(E_NOTIMPL, adapter->SetSize(position));
  EXPECT_EQ(E_NOTIMPL, adapter->CopyTo(nullptr, position, nullptr, nullptr));
  EXPECT_EQ(E_NOTIMPL, adapter->Commit(0));
  EXPECT_EQ(E_NOTIMPL, adapter->Revert());
  EXPECT_EQ(E_NOTIMPL, adapter->LockRegion(position, position, 0));
  EXPECT_EQ(E_NOTIMPL, adapter->UnlockRegion(position, position, 0));
  EXPECT_EQ(E_NOTIMPL, adapter->Clone(&pClone));
}

TEST(PrintWriteStreamToIStream, LastReleaseGivesBackTheStreamWithoutClosingIt) {
  auto stream = MemoryPrintWriteStream::Create();
  {
    // The inner scope destroys the adapter at its closing brace, so the checks after it see the
    // state following the last release.
    auto adapter = Adapt(stream.Get());
    void* p = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(E_NOINTERFACE, adapter->QueryInterface(IID_ISequentialStream, &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(2u, stream->RefCount());
  }
  EXPECT_EQ(1u, stream->RefCount());
  // Giving up a reference is not the same as closing. The stream's owner still decides when the
  // output is finished, and may go on writing after the adapter is gone.
  EXPECT_FALSE(stream->Closed());
}

TEST(PrintWriteStreamToIStream, NullPipelineStreamRaisesHresultErrorWithEPointer) {
  // The exception leaves the constructor, so neither Release nor FAIL runs when the null stream is
  // rejected.
  try {
    (new PrintWriteStreamToIStream(nullptr))->Release();
    FAIL() << "no exception";
  } catch (const HresultError& error) {
    EXPECT_EQ(E_POINTER, error.GetHresult());
  }
}

}  // namespace
