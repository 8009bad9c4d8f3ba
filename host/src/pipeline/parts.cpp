#include "pipeline/parts.h"

#include <atomic>

#include "package/package_error.h"
#include "package/part_name.h"
#include "pipeline/job.h"
#include "pipeline/job_error.h"
#include "pipeline/part_channel.h"
#include "pipeline/text.h"

namespace pipeline {
namespace {

constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

class PartStreamReader final : public ByteReader {
 public:
  explicit PartStreamReader(xps::PartStream stream) : m_stream(std::move(stream)) {}
  size_t Read(void* buffer, size_t size) override {
    try {
      return m_stream.read(buffer, size);
    } catch (const xps::PackageError& e) {
      throw JobError("reading the input package", HresultOfPackageRule(static_cast<int>(e.rule())), e.what(),
                     m_stream.part_name());
    }
  }

 private:
  xps::PartStream m_stream;
};

HRESULT AllocUri(const std::string& name, BSTR* uri) {
  if (!uri) return E_POINTER;
  std::wstring wide = Utf8ToWide(name);
  *uri = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return *uri ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

std::unique_ptr<ByteReader> PackagePartSource::Open() const {
  try {
    return std::make_unique<PartStreamReader>(m_reader->open(m_part->name));
  } catch (const xps::PackageError& e) {
    throw JobError("reading the input package", HresultOfPackageRule(static_cast<int>(e.rule())), e.what(), m_part->name);
  }
}

std::uint64_t PartCore::NextSerial() noexcept {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

PartCore::Snapshot PartCore::Content() const {
  std::lock_guard lock(m_lock);
  return {m_name, m_contentType, m_source, m_changed ? nullptr : m_original};
}

std::string PartCore::Name() const {
  std::lock_guard lock(m_lock);
  return m_name;
}

void PartCore::SetName(std::string name) {
  std::lock_guard lock(m_lock);
  m_name = std::move(name);
}

void PartCore::ReplaceContent(std::shared_ptr<const ByteSource> source) {
  std::lock_guard lock(m_lock);
  m_source = std::move(source);
  m_changed = true;
}

bool PartCore::Changed() const {
  std::lock_guard lock(m_lock);
  return m_changed;
}

HRESULT PartCore::CoreGetUri(BSTR* uri) const { return AllocUri(Name(), uri); }

HRESULT PartCore::CoreGetStream(IPrintReadStream** ppStream) const {
  if (!ppStream) return E_POINTER;
  *ppStream = nullptr;
  std::shared_ptr<const ByteSource> source;
  {
    std::lock_guard lock(m_lock);
    source = m_source;
  }
  if (!source) return E_UNEXPECTED;
  try {
    *ppStream = MakeCom<SourceReadStream>(std::move(source)).Detach();
    return S_OK;
  } catch (...) {
    return HresultFromHostException();
  }
}

HRESULT PartCore::CoreGetCompression(EXpsCompressionOptions* p) const {
  if (!p) return E_POINTER;
  std::lock_guard lock(m_lock);
  *p = m_compression;
  return S_OK;
}

HRESULT PartCore::CoreSetCompression(EXpsCompressionOptions c) {
  if (c < Compression_NotCompressed || c > Compression_Fast) return E_INVALIDARG;
  std::lock_guard lock(m_lock);
  m_compression = c;
  return S_OK;
}

PartCore* HostPartOf(IUnknown* part) { return part ? dynamic_cast<PartCore*>(part) : nullptr; }

void RelatedPart::SetRelationships(std::vector<xps::Relationship> others, const xps::PartInfo* originalRels) {
  std::lock_guard lock(m_lock);
  m_others = std::move(others);
  m_originalRels = originalRels;
  m_relsChanged = false;  // the relationships as loaded, ticket included
}

ComPtr<IPartPrintTicket> RelatedPart::Ticket() const {
  std::lock_guard lock(m_lock);
  return m_ticket;
}

std::vector<xps::Relationship> RelatedPart::OtherRelationships() const {
  std::lock_guard lock(m_lock);
  return m_others;
}

const xps::PartInfo* RelatedPart::UnchangedRelationshipsPart() const {
  std::lock_guard lock(m_lock);
  return m_relsChanged ? nullptr : m_originalRels;
}

void RelatedPart::MarkRelationshipsChanged() {
  std::lock_guard lock(m_lock);
  m_relsChanged = true;
}

HRESULT RelatedPart::TicketGet(IPartPrintTicket** pp) const {
  if (!pp) return E_POINTER;
  *pp = nullptr;
  std::lock_guard lock(m_lock);
  if (!m_ticket) return kNotFound;
  return m_ticket.CopyTo(pp);
}

HRESULT RelatedPart::TicketSet(IPartPrintTicket* p) {
  {
    std::lock_guard lock(m_lock);
    if (p == m_ticket.Get()) return S_OK;
    m_ticket = p;
  }
  MarkRelationshipsChanged();
  return S_OK;
}

HRESULT XpsDocumentPart::GetThumbnail(IPartThumbnail** pp) {
  if (!pp) return E_POINTER;
  *pp = nullptr;
  return kNotFound;
}

std::string UriOf(IPartBase* part) {
  BSTR uri = nullptr;
  if (!part || FAILED(part->GetUri(&uri)) || !uri) return {};
  std::string text = WideToUtf8(std::wstring_view(uri, SysStringLen(uri)));
  SysFreeString(uri);
  return text;
}

void PagePart::AddResource(ComPtr<IPartBase> resource) {
  std::lock_guard lock(m_lock);
  m_resources.push_back(std::move(resource));
}

std::vector<ComPtr<IPartBase>> PagePart::Resources() const {
  std::lock_guard lock(m_lock);
  return m_resources;
}

std::optional<std::string> PagePart::Resolve(const wchar_t* uri) const {
  if (!uri || !*uri) return std::nullopt;
  return xps::resolve_part_reference(Name(), WideToUtf8(uri));
}

HRESULT PagePart::SetPrintTicket(IPartPrintTicket* p) {
  if (PartCore* core = HostPartOf(p)) {
    std::string name = core->Name();
    if (!name.starts_with('/')) {
      auto resolved = xps::resolve_part_reference(Name(), name);
      if (!resolved) return E_INVALIDARG;
      core->SetName(*resolved);
    }
  }
  return TicketSet(p);
}

HRESULT PagePart::GetPagePart(const wchar_t* uri, IUnknown** ppUnk) {
  if (!ppUnk) return E_POINTER;
  *ppUnk = nullptr;
  auto target = Resolve(uri);
  if (!target) return E_INVALIDARG;
  std::string key = xps::part_key(*target);
  std::lock_guard lock(m_lock);
  for (const auto& resource : m_resources) {
    if (xps::part_key(UriOf(resource.Get())) == key) {
      resource->AddRef();
      *ppUnk = resource.Get();
      return S_OK;
    }
  }
  return kNotFound;
}

HRESULT PagePart::GetWriteStream(IPrintWriteStream** pp) {
  if (!pp) return E_POINTER;
  *pp = nullptr;
  try {
    // The page keeps itself alive until the stream is closed or released.
    ComPtr<IFixedPage> self(this);
    *pp = MakeCom<SpoolWriteStream>([self](std::shared_ptr<SpoolFile> file) {
            static_cast<PagePart*>(self.Get())->ReplaceContent(std::move(file));
          }).Detach();
    return S_OK;
  } catch (...) {
    return HresultFromHostException();
  }
}

HRESULT PagePart::SetPagePart(IUnknown* pUnk) {
  if (!pUnk) return E_POINTER;
  ComPtr<IPartBase> part;
  if (FAILED(pUnk->QueryInterface(IID_IPartBase, part.ReceiveVoid())) || !part) return E_NOINTERFACE;
  std::string key = xps::part_key(UriOf(part.Get()));
  {
    std::lock_guard lock(m_lock);
    for (auto& resource : m_resources) {
      if (xps::part_key(UriOf(resource.Get())) == key) {
        resource = part;
        key.clear();
        break;
      }
    }
    if (!key.empty()) m_resources.push_back(part);
  }
  MarkRelationshipsChanged();
  return S_OK;
}

HRESULT PagePart::DeleteResource(const wchar_t* uri) {
  auto target = Resolve(uri);
  if (!target) return E_INVALIDARG;
  std::string key = xps::part_key(*target);
  bool found = false;
  {
    std::lock_guard lock(m_lock);
    if (m_ticket && xps::part_key(UriOf(m_ticket.Get())) == key) {
      m_ticket = nullptr;
      found = true;
    }
    for (auto it = m_resources.begin(); it != m_resources.end();) {
      if (xps::part_key(UriOf(it->Get())) == key) {
        it = m_resources.erase(it);
        found = true;
      } else {
        ++it;
      }
    }
  }
  if (!found) return kNotFound;
  MarkRelationshipsChanged();
  return S_OK;
}

HRESULT PagePart::GetXpsPartIterator(IXpsPartIterator** pp) {
  if (!pp) return E_POINTER;
  *pp = nullptr;
  try {
    *pp = MakeCom<PartIterator>(Resources()).Detach();
    return S_OK;
  } catch (...) {
    return HresultFromHostException();
  }
}

HRESULT PartIterator::Current(BSTR* pUri, IUnknown** ppXpsPart) {
  if (!pUri || !ppXpsPart) return E_POINTER;
  *pUri = nullptr;
  *ppXpsPart = nullptr;
  if (IsDone()) return HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);
  IPartBase* part = m_parts[m_next].Get();
  HRESULT hr = part->GetUri(pUri);
  if (FAILED(hr)) return hr;
  part->AddRef();
  *ppXpsPart = part;
  return S_OK;
}

PackageProvider::PackageProvider(std::shared_ptr<const xps::PackageReader> reader, std::shared_ptr<LastPart> last)
    : m_reader(std::move(reader)), m_last(std::move(last)) {}

const xps::PartInfo* PackageProvider::RelsOf(const std::string& part) const {
  return m_reader->find_part(xps::relationships_part_name(part));
}

ComPtr<IPartPrintTicket> PackageProvider::TicketOf(const std::optional<std::string>& name) {
  if (!name) return nullptr;
  const xps::PartInfo& info = m_reader->part(*name);
  auto ticket = MakeCom<TicketPart>(info.name, info.content_type, std::make_shared<PackagePartSource>(m_reader, info), &info);
  return ComPtr<IPartPrintTicket>(ticket.Get());
}

ComPtr<IPartBase> PackageProvider::Resource(const std::string& name) {
  const xps::PartInfo& info = m_reader->part(name);
  auto resource = MakeCom<ResourcePart>(info.name, info.content_type, std::make_shared<PackagePartSource>(m_reader, info), &info);
  return ComPtr<IPartBase>(resource.Get());
}

template <class T, class Info>
static ComPtr<T> MakeRelated(const std::shared_ptr<const xps::PackageReader>& reader, const Info& info,
                             ComPtr<IPartPrintTicket> ticket, const xps::PartInfo* rels) {
  const xps::PartInfo& part = reader->part(info.part);
  auto object = MakeCom<T>(part.name, part.content_type, std::make_shared<PackagePartSource>(reader, part), &part);
  if (ticket) object->SetPrintTicket(ticket.Get());
  object->SetRelationships(info.other_relationships, rels);
  return object;
}

ComPtr<IUnknown> PackageProvider::Next() {
  const auto& sequence = m_reader->sequence();
  for (;;) {
    switch (m_stage) {
      case 0: {
        ++m_stage;
        auto doc = MakeCom<XpsDocumentPart>();
        return ComPtr<IUnknown>(static_cast<IUnknown*>(doc.Get()));
      }
      case 1: {
        const auto& others = m_reader->other_parts();
        if (m_other < others.size()) {
          const xps::PartInfo& info = *others[m_other++];
          auto part = MakeCom<ResourcePart>(info.name, info.content_type,
                                            std::make_shared<PackagePartSource>(m_reader, info), &info);
          return ComPtr<IUnknown>(static_cast<IUnknown*>(part.Get()));
        }
        ++m_stage;
        break;
      }
      case 2: {
        ++m_stage;
        auto part = MakeRelated<SequencePart>(m_reader, sequence, TicketOf(sequence.print_ticket), RelsOf(sequence.part));
        return ComPtr<IUnknown>(static_cast<IFixedDocumentSequence*>(part.Get()));
      }
      case 3: {
        if (m_document >= sequence.documents.size()) {
          ++m_stage;
          break;
        }
        const auto& document = sequence.documents[m_document];
        if (!m_documentSent) {
          m_documentSent = true;
          m_page = 0;
          auto part = MakeRelated<DocumentPart>(m_reader, document, TicketOf(document.print_ticket), RelsOf(document.part));
          return ComPtr<IUnknown>(static_cast<IFixedDocument*>(part.Get()));
        }
        if (m_page < document.pages.size()) {
          const auto& page = document.pages[m_page++];
          auto part = MakeRelated<PagePart>(m_reader, page, TicketOf(page.print_ticket), RelsOf(page.part));
          part->SetInfo(&page);
          for (const auto& resource : page.resources) part->AddResource(Resource(resource));
          return ComPtr<IUnknown>(static_cast<IFixedPage*>(part.Get()));
        }
        ++m_document;
        m_documentSent = false;
        break;
      }
      default:
        return nullptr;
    }
  }
}

HRESULT PackageProvider::GetXpsPart(IUnknown** ppIXpsPart) {
  if (!ppIXpsPart) return E_POINTER;
  *ppIXpsPart = nullptr;
  std::lock_guard lock(m_lock);
  try {
    ComPtr<IUnknown> part = Next();
    if (part) ++m_delivered;
    if (m_last) m_last->Set(part.Get());
    *ppIXpsPart = part.Detach();
    return S_OK;
  } catch (...) {
    return HresultFromHostException();
  }
}

}  // namespace pipeline

namespace pipeline {

HRESULT MakeNewEmptyPart(const wchar_t* uri, REFIID riid, void** ppNewObject, IPrintWriteStream** ppWriteStream) {
  if (!ppNewObject || !ppWriteStream) return E_POINTER;
  *ppNewObject = nullptr;
  *ppWriteStream = nullptr;
  if (!uri || !*uri) return E_INVALIDARG;
  if (!IsEqualIID(riid, IID_IPartPrintTicket)) return E_NOINTERFACE;
  try {
    // Until its write stream is closed the new ticket is empty.
    auto ticket = MakeCom<TicketPart>(WideToUtf8(uri), std::string(xps::mediatype::kPrintTicket),
                                      std::make_shared<MemorySource>(std::make_shared<const std::string>()), nullptr);
    ComPtr<IPartPrintTicket> keep(ticket.Get());
    auto stream = MakeCom<SpoolWriteStream>([keep](std::shared_ptr<SpoolFile> file) {
      static_cast<TicketPart*>(keep.Get())->ReplaceContent(std::move(file));
    });
    *ppNewObject = static_cast<IPartPrintTicket*>(ticket.Detach());
    *ppWriteStream = stream.Detach();
    return S_OK;
  } catch (...) {
    return HresultFromHostException();
  }
}

}  // namespace pipeline
