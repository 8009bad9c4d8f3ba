/*
 * Exercises the bounded queue that carries parts between threads, and the consumer built on it.
 * Put blocks while the channel is full and Take while it is empty. Closing, cancelling and
 * abandoning end that waiting differently: with the end of the parts, with an error code, or with
 * success for the writer. The threaded tests sleep briefly so that the other side is already
 * waiting when the channel changes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pipeline/part_channel.h"
#include "pipeline/parts.h"

using namespace pipeline;
using namespace std::chrono_literals;

namespace {

// Only the name matters here, so the content is empty. The cast goes by way of IPartBase to settle
// which IUnknown base is handed over.
ComPtr<IUnknown> NewPart(const std::string& name) {
  auto part = MakeCom<ResourcePart>(name, "text/plain", std::make_shared<MemorySource>(std::make_shared<const std::string>()), nullptr);
  return ComPtr<IUnknown>(static_cast<IUnknown*>(static_cast<IPartBase*>(part.Get())));
}

std::string NameOf(IUnknown* part) {
  ComPtr<IPartBase> base;
  part->QueryInterface(IID_IPartBase, base.ReceiveVoid());
  return UriOf(base.Get());
}

}  // namespace

TEST(PartChannel, DeliversPartsInOrderThenTheEndOnceClosed) {
  PartChannel channel(4);
  ASSERT_EQ(channel.Put(NewPart("/a").Get()), S_OK);
  ASSERT_EQ(channel.Put(NewPart("/b").Get()), S_OK);
  channel.Close();
  ComPtr<IUnknown> part;
  ASSERT_EQ(channel.Take(part.Receive()), S_OK);
  EXPECT_EQ(NameOf(part.Get()), "/a");
  ASSERT_EQ(channel.Take(part.Receive()), S_OK);
  EXPECT_EQ(NameOf(part.Get()), "/b");
  // Parts queued before Close are still delivered; after them the end is S_OK with a null part, so
  // a reader must test the pointer and not just the result.
  ASSERT_EQ(channel.Take(part.Receive()), S_OK);
  EXPECT_FALSE(part);
  EXPECT_EQ(channel.Put(NewPart("/c").Get()), E_UNEXPECTED);
}

TEST(PartChannelConcurrency, AWriterWaitsWhileTheChannelIsFull) {
  PartChannel channel(1);
  ASSERT_EQ(channel.Put(NewPart("/a").Get()), S_OK);
  std::atomic<bool> secondPut{false};
  std::thread writer([&] {
    channel.Put(NewPart("/b").Get());
    secondPut = true;
  });
  // A correct channel passes however slowly the writer starts, since the second Put cannot finish
  // before the Take below.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(secondPut) << "the channel held more than its capacity";
  ComPtr<IUnknown> part;
  ASSERT_EQ(channel.Take(part.Receive()), S_OK);
  writer.join();
  EXPECT_TRUE(secondPut);
}

TEST(PartChannelConcurrency, CancelWakesABlockedReaderAndWriterWithTheReason) {
  // Two channels are needed: a full one to block the writer and an empty one to block the reader.
  PartChannel full(1);
  ASSERT_EQ(full.Put(NewPart("/a").Get()), S_OK);
  PartChannel empty(1);
  HRESULT putResult = S_OK, takeResult = S_OK;
  std::thread writer([&] { putResult = full.Put(NewPart("/b").Get()); });
  std::thread reader([&] {
    ComPtr<IUnknown> part;
    takeResult = empty.Take(part.Receive());
  });
  std::this_thread::sleep_for(30ms);
  full.Cancel(HRESULT_FROM_WIN32(ERROR_CANCELLED));
  empty.Cancel(HRESULT_FROM_WIN32(ERROR_CANCELLED));
  // The results are plain variables written by the threads, so they may be read only after both
  // joins.
  writer.join();
  reader.join();
  EXPECT_EQ(putResult, HRESULT_FROM_WIN32(ERROR_CANCELLED));
  EXPECT_EQ(takeResult, HRESULT_FROM_WIN32(ERROR_CANCELLED));
}

TEST(PartChannelConcurrency, AWriterIsNotBlockedForeverByAReaderThatLeft) {
  PartChannel channel(1);
  ASSERT_EQ(channel.Put(NewPart("/a").Get()), S_OK);
  std::thread writer([&] { EXPECT_EQ(channel.Put(NewPart("/b").Get()), S_OK); });
  std::this_thread::sleep_for(20ms);
  // Unlike Cancel, this lets the blocked Put return S_OK: a reader that leaves early is no error
  // for the writer.
  channel.Abandon();
  writer.join();
}

TEST(ChannelConsumer, GetNewEmptyPartMakesOnlyPrintTicketsAndFillsThemOnClose) {
  auto consumer = MakeCom<ChannelConsumer>(std::make_shared<PartChannel>(2));
  void* object = nullptr;
  ComPtr<IPrintWriteStream> stream;
  EXPECT_EQ(consumer->GetNewEmptyPart(L"/t.xml", IID_IFixedPage, &object, stream.Receive()), E_NOINTERFACE);
  EXPECT_EQ(consumer->GetNewEmptyPart(L"", IID_IPartPrintTicket, &object, stream.Receive()), E_INVALIDARG);
  ASSERT_EQ(consumer->GetNewEmptyPart(L"/t.xml", IID_IPartPrintTicket, &object, stream.Receive()), S_OK);
  ComPtr<IPartPrintTicket> ticket;
  // The call returned a reference through a void pointer; Attach takes it over without adding
  // another.
  ticket.Attach(static_cast<IPartPrintTicket*>(object));
  ULONG written = 0;
  ASSERT_EQ(stream->WriteBytes("<t/>", 4, &written), S_OK);
  stream->Close();
  ComPtr<IPrintReadStream> read;
  ASSERT_EQ(ticket->GetStream(read.Receive()), S_OK);
  char buffer[8];
  ULONG n = 0;
  ASSERT_EQ(read->ReadBytes(buffer, sizeof buffer, &n, nullptr), S_OK);
  EXPECT_EQ(std::string(buffer, n), "<t/>");
  EXPECT_EQ(UriOf(ticket.Get()), "/t.xml");
}
