/*
 * Carries parts from one filter to the next through a bounded queue guarded by one mutex and one
 * condition variable. The sending filter's Send calls all end in Put, and the receiving filter's
 * GetXpsPart ends in Take and then records the part in LastPart. Close lets the reader drain what
 * is queued, whereas Cancel and Abandon empty the queue at once.
 */
#include "pipeline/part_channel.h"

#include "pipeline/parts.h"

namespace pipeline {

HRESULT PartChannel::Put(IUnknown* part) {
  if (!part) return E_POINTER;
  std::unique_lock lock(m_lock);
  // The end states are part of the condition because a full queue whose reader has gone would
  // otherwise block the writer for good.
  m_changed.wait(lock, [&] { return m_parts.size() < m_capacity || FAILED(m_cancelled) || m_abandoned || m_closed; });
  if (FAILED(m_cancelled)) return m_cancelled;
  if (m_closed) return E_UNEXPECTED;
  if (m_abandoned) return S_OK;
  m_parts.emplace_back(part);
  // Readers and writers wait on the same condition variable, so waking a single waiter could pick
  // the wrong side.
  m_changed.notify_all();
  return S_OK;
}

HRESULT PartChannel::Take(IUnknown** part) {
  if (!part) return E_POINTER;
  *part = nullptr;
  std::unique_lock lock(m_lock);
  m_changed.wait(lock, [&] { return !m_parts.empty() || m_closed || FAILED(m_cancelled); });
  if (FAILED(m_cancelled)) return m_cancelled;
  // With two parts queued at Close, two more takes return them and the third returns S_OK with
  // null.
  if (m_parts.empty()) return S_OK;  // closed and drained: the end of the job
  *part = m_parts.front().Detach();
  m_parts.pop_front();
  m_changed.notify_all();
  return S_OK;
}

void PartChannel::Close() {
  std::lock_guard lock(m_lock);
  m_closed = true;
  m_changed.notify_all();
}

void PartChannel::Cancel(HRESULT reason) {
  // Declared outside the locked scope so that the references are released after unlocking; a last
  // Release can run a filter's own code.
  std::deque<ComPtr<IUnknown>> dropped;
  {
    std::lock_guard lock(m_lock);
    // The first reason sticks. A success code is turned into E_ABORT, since waiters test for
    // FAILED and would otherwise sleep on.
    if (SUCCEEDED(m_cancelled)) m_cancelled = FAILED(reason) ? reason : E_ABORT;
    dropped.swap(m_parts);
    m_changed.notify_all();
  }
}

void PartChannel::Abandon() {
  std::deque<ComPtr<IUnknown>> dropped;
  {
    std::lock_guard lock(m_lock);
    m_abandoned = true;
    dropped.swap(m_parts);
    m_changed.notify_all();
  }
}

HRESULT ChannelConsumer::SendXpsUnknown(IUnknown* pUnknown) { return m_channel->Put(pUnknown); }
HRESULT ChannelConsumer::SendXpsDocument(IXpsDocument* p) { return m_channel->Put(p); }
HRESULT ChannelConsumer::SendFixedDocumentSequence(IFixedDocumentSequence* p) { return m_channel->Put(p); }
HRESULT ChannelConsumer::SendFixedDocument(IFixedDocument* p) { return m_channel->Put(p); }
HRESULT ChannelConsumer::SendFixedPage(IFixedPage* p) { return m_channel->Put(p); }
HRESULT ChannelConsumer::CloseSender() {
  m_channel->Close();
  return S_OK;
}
HRESULT ChannelConsumer::GetNewEmptyPart(const wchar_t* uri, REFIID riid, void** ppNewObject,
                                         IPrintWriteStream** ppWriteStream) {
  return MakeNewEmptyPart(uri, riid, ppNewObject, ppWriteStream);
}

namespace {

template <class Part>
std::optional<std::string> OwnTicketOf(Part* part) {
  ComPtr<IPartPrintTicket> ticket;
  if (FAILED(part->GetPrintTicket(ticket.Receive())) || !ticket) return std::nullopt;
  return UriOf(ticket.Get());
}

}  // namespace

void LastPart::Set(IUnknown* part) noexcept {
  try {
    PartCore* core = HostPartOf(part);
    std::string name = core ? core->Name() : std::string();
    // Works on a copy, because the calls into the part below are made without holding the lock.
    TicketTrail trail = Trail();
    ComPtr<IFixedPage> page;
    ComPtr<IFixedDocument> document;
    ComPtr<IFixedDocumentSequence> sequence;
    if (part && SUCCEEDED(part->QueryInterface(IID_IFixedPage, page.ReceiveVoid()))) {
      trail.page = name.empty() ? UriOf(page.Get()) : name;
      trail.pageTicket = OwnTicketOf(page.Get());
    } else if (part && SUCCEEDED(part->QueryInterface(IID_IFixedDocument, document.ReceiveVoid()))) {
      // A new document drops the previous page and its ticket but stays under the same sequence
      // ticket.
      trail = TicketTrail{{}, std::nullopt, OwnTicketOf(document.Get()), trail.sequenceTicket};
    } else if (part && SUCCEEDED(part->QueryInterface(IID_IFixedDocumentSequence, sequence.ReceiveVoid()))) {
      trail = TicketTrail{{}, std::nullopt, std::nullopt, OwnTicketOf(sequence.Get())};
    }
    std::lock_guard lock(m_lock);
    m_name = std::move(name);
    m_trail = std::move(trail);
  } catch (...) {
    // Only messages read this; the part goes on to the filter all the same.
  }
}

std::string LastPart::Get() const {
  std::lock_guard lock(m_lock);
  return m_name;
}

TicketTrail LastPart::Trail() const {
  std::lock_guard lock(m_lock);
  return m_trail;
}

HRESULT ChannelProvider::GetXpsPart(IUnknown** ppIXpsPart) {
  HRESULT hr = m_channel->Take(ppIXpsPart);
  if (SUCCEEDED(hr) && m_last) m_last->Set(*ppIXpsPart);
  return hr;
}

}  // namespace pipeline
