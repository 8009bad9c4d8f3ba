#pragma once
/// The consumer of the last filter: hands every part it is sent to the package writer, which
/// deflates new content into its spool at once. Nothing reaches the target until Commit(): a
/// failed or cancelled job leaves no output.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <cstdint>
#include <unordered_map>
#include <string>
#include <vector>

#include "filterpipeline/filterpipeline.h"
#include "package/package_reader.h"
#include "package/package_writer.h"
#include "pipeline/com_object.h"

namespace pipeline {

struct JobCounts {
  size_t documents = 0;
  size_t pages = 0;
  size_t pagesRewritten = 0;
  size_t partsCopied = 0;  ///< parts copied from the input without recompression
  size_t partsWritten = 0;
};

class PackageSink final : public ComObject<IXpsDocumentConsumer> {
 public:
  PackageSink(std::shared_ptr<const xps::PackageReader> reader, std::unique_ptr<xps::PackageWriter> writer);

  HRESULT STDMETHODCALLTYPE SendXpsUnknown(IUnknown* pUnknown) override;
  HRESULT STDMETHODCALLTYPE SendXpsDocument(IXpsDocument* pIXpsDocument) override;
  HRESULT STDMETHODCALLTYPE SendFixedDocumentSequence(IFixedDocumentSequence* pSequence) override;
  HRESULT STDMETHODCALLTYPE SendFixedDocument(IFixedDocument* pIFixedDocument) override;
  HRESULT STDMETHODCALLTYPE SendFixedPage(IFixedPage* pIFixedPage) override;
  HRESULT STDMETHODCALLTYPE CloseSender() override;
  HRESULT STDMETHODCALLTYPE GetNewEmptyPart(const wchar_t* uri, REFIID riidPartToCreate, void** ppNewObject,
                                            IPrintWriteStream** ppWriteStream) override;

  bool Closed() const;
  JobCounts Counts() const;
  /// Writes the package and renames it onto the target; raises JobError.
  void Commit();
  /// Drops the writer and its temporary file.
  void Discard();

 private:
  /// The document whose pages are being sent.
  struct CurrentDocument {
    std::string name;
    bool rawMarkup = false;  ///< its markup is the input's
    bool pageChanged = false;
  };

  /// The part's content for the writer, and its name. shared: a ticket, resource or other part,
  /// which several pages may hold: the same part object (or input part) is written once (its
  /// content is then PartSource::already_written, and *written, when given, true), and a new
  /// part under a name the package already holds gets a free name of the same form.
  xps::PartSource SourceOf(IPartBase* part, std::string* name, std::string* contentType,
                           std::vector<xps::Relationship>* relationships, bool shared = false, bool* written = nullptr);
  /// A name of the same form as name (its first number counted on) that the package does not hold.
  std::string FreeNameLike(const std::string& name) const;
  bool Holds(const std::string& name) const;
  std::optional<xps::NewPart> TicketEntry(IPartPrintTicket* ticket);
  void FlushDocument();
  void CheckOpen(const char* what) const;
  /// Counts a part once however many pages share it.
  void Count(const std::string& name, bool copied);

  mutable std::mutex m_lock;
  std::shared_ptr<const xps::PackageReader> m_reader;
  std::unique_ptr<xps::PackageWriter> m_writer;
  std::optional<CurrentDocument> m_document;
  bool m_haveSequence = false;
  bool m_closed = false;
  JobCounts m_counts;
  /// What each name of the output holds, by part key: for shared parts, the input part or the
  /// part object written (WrittenToken); 0 for others.
  std::unordered_map<std::string, std::uintptr_t> m_written;
  /// Filters' own part objects written as shared parts, kept so that none is taken for another
  /// made later at its address.
  std::vector<ComPtr<IPartBase>> m_foreign;
};

}  // namespace pipeline
