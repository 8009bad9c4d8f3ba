#pragma once
/// The bounded queue between two filters: the first filter's IXpsDocumentConsumer puts parts
/// in, the next filter's IXpsDocumentProvider takes them out, so a chain streams page by page
/// with at most `capacity` parts between two filters.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "filterpipeline/filterpipeline.h"
#include "pipeline/com_object.h"

namespace pipeline {

class PartChannel {
 public:
  explicit PartChannel(size_t capacity) : m_capacity(capacity ? capacity : 1) {}

  /// Blocks while the queue is full. The cancel code once cancelled; E_UNEXPECTED after
  /// Close. A reader that has gone away makes puts succeed without keeping the part.
  HRESULT Put(IUnknown* part);
  /// Blocks while the queue is empty and open; a null part once closed and drained.
  HRESULT Take(IUnknown** part);
  /// The writer's end of the content; idempotent.
  void Close();
  /// Wakes every waiter; puts and takes then fail with `reason`.
  void Cancel(HRESULT reason);
  /// The reader will take no more parts.
  void Abandon();

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::deque<ComPtr<IUnknown>> m_parts;
  size_t m_capacity;
  bool m_closed = false;
  bool m_abandoned = false;
  HRESULT m_cancelled = S_OK;
};

/// Makes the new parts that a filter asks its consumer for (GetNewEmptyPart): print tickets
/// filled through a spooled write stream.
HRESULT MakeNewEmptyPart(const wchar_t* uri, REFIID riid, void** ppNewObject, IPrintWriteStream** ppWriteStream);

/// A filter's consumer over a channel.
class ChannelConsumer final : public ComObject<IXpsDocumentConsumer> {
 public:
  explicit ChannelConsumer(std::shared_ptr<PartChannel> channel) : m_channel(std::move(channel)) {}
  HRESULT STDMETHODCALLTYPE SendXpsUnknown(IUnknown* pUnknown) override;
  HRESULT STDMETHODCALLTYPE SendXpsDocument(IXpsDocument* pIXpsDocument) override;
  HRESULT STDMETHODCALLTYPE SendFixedDocumentSequence(IFixedDocumentSequence* pSequence) override;
  HRESULT STDMETHODCALLTYPE SendFixedDocument(IFixedDocument* pIFixedDocument) override;
  HRESULT STDMETHODCALLTYPE SendFixedPage(IFixedPage* pIFixedPage) override;
  HRESULT STDMETHODCALLTYPE CloseSender() override;
  HRESULT STDMETHODCALLTYPE GetNewEmptyPart(const wchar_t* uri, REFIID riidPartToCreate, void** ppNewObject,
                                            IPrintWriteStream** ppWriteStream) override;

 private:
  std::shared_ptr<PartChannel> m_channel;
};

/// The own print tickets of what a filter is handling: the last fixed document sequence,
/// fixed document and fixed page it was handed, each with the ticket it came with, if any.
struct TicketTrail {
  std::string page;
  std::optional<std::string> pageTicket, documentTicket, sequenceTicket;
};

/// The name of the part a filter was last handed, so that a failure can name it, and the
/// tickets of the scopes it is in, so that an explanation can say which ticket decided.
class LastPart {
 public:
  void Set(IUnknown* part) noexcept;
  std::string Get() const;
  TicketTrail Trail() const;

 private:
  mutable std::mutex m_lock;
  std::string m_name;
  TicketTrail m_trail;
};

/// A filter's provider over a channel.
class ChannelProvider final : public ComObject<IXpsDocumentProvider> {
 public:
  ChannelProvider(std::shared_ptr<PartChannel> channel, std::shared_ptr<LastPart> last)
      : m_channel(std::move(channel)), m_last(std::move(last)) {}
  HRESULT STDMETHODCALLTYPE GetXpsPart(IUnknown** ppIXpsPart) override;

 private:
  std::shared_ptr<PartChannel> m_channel;
  std::shared_ptr<LastPart> m_last;
};

}  // namespace pipeline
