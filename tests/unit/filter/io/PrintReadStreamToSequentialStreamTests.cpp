/*
 * Drives an ISequentialStream wrapper that gathers several short deliveries of a pipeline read
 * stream into one full Read. S_OK means the request was filled; S_FALSE means the stream ended
 * first, with the count telling how much arrived, and the adapter remembers that end. Besides the
 * shared in-memory streams, small local doubles deliver nothing, deliver empty pieces between real
 * ones, or report too many bytes. They refuse Seek, so these tests also show that the adapter
 * reads without seeking.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PipelineStreamDoubles.h"
#include "io/PrintReadStreamToSequentialStream.h"

using pipeline_doubles::MemoryPrintReadStream;
using pipeline_doubles::RefCountedDouble;
using pipeline_doubles::ThreeBytesPerReadStream;

namespace {

// The smart pointer adopts the reference from new, so it alone decides when the adapter dies.
ComPtr<ISequentialStream> Adapt(IPrintReadStream* pStream) {
  ComPtr<ISequentialStream> adapter;
  adapter.Attach(new PrintReadStreamToSequentialStream(pStream));
  return adapter;
}

TEST(PrintReadStreamToSequentialStream, TricklingStreamFillsTheWholeRequest) {
  auto stream = ThreeBytesPerReadStream::Create("0123456789abcdef");
  auto adapter = Adapt(stream.Get());
  char buffer[10] = {};
  ULONG cbRead = 0;
  EXPECT_EQ(S_OK, adapter->Read(buffer, 10, &cbRead));
  EXPECT_EQ(10u, cbRead);
  EXPECT_EQ("0123456789", std::string(buffer, 10));
  // Ten bytes at three per call take 3 + 3 + 3 + 1, hence four calls. The last one asks for just
  // the byte still missing, so nothing beyond the request is taken from the stream.
  EXPECT_EQ(4, stream->ReadBytesCalls());
}

TEST(PrintReadStreamToSequentialStream, EndOfStreamGivesShortCountWithSFalseAndStaysEnded) {
  auto stream = ThreeBytesPerReadStream::Create("1234567");
  auto adapter = Adapt(stream.Get());
  char buffer[10] = {};
  ULONG cbRead = 0;
  // The seven bytes arrive as 3 + 3 + 1 and then the end is reported, so the partial result is
  // kept and marked with S_FALSE.
  EXPECT_EQ(S_FALSE, adapter->Read(buffer, 10, &cbRead));
  EXPECT_EQ(7u, cbRead);
  EXPECT_EQ("1234567", std::string(buffer, 7));
  const int calls = stream->ReadBytesCalls();
  // A stale count would show up as 99. The adapter has to write 0, and the unchanged call counter
  // proves that it answers from its remembered end without asking the stream again.
  cbRead = 99;
  EXPECT_EQ(S_FALSE, adapter->Read(buffer, 10, &cbRead));
  EXPECT_EQ(0u, cbRead);
  EXPECT_EQ(calls, stream->ReadBytesCalls());
}

TEST(PrintReadStreamToSequentialStream, RequestEndingExactlyAtTheEndIsStillSOk) {
  auto stream = ThreeBytesPerReadStream::Create("123456");
  auto adapter = Adapt(stream.Get());
  char buffer[6];
  ULONG cbRead = 0;
  // A filled request counts as success even though nothing is left. The end becomes visible on the
  // next Read, as S_FALSE with a count of 0.
  EXPECT_EQ(S_OK, adapter->Read(buffer, 6, &cbRead));
  EXPECT_EQ(6u, cbRead);
  EXPECT_EQ(S_FALSE, adapter->Read(buffer, 6, &cbRead));
  EXPECT_EQ(0u, cbRead);
}

TEST(PrintReadStreamToSequentialStream, NullCountIsInvalidArgButNullBufferIsEPointer) {
  auto stream = MemoryPrintReadStream::Create("abc");
  auto adapter = Adapt(stream.Get());
  char buffer[4];
  // The two null cases give different codes here, unlike the IStream adapter, which answers
  // E_POINTER for both.
  EXPECT_EQ(E_INVALIDARG, adapter->Read(buffer, 4, nullptr));
  ULONG cbRead = 55;
  EXPECT_EQ(E_POINTER, adapter->Read(nullptr, 4, &cbRead));
  // The count is cleared before the buffer is checked, so a caller that ignores the error does not
  // see an old number.
  EXPECT_EQ(0u, cbRead);
  EXPECT_EQ(0, stream->ReadBytesCalls());  // nothing was written through the null buffer
}

TEST(PrintReadStreamToSequentialStream, FailureOfReadBytesIsReturnedAtOnce) {
  auto stream = ThreeBytesPerReadStream::Create("0123456789");
  auto adapter = Adapt(stream.Get());
  char buffer[10];
  ULONG cbRead = 0;
  ASSERT_EQ(S_OK, adapter->Read(buffer, 3, &cbRead));
  stream->FailReadBytesWith(STG_E_READFAULT);
  EXPECT_EQ(STG_E_READFAULT, adapter->Read(buffer, 10, &cbRead));
  // One call served the first 3 bytes and one met the failure. A higher number would mean the
  // adapter retried a failing stream.
  EXPECT_EQ(1 + 1, stream->ReadBytesCalls());
}

// Says it has data (no end of file) yet delivers nothing: must not hang the reader.
class StalledReadStream : public RefCountedDouble<IPrintReadStream> {
 public:
  HRESULT STDMETHODCALLTYPE Seek(LONGLONG, DWORD, ULONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadBytes(void*, ULONG, ULONG* pcbRead, BOOL* pbEndOfFile) override {
    // Counting here lets the test compare the number of attempts with the adapter's limit.
    ++calls;
    *pcbRead = 0;
    *pbEndOfFile = FALSE;
    return S_OK;
  }
  int calls = 0;
};

TEST(PrintReadStreamToSequentialStream, StreamDeliveringNothingFailsAfterABoundInsteadOfLoopingForever) {
  ComPtr<StalledReadStream> stream;
  stream.Attach(new StalledReadStream);
  auto adapter = Adapt(stream.Get());
  char buffer[8];
  ULONG cbRead = 0;
  EXPECT_EQ(STG_E_READFAULT, adapter->Read(buffer, 8, &cbRead));
  // The limit is exact: the adapter gives up on the empty delivery numbered MaxEmptyDeliveries,
  // not one later.
  EXPECT_EQ(static_cast<int>(PrintReadStreamToSequentialStream::MaxEmptyDeliveries), stream->calls);
}

// Delivers the given pieces one per ReadBytes, the last with the end flag; an empty piece is a
// short read that does not end the stream.
class ScriptedReadStream : public RefCountedDouble<IPrintReadStream> {
 public:
  explicit ScriptedReadStream(std::vector<std::string> pieces) : m_pieces(std::move(pieces)) {}
  HRESULT STDMETHODCALLTYPE Seek(LONGLONG, DWORD, ULONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadBytes(void* pv, ULONG cb, ULONG* pcbRead, BOOL* pbEndOfFile) override {
    // The end flag below is worked out before m_next advances. With two pieces, the first call
    // compares 1 >= 2 and reports more to come, and the second compares 2 >= 2 and reports the end
    // together with its data.
    ++calls;
    *pcbRead = 0;
    *pbEndOfFile = m_next + 1 >= m_pieces.size();
    // A call past the last piece, or with an empty script, is an end with no bytes rather than an
    // error.
    if (m_next >= m_pieces.size()) return S_OK;
    const std::string& piece = m_pieces[m_next++];
    // Checked before the copy, so an oversized piece cannot run past the caller's buffer. The
    // piece is not split, and m_next has already moved past it.
    if (piece.size() > cb) return E_UNEXPECTED;  // the script fits the test's requests
    std::memcpy(pv, piece.data(), piece.size());
    *pcbRead = static_cast<ULONG>(piece.size());
    return S_OK;
  }
  int calls = 0;

 private:
  std::vector<std::string> m_pieces;
  std::size_t m_next = 0;
};

TEST(PrintReadStreamToSequentialStream, EmptyDeliveriesWithoutTheEndFlagDoNotCutTheStreamShort) {
  std::vector<std::string> pieces = {"", "abc"};
  // The empty pieces add up to 1 + (MaxEmptyDeliveries - 1), which is the limit itself, but "abc"
  // stands between them. The test passes only if the adapter counts empty deliveries in a row and
  // starts again after data; one running total would fail the read before "defg".
  pieces.insert(pieces.end(), PrintReadStreamToSequentialStream::MaxEmptyDeliveries - 1, "");
  pieces.push_back("defg");
  ComPtr<ScriptedReadStream> stream;
  stream.Attach(new ScriptedReadStream(pieces));
  auto adapter = Adapt(stream.Get());
  char buffer[16] = {};
  ULONG cbRead = 0;
  // A single Read collects 3 + 4 = 7 bytes of the 16 requested. The end flag that comes with
  // "defg" stops it with S_FALSE.
  EXPECT_EQ(S_FALSE, adapter->Read(buffer, 16, &cbRead));
  EXPECT_EQ("abcdefg", std::string(buffer, cbRead));
  const int calls = stream->calls;
  EXPECT_EQ(S_FALSE, adapter->Read(buffer, 16, &cbRead));
  EXPECT_EQ(0u, cbRead);
  EXPECT_EQ(calls, stream->calls) << "the end stays the end";
}

// Claims to have delivered more than was asked for.
class OverreportingReadStream : public RefCountedDouble<IPrintReadStream> {
 public:
  HRESULT STDMETHODCALLTYPE Seek(LONGLONG, DWORD, ULONGLONG*) override { return E_NOTIMPL; }
  // Nothing is written to the buffer; only the reported count is wrong, so the test itself stays
  // within its memory.
  HRESULT STDMETHODCALLTYPE ReadBytes(void*, ULONG cb, ULONG* pcbRead, BOOL* pbEndOfFile) override {
    *pcbRead = cb + 1;
    *pbEndOfFile = FALSE;
    return S_OK;
  }
};

TEST(PrintReadStreamToSequentialStream, OverreportedReadIsRejectedRatherThanRunPastTheBuffer) {
  ComPtr<OverreportingReadStream> stream;
  stream.Attach(new OverreportingReadStream);
  auto adapter = Adapt(stream.Get());
  char buffer[8];
  ULONG cbRead = 0;
  // For 8 bytes the stream claims 9. Accepting that would push the adapter's fill position beyond
  // the buffer and make the number of bytes still wanted wrap around.
  EXPECT_EQ(E_UNEXPECTED, adapter->Read(buffer, 8, &cbRead));
}

TEST(PrintReadStreamToSequentialStream, AnswersSequentialStreamAndUnknownOnly) {
  auto stream = MemoryPrintReadStream::Create("a");
  auto adapter = Adapt(stream.Get());
  ComPtr<ISequentialStream> sequential;
  EXPECT_EQ(S_OK, adapter.QueryInterface(&sequential));
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(S_OK, adapter.QueryInterface(&unknown));
  void* p = reinterpret_cast<void*>(0x1);
  // The wider interface is refused and the out pointer cleared, so a client cannot obtain Seek or
  // Stat through this adapter.
  EXPECT_EQ(E_NOINTERFACE, adapter->QueryInterface(IID_IStream, &p));
  EXPECT_EQ(nullptr, p);
  // The null out pointer is reported even though IUnknown is an interface the adapter supports.
  EXPECT_EQ(E_POINTER, adapter->QueryInterface(IID_IUnknown, nullptr));
  ULONG cb = 0;
  EXPECT_EQ(E_NOTIMPL, adapter->Write("x", 1, &cb));
}

TEST(PrintReadStreamToSequentialStream, LastReleaseGivesBackTheReadStream) {
  auto stream = MemoryPrintReadStream::Create("a");
  auto adapter = Adapt(stream.Get());
  // The test and the adapter hold one reference each. Dropping the adapter must return its own and
  // no more.
  EXPECT_EQ(2u, stream->RefCount());
  adapter.Reset();
  EXPECT_EQ(1u, stream->RefCount());
}

}  // namespace
