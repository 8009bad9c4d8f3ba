#pragma once
// The job as the runner plays it to the filter: the parts the host wrote into the spool, the
// streams over their files, and the log of everything the filter does to them (result.txt).
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "com/com_ptr.h"
#include "filterpipeline/filterpipeline.h"
#include "RunnerObject.h"

class SpoolJob;

/// A read stream over a file of the spool.
class FileReadStream final : public RunnerObject<IPrintReadStream> {
 public:
  /// Null when the file cannot be opened.
  static ComPtr<IPrintReadStream> Open(const std::wstring& path);
  HRESULT STDMETHODCALLTYPE Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNewPosition) override;
  HRESULT STDMETHODCALLTYPE ReadBytes(void* pvBuffer, ULONG cbRequested, ULONG* pcbRead, BOOL* pbEndOfFile) override;

 private:
  explicit FileReadStream(HANDLE file) : m_file(file) {}
  ~FileReadStream() override { CloseHandle(m_file); }
  HANDLE m_file;
};

/// A write stream into a new file of the spool; Close ends the content and tells onClose.
class FileWriteStream final : public RunnerObject<IPrintWriteStream> {
 public:
  static ComPtr<IPrintWriteStream> Create(const std::wstring& path, std::function<void()> onClose);
  HRESULT STDMETHODCALLTYPE WriteBytes(const void* pvBuffer, ULONG cbBuffer, ULONG* pcbWritten) override;
  void STDMETHODCALLTYPE Close() override;

 private:
  FileWriteStream(HANDLE file, std::function<void()> onClose) : m_file(file), m_onClose(std::move(onClose)) {}
  ~FileWriteStream() override;
  HANDLE m_file;
  std::function<void()> m_onClose;
};

enum class PartKind { XpsDocument, Sequence, Document, Page, Ticket, Resource, Other };
const char* PartKindName(PartKind kind);
bool PartKindFromName(const std::string& name, PartKind* kind);

/// Every part of the job: it answers the interfaces of its kind only.
class SpoolPart final
    : public RunnerObject<IXpsDocument, IFixedDocumentSequence, IFixedDocument, IFixedPage, IPartPrintTicket> {
 public:
  SpoolPart(SpoolJob& job, size_t index, PartKind kind, std::wstring uri, std::wstring file)
      : m_job(job), m_index(index), m_kind(kind), m_uri(std::move(uri)), m_file(std::move(file)) {}

  size_t Index() const { return m_index; }
  PartKind Kind() const { return m_kind; }
  const std::wstring& Uri() const { return m_uri; }
  void SetFile(std::wstring file) { m_file = std::move(file); }
  void SetTicket(SpoolPart* ticket) { m_ticket = ticket; }
  void AddResource(SpoolPart* resource) { m_resources.push_back(resource); }

  // IPartBase, and GetUri of the sequence and the document
  HRESULT STDMETHODCALLTYPE GetUri(BSTR* uri) override;
  HRESULT STDMETHODCALLTYPE GetStream(IPrintReadStream** ppStream) override;
  HRESULT STDMETHODCALLTYPE GetPartCompression(EXpsCompressionOptions* pCompression) override;
  HRESULT STDMETHODCALLTYPE SetPartCompression(EXpsCompressionOptions compression) override;
  // The ticket of a sequence, document or page
  HRESULT STDMETHODCALLTYPE GetPrintTicket(IPartPrintTicket** ppPrintTicket) override;
  HRESULT STDMETHODCALLTYPE SetPrintTicket(IPartPrintTicket* pPrintTicket) override;
  // IFixedPage
  HRESULT STDMETHODCALLTYPE GetPagePart(const wchar_t* uri, IUnknown** ppUnk) override;
  HRESULT STDMETHODCALLTYPE GetWriteStream(IPrintWriteStream** ppWriteStream) override;
  HRESULT STDMETHODCALLTYPE SetPagePart(IUnknown* pUnk) override;
  HRESULT STDMETHODCALLTYPE DeleteResource(const wchar_t* uri) override;
  HRESULT STDMETHODCALLTYPE GetXpsPartIterator(IXpsPartIterator** pXpsPartIt) override;
  // IXpsDocument
  HRESULT STDMETHODCALLTYPE GetThumbnail(IPartThumbnail** ppThumbnail) override;
  HRESULT STDMETHODCALLTYPE SetThumbnail(IPartThumbnail* pThumbnail) override;

 protected:
  void* Find(REFIID riid) override;

 private:
  /// A reference from this part resolved to a part name: absolute, or relative to this part.
  std::wstring Resolve(const wchar_t* uri) const;
  bool IsPage() const { return m_kind == PartKind::Page; }

  SpoolJob& m_job;
  size_t m_index;
  PartKind m_kind;
  std::wstring m_uri;
  std::wstring m_file;
  EXpsCompressionOptions m_compression = Compression_Normal;
  SpoolPart* m_ticket = nullptr;  // parts live as long as the job
  std::vector<SpoolPart*> m_resources;
};

/// The parts of the job and the record of what the filter does with them.
class SpoolJob {
 public:
  /// Reads job.txt of the spool directory (a Windows path) as far as the job's properties;
  /// throws std::runtime_error when it cannot.
  explicit SpoolJob(std::wstring directory);
  SpoolJob(const SpoolJob&) = delete;
  SpoolJob& operator=(const SpoolJob&) = delete;
  ~SpoolJob();

  const std::wstring& PrinterName() const { return m_printer; }
  const std::map<std::wstring, std::wstring>& DriverProperties() const { return m_driver; }
  std::wstring UserTicketFile() const { return m_directory + L"\\" + m_userTicket; }
  /// The i-th part the provider hands over, waiting for the bridge to write it; null at the end
  /// of the job, or once the job is cancelled and no more parts are written.
  SpoolPart* NextDelivered(size_t i);
  /// The job was cancelled: the filter's ShutdownOperation has been called.
  void MarkCancelled() { m_cancelled = true; }

  /// The part behind an interface pointer when it is one of the job's, else null.
  SpoolPart* PartOf(IUnknown* object) const;
  /// A new ticket part (GetNewEmptyPart) and the stream that fills it.
  HRESULT NewTicketPart(const wchar_t* uri, SpoolPart** ppPart, IPrintWriteStream** ppStream);
  /// A new file name in the spool for content the filter writes.
  std::wstring NewFile(std::wstring* name);
  std::wstring PathOf(const std::wstring& name) const { return m_directory + L"\\" + name; }

  /// Appends one record to result.txt, at once.
  void Record(const std::vector<std::string>& fields);
  void Shutdown();

 private:
  /// Reads what the bridge has appended to job.txt and takes its complete records; false when
  /// nothing new was there.
  bool ReadMore();
  void TakeRecord(std::string_view line);

  std::wstring m_directory;
  HANDLE m_jobFile = INVALID_HANDLE_VALUE;
  std::string m_pending;  // the start of a record not yet complete
  bool m_ended = false;
  std::atomic<bool> m_cancelled{false};
  std::wstring m_printer;
  std::wstring m_userTicket;
  std::map<std::wstring, std::wstring> m_driver;
  std::vector<ComPtr<SpoolPart>> m_parts;
  std::vector<SpoolPart*> m_delivered;
  size_t m_files = 0;
  std::mutex m_lock;
  HANDLE m_result = INVALID_HANDLE_VALUE;
};
