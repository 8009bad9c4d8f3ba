#include "pipeline/package_sink.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include "package/package_error.h"
#include "package/part_name.h"
#include "package/xps_schema.h"
#include "pipeline/host_trace.h"
#include "pipeline/job_error.h"
#include "pipeline/part_channel.h"
#include "pipeline/parts.h"

namespace pipeline {
namespace {

constexpr const char* kStep = "writing the output package";

/// Raises the package's refusal as the job's failure, naming the part.
[[noreturn]] void Rethrow(const xps::PackageError& e, const std::string& part) {
  HRESULT hr = e.rule() == xps::PackageRule::Io          ? HresultOfErrno(e.error_number(), STG_E_WRITEFAULT)
               : e.rule() == xps::PackageRule::Cancelled ? HRESULT_FROM_WIN32(ERROR_CANCELLED)
                                                         : E_FAIL;
  throw JobError(kStep, hr, e.what(), e.part().empty() ? part : e.part());
}

template <class Fn>
HRESULT Guard(Fn&& fn) noexcept {
  try {
    fn();
    return S_OK;
  } catch (const xps::PackageError& e) {
    try {
      Rethrow(e, {});
    } catch (...) {
      return HresultFromHostException();
    }
  } catch (...) {
    return HresultFromHostException();
  }
}

/// A new part's content for the writer: deflated into its spool as it is read, so that nothing
/// of it waits in memory, and nothing is spooled a second time.
template <class Read>
xps::PartSource Collect(xps::PackageWriter& writer, Read&& read) {
  xps::PartOutput output = writer.new_part_output();
  // One block per thread, never cleared: most parts are a few kilobytes, and clearing or even
  // allocating a block for each of them cost more than deflating them.
  constexpr size_t kBlock = 256 * 1024;
  thread_local std::unique_ptr<char[]> buffer(new char[kBlock]);
  while (size_t n = read(buffer.get(), kBlock)) output.write(buffer.get(), n);
  return output.finish();
}

/// The input part a host part still is, under its own name; null when it was renamed or its
/// content replaced.
const xps::PartInfo* UnchangedOriginal(IUnknown* part) {
  PartCore* core = HostPartOf(part);
  if (!core) return nullptr;
  PartCore::Snapshot content = core->Content();
  return content.original && content.name == content.original->name ? content.original : nullptr;
}

/// The page's relationships part copied as stored, when it says exactly what the writer would
/// generate: the page, its ticket and its resources are the input's parts under their own
/// names, no relationship was added or removed, and every relationship is to the ticket or a
/// resource (none a signature's). Saves generating and deflating one part per page.
std::optional<xps::PartSource> UnchangedPageRelationships(const xps::PackageReader& reader, IFixedPage* p,
                                                          const PagePart& page) {
  const xps::PartInfo* rels = page.UnchangedRelationshipsPart();
  const xps::PartInfo* self = UnchangedOriginal(p);
  if (!rels || !self) return std::nullopt;
  // A set, not a list: a page may have tens of thousands of resources.
  std::unordered_set<std::string_view> targets;  // names the reader keeps
  if (ComPtr<IPartPrintTicket> ticket = page.Ticket()) {
    const xps::PartInfo* original = UnchangedOriginal(ticket.Get());
    if (!original) return std::nullopt;
    targets.insert(original->name);
  }
  const std::vector<ComPtr<IPartBase>> resources = page.Resources();
  targets.reserve(resources.size() + 1);
  for (const auto& resource : resources) {
    const xps::PartInfo* original = UnchangedOriginal(resource.Get());
    if (!original) return std::nullopt;
    targets.insert(original->name);
  }
  const auto listed = [&](std::string_view name) { return targets.count(name) != 0; };
  // A page whose relationships are all to its ticket and resources (the reader kept those of
  // other kinds) needs no second reading of them.
  if (const xps::PageInfo* info = page.Info(); info && info->part == self->name && info->other_relationships.empty()) {
    if (info->print_ticket && !listed(*info->print_ticket)) return std::nullopt;
    for (const auto& resource : info->resources)
      if (!listed(resource)) return std::nullopt;
    return xps::PartSource::copy_of(reader, rels->name);
  }
  for (const auto& relationship : reader.relationships_of(*self)) {
    if (xps::is_signature_relationship_type(relationship.type) || relationship.external) return std::nullopt;
    if (!listed(relationship.target_part)) return std::nullopt;
  }
  return xps::PartSource::copy_of(reader, rels->name);
}

/// The relationships part of the sequence or a document copied as stored, when it holds only
/// the part's print ticket (the input's, unchanged and under its own name) and nothing else
/// was added.
std::optional<xps::PartSource> UnchangedTicketRelationships(const xps::PackageReader& reader, IUnknown* p,
                                                            const RelatedPart& part,
                                                            const std::optional<std::string>& inputTicket,
                                                            const std::vector<xps::Relationship>& inputOthers,
                                                            const std::vector<xps::Relationship>& others) {
  const xps::PartInfo* rels = part.UnchangedRelationshipsPart();
  if (!rels || !UnchangedOriginal(p) || !inputOthers.empty() || !others.empty() || !inputTicket) return std::nullopt;
  ComPtr<IPartPrintTicket> ticket = part.Ticket();
  const xps::PartInfo* original = ticket ? UnchangedOriginal(ticket.Get()) : nullptr;
  if (!original || original->name != *inputTicket) return std::nullopt;
  return xps::PartSource::copy_of(reader, rels->name);
}

}  // namespace

PackageSink::PackageSink(std::shared_ptr<const xps::PackageReader> reader, std::unique_ptr<xps::PackageWriter> writer)
    : m_reader(std::move(reader)), m_writer(std::move(writer)) {
  const auto& start = xps::start_part_type(m_reader->flavor());
  for (const auto& relationship : m_reader->package_relationships())
    if (relationship.type != start) m_writer->add_package_relationship(relationship);
  // Copied as stored at the commit when nothing the job did changed what they say.
  m_writer->offer_input_package_parts(*m_reader);
}

void PackageSink::Count(const std::string& name, bool copied) {
  if (!m_written.try_emplace(xps::part_key(name)).second) return;
  ++(copied ? m_counts.partsCopied : m_counts.partsWritten);
}

bool PackageSink::Holds(const std::string& name) const {
  return m_written.count(xps::part_key(name)) != 0 || m_reader->find_part(name) != nullptr;
}

std::string PackageSink::FreeNameLike(const std::string& name) const {
  const size_t segment = name.rfind('/') + 1;
  size_t digits = name.find_first_of("0123456789", segment);
  std::string head, tail;
  unsigned long long n = 1;
  if (digits == std::string::npos) {
    // No number to count on: one goes before the extension.
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < segment) dot = name.size();
    head = name.substr(0, dot) + "_";
    tail = name.substr(dot);
  } else {
    size_t end = name.find_first_not_of("0123456789", digits);
    if (end == std::string::npos) end = name.size();
    head = name.substr(0, digits);
    tail = name.substr(end);
    n = std::strtoull(name.substr(digits, end - digits).c_str(), nullptr, 10);
  }
  for (;;) {
    std::string candidate = head + std::to_string(++n) + tail;
    if (!Holds(candidate)) return candidate;
  }
}

void PackageSink::CheckOpen(const char* what) const {
  if (!m_writer) throw JobError(kStep, E_UNEXPECTED, std::string(what) + " after the job ended");
  if (m_closed) throw JobError(kStep, E_UNEXPECTED, std::string(what) + " after the last filter closed its output");
}

xps::PartSource PackageSink::SourceOf(IPartBase* part, std::string* name, std::string* contentType,
                                      std::vector<xps::Relationship>* relationships, bool shared, bool* written) {
  if (written) *written = false;
  // What tells this part from another under the same name: the input part it still is, the
  // host part object by its serial (odd, where pointers are even), or the filter's object.
  auto sameAsWritten = [&](std::uintptr_t token) {
    if (!shared) return false;
    auto record = m_written.find(xps::part_key(*name));
    if (record == m_written.end() || record->second != token) return false;
    if (written) *written = true;
    return true;
  };
  auto remember = [&](std::uintptr_t token) {
    if (shared) m_written[xps::part_key(*name)] = token;
  };
  if (PartCore* core = HostPartOf(part)) {
    PartCore::Snapshot content = core->Content();
    *name = content.name;
    *contentType = content.contentType;
    if (relationships && content.original) *relationships = m_reader->relationships_of(*content.original);
    if (!name->starts_with('/'))
      throw JobError(kStep, E_INVALIDARG, "a new part has the relative name \"" + *name + "\" and no page to resolve it against", *name);
    const std::uintptr_t token = content.original ? reinterpret_cast<std::uintptr_t>(content.original)
                                                  : static_cast<std::uintptr_t>(core->Serial() << 1 | 1);
    if (sameAsWritten(token)) return xps::PartSource::already_written();
    if (shared && core->IsNew() && Holds(*name)) {
      // The filter holds the part, not its name: another part keeps the name it has.
      const std::string asked = *name;
      *name = FreeNameLike(asked);
      core->SetName(*name);
      TraceRenamedPart(static_cast<std::uint32_t>(m_counts.pages + 1), asked, *name);
    }
    Count(*name, content.original != nullptr);
    remember(token);
    if (content.original) return xps::PartSource::copy_of(*m_reader, content.original->name);
    // A large part deflated while it was written is taken as it is.
    if (auto* spooled = dynamic_cast<const SpoolFile*>(content.source.get()))
      if (auto deflated = spooled->Deflated(m_writer->spool().get())) return std::move(*deflated);
    auto reader = content.source->Open();
    return Collect(*m_writer, [&reader](char* buffer, size_t size) { return reader->Read(buffer, size); });
  }
  // An object some filter made: read it through its interface.
  *name = UriOf(part);
  if (name->empty() || !name->starts_with('/'))
    throw JobError(kStep, E_INVALIDARG, "a part sent by a filter has no absolute name", *name);
  const std::uintptr_t token = reinterpret_cast<std::uintptr_t>(part);
  if (sameAsWritten(token)) return xps::PartSource::already_written();
  ComPtr<IPrintReadStream> stream;
  HRESULT hr = part->GetStream(stream.Receive());
  if (FAILED(hr) || !stream) throw JobError(kStep, FAILED(hr) ? hr : E_POINTER, "cannot read a part sent by a filter", *name);
  Count(*name, false);
  if (shared) {
    m_foreign.emplace_back(part);
    remember(token);
  }
  bool ended = false;
  return Collect(*m_writer, [&](char* buffer, size_t size) -> size_t {
    if (ended) return 0;
    ULONG read = 0;
    BOOL end = FALSE;
    HRESULT readHr = stream->ReadBytes(buffer, static_cast<ULONG>(size), &read, &end);
    if (FAILED(readHr)) throw JobError(kStep, readHr, "cannot read a part sent by a filter", *name);
    ended = end || read == 0;
    return read;
  });
}

std::optional<xps::NewPart> PackageSink::TicketEntry(IPartPrintTicket* ticket) {
  if (!ticket) return std::nullopt;
  xps::NewPart part;
  part.source = SourceOf(ticket, &part.name, &part.content_type, nullptr, true);
  part.content_type.clear();  // the print ticket type, whatever the input called it
  return part;
}

HRESULT PackageSink::SendXpsDocument(IXpsDocument* p) {
  if (!p) return E_POINTER;
  return Guard([&] {
    std::lock_guard lock(m_lock);
    CheckOpen("an XPS document was sent");
  });
}

HRESULT PackageSink::SendXpsUnknown(IUnknown* pUnknown) {
  if (!pUnknown) return E_POINTER;
  return Guard([&] {
    std::lock_guard lock(m_lock);
    CheckOpen("a part was sent");
    ComPtr<IPartBase> part;
    if (FAILED(pUnknown->QueryInterface(IID_IPartBase, part.ReceiveVoid())) || !part)
      return;  // nothing that could be written: not a part of the package
    xps::NewPart entry;
    std::vector<xps::Relationship> relationships;
    // Sent again: written once. Another part under a written name is the writer's to refuse.
    bool written = false;
    entry.source = SourceOf(part.Get(), &entry.name, &entry.content_type, &relationships, true, &written);
    if (written) return;
    m_writer->add_part(std::move(entry), std::move(relationships));
  });
}

HRESULT PackageSink::SendFixedDocumentSequence(IFixedDocumentSequence* p) {
  if (!p) return E_POINTER;
  return Guard([&] {
    std::lock_guard lock(m_lock);
    CheckOpen("a fixed document sequence was sent");
    if (m_haveSequence) throw JobError(kStep, E_UNEXPECTED, "a second fixed document sequence was sent");
    auto* core = dynamic_cast<RelatedPart*>(HostPartOf(p));
    if (!core) throw JobError(kStep, E_NOINTERFACE, "the fixed document sequence sent is not one of the host's parts");
    PartCore::Snapshot content = core->Content();
    xps::SequenceEntry entry;
    entry.name = content.name;
    entry.print_ticket = TicketEntry(core->Ticket().Get());
    entry.other_relationships = core->OtherRelationships();
    if (content.original) {
      entry.markup = xps::PartSource::copy_of(*m_reader, content.original->name);
      Count(content.name, true);
      const xps::SequenceInfo& input = m_reader->sequence();
      if (content.original->name == input.part)
        entry.relationships_markup = UnchangedTicketRelationships(*m_reader, p, *core, input.print_ticket,
                                                                  input.other_relationships, entry.other_relationships);
    }
    m_writer->set_sequence(std::move(entry));
    m_haveSequence = true;
  });
}

void PackageSink::FlushDocument() {
  if (!m_document) return;
  // A document's own markup stays as it was unless one of its pages changed.
  if (!m_document->pageChanged && m_document->rawMarkup) Count(m_document->name, true);
  m_document.reset();
}

HRESULT PackageSink::SendFixedDocument(IFixedDocument* p) {
  if (!p) return E_POINTER;
  return Guard([&] {
    std::lock_guard lock(m_lock);
    CheckOpen("a fixed document was sent");
    if (!m_haveSequence) throw JobError(kStep, E_UNEXPECTED, "a fixed document was sent before the fixed document sequence");
    auto* core = dynamic_cast<RelatedPart*>(HostPartOf(p));
    if (!core) throw JobError(kStep, E_NOINTERFACE, "the fixed document sent is not one of the host's parts");
    FlushDocument();
    PartCore::Snapshot content = core->Content();
    xps::DocumentEntry entry;
    entry.name = content.name;
    entry.print_ticket = TicketEntry(core->Ticket().Get());
    entry.other_relationships = core->OtherRelationships();
    // The markup as it was, unless a page of the document changes: then its PageContent entries
    // are written again, without size hints that may no longer hold.
    if (content.original) {
      entry.markup = xps::PartSource::copy_of(*m_reader, content.original->name);
      for (const xps::DocumentInfo& input : m_reader->sequence().documents)
        if (input.part == content.original->name)
          entry.relationships_markup = UnchangedTicketRelationships(*m_reader, p, *core, input.print_ticket,
                                                                    input.other_relationships, entry.other_relationships);
    }
    m_document = CurrentDocument{content.name, content.original != nullptr, false};
    m_writer->add_document(std::move(entry));
    ++m_counts.documents;
  });
}

HRESULT PackageSink::SendFixedPage(IFixedPage* p) {
  if (!p) return E_POINTER;
  return Guard([&] {
    std::lock_guard lock(m_lock);
    CheckOpen("a fixed page was sent");
    auto* page = dynamic_cast<PagePart*>(HostPartOf(p));
    if (!page) throw JobError(kStep, E_NOINTERFACE, "the fixed page sent is not one of the host's parts");
    if (!m_document) throw JobError(kStep, E_UNEXPECTED, "a fixed page was sent before any fixed document", page->Name());
    xps::PageEntry entry;
    std::string contentType;
    entry.markup = SourceOf(p, &entry.name, &contentType, nullptr);
    entry.content_type = contentType;
    entry.print_ticket = TicketEntry(page->Ticket().Get());
    entry.other_relationships = page->OtherRelationships();
    for (const auto& resource : page->Resources()) {
      xps::NewPart part;
      part.source = SourceOf(resource.Get(), &part.name, &part.content_type, nullptr, true);
      entry.resources.push_back(std::move(part));
    }
    bool changed = page->Changed();
    if (!changed) entry.relationships_markup = UnchangedPageRelationships(*m_reader, p, *page);
    if (const xps::PageInfo* info = page->Info()) {
      if (!changed) {
        entry.width = info->width;
        entry.height = info->height;
      }
      entry.link_targets = info->link_targets;
    }
    if (changed) {
      if (!m_document->pageChanged && m_document->rawMarkup) m_writer->generate_document_markup();
      m_document->pageChanged = true;
      ++m_counts.pagesRewritten;
    }
    m_writer->add_page(std::move(entry));
    ++m_counts.pages;
  });
}

HRESULT PackageSink::CloseSender() {
  std::lock_guard lock(m_lock);
  m_closed = true;
  return S_OK;
}

HRESULT PackageSink::GetNewEmptyPart(const wchar_t* uri, REFIID riid, void** ppNewObject, IPrintWriteStream** ppWriteStream) {
  return MakeNewEmptyPart(uri, riid, ppNewObject, ppWriteStream);
}

bool PackageSink::Closed() const {
  std::lock_guard lock(m_lock);
  return m_closed;
}

JobCounts PackageSink::Counts() const {
  std::lock_guard lock(m_lock);
  return m_counts;
}

void PackageSink::Commit() {
  std::lock_guard lock(m_lock);
  if (!m_writer) throw JobError(kStep, E_UNEXPECTED, "the output was already written or discarded");
  try {
    FlushDocument();
    if (!m_haveSequence) throw JobError(kStep, E_UNEXPECTED, "the last filter sent no fixed document sequence");
    m_writer->commit();
  } catch (const xps::PackageError& e) {
    m_writer.reset();
    Rethrow(e, {});
  } catch (...) {
    m_writer.reset();
    throw;
  }
  m_writer.reset();
}

void PackageSink::Discard() {
  std::unique_ptr<xps::PackageWriter> writer;
  {
    std::lock_guard lock(m_lock);
    writer = std::move(m_writer);
    m_document.reset();
  }
}

}  // namespace pipeline
