#pragma once
/// The part objects that carry a job through the pipeline: the XPS document, the fixed
/// document sequence, fixed documents, fixed pages, print tickets and other parts
/// (resources, document structure, ...). Each holds its name and its content; content comes
/// from the input package until a filter replaces it through a write stream.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "filterpipeline/filterpipeline.h"
#include "package/package_reader.h"
#include "pipeline/com_object.h"
#include "pipeline/streams.h"

namespace pipeline {

/// A part of the input package as a ByteSource: every Open is a new stream over the archive.
class PackagePartSource final : public ByteSource {
 public:
  PackagePartSource(std::shared_ptr<const xps::PackageReader> reader, const xps::PartInfo& part)
      : m_reader(std::move(reader)), m_part(&part) {}
  std::unique_ptr<ByteReader> Open() const override;
  std::optional<std::uint64_t> Size() const override { return m_part->size; }

 private:
  std::shared_ptr<const xps::PackageReader> m_reader;
  const xps::PartInfo* m_part;
};

/// What the host knows of every part object, whatever interface it answers.
class PartCore {
 public:
  struct Snapshot {
    std::string name;
    std::string contentType;
    std::shared_ptr<const ByteSource> source;
    /// The input part while the content is still its own (copied without recompression).
    const xps::PartInfo* original = nullptr;
  };

  PartCore(std::string name, std::string contentType, std::shared_ptr<const ByteSource> source,
           const xps::PartInfo* original)
      : m_name(std::move(name)),
        m_contentType(std::move(contentType)),
        m_source(std::move(source)),
        m_original(original),
        m_serial(NextSerial()) {}
  virtual ~PartCore() = default;

  /// A part a filter asked for (GetNewEmptyPart): it holds the part, not its name, which the
  /// host may change should the package already hold a part of that name.
  bool IsNew() const noexcept { return m_original == nullptr; }
  /// Tells this part object from every other made in the process, alive or gone.
  std::uint64_t Serial() const noexcept { return m_serial; }

  Snapshot Content() const;
  std::string Name() const;
  void SetName(std::string name);
  void ReplaceContent(std::shared_ptr<const ByteSource> source);
  bool Changed() const;

 protected:
  HRESULT CoreGetUri(BSTR* uri) const;
  HRESULT CoreGetStream(IPrintReadStream** ppStream) const;
  HRESULT CoreGetCompression(EXpsCompressionOptions* p) const;
  HRESULT CoreSetCompression(EXpsCompressionOptions c);

  mutable std::mutex m_lock;

 private:
  std::string m_name;
  std::string m_contentType;
  std::shared_ptr<const ByteSource> m_source;
  static std::uint64_t NextSerial() noexcept;
  const xps::PartInfo* m_original;
  const std::uint64_t m_serial;
  EXpsCompressionOptions m_compression = Compression_Normal;
  bool m_changed = false;
};

/// The host part behind an interface pointer, or nullptr for an object some filter made.
PartCore* HostPartOf(IUnknown* part);

/// Parts whose relationships the host keeps: the sequence, documents and pages.
class RelatedPart : public PartCore {
 public:
  using PartCore::PartCore;
  void SetRelationships(std::vector<xps::Relationship> others, const xps::PartInfo* originalRels);
  ComPtr<IPartPrintTicket> Ticket() const;
  /// Relationships of types the host does not manage (story fragments, links, ...).
  std::vector<xps::Relationship> OtherRelationships() const;
  /// The input's relationships part while no filter changed the relationships.
  const xps::PartInfo* UnchangedRelationshipsPart() const;

 protected:
  HRESULT TicketGet(IPartPrintTicket** pp) const;
  HRESULT TicketSet(IPartPrintTicket* p);
  void MarkRelationshipsChanged();

  ComPtr<IPartPrintTicket> m_ticket;

 private:
  std::vector<xps::Relationship> m_others;
  const xps::PartInfo* m_originalRels = nullptr;
  bool m_relsChanged = false;
};

class ResourcePart final : public ComObject<IPartBase>, public PartCore {
 public:
  using PartCore::PartCore;
  HRESULT STDMETHODCALLTYPE GetUri(BSTR* uri) override { return CoreGetUri(uri); }
  HRESULT STDMETHODCALLTYPE GetStream(IPrintReadStream** pp) override { return CoreGetStream(pp); }
  HRESULT STDMETHODCALLTYPE GetPartCompression(EXpsCompressionOptions* p) override { return CoreGetCompression(p); }
  HRESULT STDMETHODCALLTYPE SetPartCompression(EXpsCompressionOptions c) override { return CoreSetCompression(c); }
};

class TicketPart final : public ComObject<IPartPrintTicket>, public PartCore {
 public:
  using PartCore::PartCore;
  HRESULT STDMETHODCALLTYPE GetUri(BSTR* uri) override { return CoreGetUri(uri); }
  HRESULT STDMETHODCALLTYPE GetStream(IPrintReadStream** pp) override { return CoreGetStream(pp); }
  HRESULT STDMETHODCALLTYPE GetPartCompression(EXpsCompressionOptions* p) override { return CoreGetCompression(p); }
  HRESULT STDMETHODCALLTYPE SetPartCompression(EXpsCompressionOptions c) override { return CoreSetCompression(c); }
};

class XpsDocumentPart final : public ComObject<IXpsDocument> {
 public:
  HRESULT STDMETHODCALLTYPE GetThumbnail(IPartThumbnail** pp) override;
  HRESULT STDMETHODCALLTYPE SetThumbnail(IPartThumbnail*) override { return E_NOTIMPL; }
};

class SequencePart final : public ComObject<IFixedDocumentSequence>, public RelatedPart {
 public:
  using RelatedPart::RelatedPart;
  HRESULT STDMETHODCALLTYPE GetUri(BSTR* uri) override { return CoreGetUri(uri); }
  HRESULT STDMETHODCALLTYPE GetPrintTicket(IPartPrintTicket** pp) override { return TicketGet(pp); }
  HRESULT STDMETHODCALLTYPE SetPrintTicket(IPartPrintTicket* p) override { return TicketSet(p); }
};

class DocumentPart final : public ComObject<IFixedDocument>, public RelatedPart {
 public:
  using RelatedPart::RelatedPart;
  HRESULT STDMETHODCALLTYPE GetUri(BSTR* uri) override { return CoreGetUri(uri); }
  HRESULT STDMETHODCALLTYPE GetPrintTicket(IPartPrintTicket** pp) override { return TicketGet(pp); }
  HRESULT STDMETHODCALLTYPE SetPrintTicket(IPartPrintTicket* p) override { return TicketSet(p); }
};

class PagePart final : public ComObject<IFixedPage>, public RelatedPart {
 public:
  using RelatedPart::RelatedPart;
  void AddResource(ComPtr<IPartBase> resource);
  /// The input's record of the page (PageContent attributes), when it came from the package.
  void SetInfo(const xps::PageInfo* info) { m_info = info; }
  const xps::PageInfo* Info() const { return m_info; }
  std::vector<ComPtr<IPartBase>> Resources() const;

  HRESULT STDMETHODCALLTYPE GetUri(BSTR* uri) override { return CoreGetUri(uri); }
  HRESULT STDMETHODCALLTYPE GetStream(IPrintReadStream** pp) override { return CoreGetStream(pp); }
  HRESULT STDMETHODCALLTYPE GetPartCompression(EXpsCompressionOptions* p) override { return CoreGetCompression(p); }
  HRESULT STDMETHODCALLTYPE SetPartCompression(EXpsCompressionOptions c) override { return CoreSetCompression(c); }
  HRESULT STDMETHODCALLTYPE GetPrintTicket(IPartPrintTicket** pp) override { return TicketGet(pp); }
  /// A new ticket part named relative to nothing gets its name resolved against this page.
  HRESULT STDMETHODCALLTYPE SetPrintTicket(IPartPrintTicket* p) override;
  HRESULT STDMETHODCALLTYPE GetPagePart(const wchar_t* uri, IUnknown** ppUnk) override;
  /// The new markup replaces the page's once the stream is closed.
  HRESULT STDMETHODCALLTYPE GetWriteStream(IPrintWriteStream** pp) override;
  HRESULT STDMETHODCALLTYPE SetPagePart(IUnknown* pUnk) override;
  /// Removes a resource or the page's print ticket by URI (relative to the page or absolute).
  HRESULT STDMETHODCALLTYPE DeleteResource(const wchar_t* uri) override;
  /// The page's resources as they stand when it is asked for.
  HRESULT STDMETHODCALLTYPE GetXpsPartIterator(IXpsPartIterator** pp) override;

 private:
  std::optional<std::string> Resolve(const wchar_t* uri) const;
  std::vector<ComPtr<IPartBase>> m_resources;
  const xps::PageInfo* m_info = nullptr;
};

/// Parts in a fixed order with their URIs; what was handed over stays even if the page changes.
class PartIterator final : public ComObject<IXpsPartIterator> {
 public:
  explicit PartIterator(std::vector<ComPtr<IPartBase>> parts) : m_parts(std::move(parts)) {}
  void STDMETHODCALLTYPE Reset() override { m_next = 0; }
  /// HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS) once IsDone.
  HRESULT STDMETHODCALLTYPE Current(BSTR* pUri, IUnknown** ppXpsPart) override;
  BOOL STDMETHODCALLTYPE IsDone() override { return m_next >= m_parts.size() ? TRUE : FALSE; }
  void STDMETHODCALLTYPE Next() override {
    if (m_next < m_parts.size()) ++m_next;
  }

 private:
  std::vector<ComPtr<IPartBase>> m_parts;
  size_t m_next = 0;
};

/// A part's URI as UTF-8 through IPartBase::GetUri (any object, host-made or not).
std::string UriOf(IPartBase* part);

class LastPart;

/// The pipeline's first provider: the parts of the input package in job order: the XPS
/// document, the other parts (document structure, thumbnails, ...), the sequence, then each
/// document followed by its pages (with their tickets and resources attached).
class PackageProvider final : public ComObject<IXpsDocumentProvider> {
 public:
  PackageProvider(std::shared_ptr<const xps::PackageReader> reader, std::shared_ptr<LastPart> last);
  HRESULT STDMETHODCALLTYPE GetXpsPart(IUnknown** ppIXpsPart) override;

  size_t PartsDelivered() const { return m_delivered; }

 private:
  ComPtr<IUnknown> Next();
  ComPtr<IPartPrintTicket> TicketOf(const std::optional<std::string>& name);
  ComPtr<IPartBase> Resource(const std::string& name);
  const xps::PartInfo* RelsOf(const std::string& part) const;

  std::shared_ptr<const xps::PackageReader> m_reader;
  std::shared_ptr<LastPart> m_last;
  size_t m_stage = 0;
  size_t m_other = 0;
  size_t m_document = 0;
  size_t m_page = 0;
  bool m_documentSent = false;
  size_t m_delivered = 0;
  std::mutex m_lock;
};

}  // namespace pipeline
