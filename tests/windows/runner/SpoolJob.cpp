#include "SpoolJob.h"

#include <cwctype>
#include <stdexcept>

#include "../common/SpoolFormat.h"
#include "oleaut/scoped_bstr.h"

namespace {

constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

HRESULT BstrOut(const std::wstring& text, BSTR* out) {
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Part names compare without regard to ASCII case, as package part names do.
bool SameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

class PartIterator final : public RunnerObject<IXpsPartIterator> {
 public:
  explicit PartIterator(std::vector<SpoolPart*> parts) : m_parts(std::move(parts)) {}
  void STDMETHODCALLTYPE Reset() override { m_next = 0; }
  HRESULT STDMETHODCALLTYPE Current(BSTR* pUri, IUnknown** ppXpsPart) override {
    if (!pUri || !ppXpsPart) return E_POINTER;
    *pUri = nullptr;
    *ppXpsPart = nullptr;
    if (m_next >= m_parts.size()) return HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);
    HRESULT hr = m_parts[m_next]->GetUri(pUri);
    if (FAILED(hr)) return hr;
    return m_parts[m_next]->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppXpsPart));
  }
  BOOL STDMETHODCALLTYPE IsDone() override { return m_next >= m_parts.size(); }
  void STDMETHODCALLTYPE Next() override {
    if (m_next < m_parts.size()) ++m_next;
  }

 private:
  std::vector<SpoolPart*> m_parts;
  size_t m_next = 0;
};

}  // namespace

// --- Streams ------------------------------------------------------------------------------

ComPtr<IPrintReadStream> FileReadStream::Open(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ComPtr<IPrintReadStream> stream;
  if (file != INVALID_HANDLE_VALUE) stream.Attach(new FileReadStream(file));
  return stream;
}

HRESULT FileReadStream::Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNewPosition) {
  if (dwOrigin > 2) return STG_E_INVALIDFUNCTION;
  LARGE_INTEGER move;
  move.QuadPart = dlibMove;
  LARGE_INTEGER position;
  if (!SetFilePointerEx(m_file, move, &position, dwOrigin)) return STG_E_SEEKERROR;
  if (plibNewPosition) *plibNewPosition = static_cast<ULONGLONG>(position.QuadPart);
  return S_OK;
}

HRESULT FileReadStream::ReadBytes(void* pvBuffer, ULONG cbRequested, ULONG* pcbRead, BOOL* pbEndOfFile) {
  if (!pvBuffer || !pcbRead || !pbEndOfFile) return E_POINTER;
  DWORD read = 0;
  if (!ReadFile(m_file, pvBuffer, cbRequested, &read, nullptr)) return STG_E_READFAULT;
  *pcbRead = read;
  *pbEndOfFile = read < cbRequested;
  return S_OK;
}

ComPtr<IPrintWriteStream> FileWriteStream::Create(const std::wstring& path, std::function<void()> onClose) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ComPtr<IPrintWriteStream> stream;
  if (file != INVALID_HANDLE_VALUE) stream.Attach(new FileWriteStream(file, std::move(onClose)));
  return stream;
}

FileWriteStream::~FileWriteStream() {
  if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
}

HRESULT FileWriteStream::WriteBytes(const void* pvBuffer, ULONG cbBuffer, ULONG* pcbWritten) {
  if (!pvBuffer || !pcbWritten) return E_POINTER;
  *pcbWritten = 0;
  if (m_file == INVALID_HANDLE_VALUE) return E_UNEXPECTED;
  DWORD written = 0;
  if (!WriteFile(m_file, pvBuffer, cbBuffer, &written, nullptr)) return STG_E_WRITEFAULT;
  *pcbWritten = written;
  return S_OK;
}

void FileWriteStream::Close() {
  if (m_file == INVALID_HANDLE_VALUE) return;
  CloseHandle(m_file);
  m_file = INVALID_HANDLE_VALUE;
  if (m_onClose) m_onClose();
}

// --- Parts --------------------------------------------------------------------------------

namespace {
constexpr const char* kKindNames[] = {"xpsdocument", "sequence", "document", "page", "ticket", "resource", "other"};
}

const char* PartKindName(PartKind kind) { return kKindNames[static_cast<int>(kind)]; }

bool PartKindFromName(const std::string& name, PartKind* kind) {
  for (int i = 0; i < 7; ++i) {
    if (name == kKindNames[i]) {
      *kind = static_cast<PartKind>(i);
      return true;
    }
  }
  return false;
}

void* SpoolPart::Find(REFIID riid) {
  switch (m_kind) {
    case PartKind::XpsDocument:
      if (IsEqualIID(riid, IID_IXpsDocument)) return static_cast<IXpsDocument*>(this);
      break;
    case PartKind::Sequence:
      if (IsEqualIID(riid, IID_IFixedDocumentSequence)) return static_cast<IFixedDocumentSequence*>(this);
      break;
    case PartKind::Document:
      if (IsEqualIID(riid, IID_IFixedDocument)) return static_cast<IFixedDocument*>(this);
      break;
    case PartKind::Page:
      if (IsEqualIID(riid, IID_IFixedPage)) return static_cast<IFixedPage*>(this);
      if (IsEqualIID(riid, IID_IPartBase)) return static_cast<IPartBase*>(static_cast<IFixedPage*>(this));
      break;
    case PartKind::Ticket:
      if (IsEqualIID(riid, IID_IPartPrintTicket)) return static_cast<IPartPrintTicket*>(this);
      [[fallthrough]];
    case PartKind::Resource:
    case PartKind::Other:
      if (IsEqualIID(riid, IID_IPartBase)) return static_cast<IPartBase*>(static_cast<IPartPrintTicket*>(this));
      break;
  }
  return nullptr;
}

HRESULT SpoolPart::GetUri(BSTR* uri) {
  if (!uri) return E_POINTER;
  return BstrOut(m_uri, uri);
}

HRESULT SpoolPart::GetStream(IPrintReadStream** ppStream) {
  if (!ppStream) return E_POINTER;
  *ppStream = nullptr;
  if (m_file.empty()) return E_NOTIMPL;
  ComPtr<IPrintReadStream> stream = FileReadStream::Open(m_job.PathOf(m_file));
  if (!stream) return STG_E_READFAULT;
  *ppStream = stream.Detach();
  return S_OK;
}

HRESULT SpoolPart::GetPartCompression(EXpsCompressionOptions* pCompression) {
  if (!pCompression) return E_POINTER;
  *pCompression = m_compression;
  return S_OK;
}

HRESULT SpoolPart::SetPartCompression(EXpsCompressionOptions compression) {
  m_compression = compression;
  m_job.Record({"compression", std::to_string(m_index), std::to_string(static_cast<int>(compression))});
  return S_OK;
}

HRESULT SpoolPart::GetPrintTicket(IPartPrintTicket** ppPrintTicket) {
  if (!ppPrintTicket) return E_POINTER;
  *ppPrintTicket = nullptr;
  if (!m_ticket) return kNotFound;
  m_ticket->AddRef();
  *ppPrintTicket = static_cast<IPartPrintTicket*>(m_ticket);
  return S_OK;
}

HRESULT SpoolPart::SetPrintTicket(IPartPrintTicket* pPrintTicket) {
  SpoolPart* ticket = m_job.PartOf(pPrintTicket);
  if (pPrintTicket && !ticket) return E_INVALIDARG;  // only the job's own parts travel back
  m_ticket = ticket;
  m_job.Record({"setticket", std::to_string(m_index), ticket ? std::to_string(ticket->Index()) : std::string()});
  return S_OK;
}

std::wstring SpoolPart::Resolve(const wchar_t* uri) const {
  std::wstring reference = uri ? uri : L"";
  if (reference.empty() || reference[0] == L'/') return reference;
  std::wstring base = m_uri.substr(0, m_uri.rfind(L'/') + 1);
  std::vector<std::wstring> segments;
  for (std::wstring path = base + reference; !path.empty();) {
    const size_t slash = path.find(L'/');
    const std::wstring segment = path.substr(0, slash);
    path = slash == std::wstring::npos ? std::wstring() : path.substr(slash + 1);
    if (segment == L"..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != L".") {
      segments.push_back(segment);
    }
  }
  std::wstring resolved;
  for (const auto& segment : segments) resolved += L"/" + segment;
  return resolved;
}

HRESULT SpoolPart::GetPagePart(const wchar_t* uri, IUnknown** ppUnk) {
  if (!ppUnk) return E_POINTER;
  *ppUnk = nullptr;
  if (!uri || !*uri) return E_INVALIDARG;
  const std::wstring name = Resolve(uri);
  for (SpoolPart* resource : m_resources) {
    if (SameName(resource->Uri(), name)) return resource->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppUnk));
  }
  return kNotFound;
}

HRESULT SpoolPart::GetWriteStream(IPrintWriteStream** ppWriteStream) {
  if (!ppWriteStream) return E_POINTER;
  *ppWriteStream = nullptr;
  std::wstring name;
  const std::wstring path = m_job.NewFile(&name);
  ComPtr<SpoolPart> self(this);  // the page lives until its new markup is in
  ComPtr<IPrintWriteStream> stream = FileWriteStream::Create(path, [self, name] {
    self->SetFile(name);
    self->m_job.Record({"rewrite", std::to_string(self->Index()), spool::Utf8(name)});
  });
  if (!stream) return STG_E_WRITEFAULT;
  *ppWriteStream = stream.Detach();
  return S_OK;
}

HRESULT SpoolPart::SetPagePart(IUnknown* pUnk) {
  if (!pUnk) return E_POINTER;
  SpoolPart* part = m_job.PartOf(pUnk);
  if (!part) return E_INVALIDARG;
  bool known = false;
  for (SpoolPart* resource : m_resources) known = known || resource == part;
  if (!known) m_resources.push_back(part);
  m_job.Record({"setpagepart", std::to_string(m_index), std::to_string(part->Index())});
  return S_OK;
}

HRESULT SpoolPart::DeleteResource(const wchar_t* uri) {
  if (!uri || !*uri) return E_INVALIDARG;
  const std::wstring name = Resolve(uri);
  bool found = false;
  if (m_ticket && SameName(m_ticket->Uri(), name)) {
    m_ticket = nullptr;
    found = true;
  }
  for (auto it = m_resources.begin(); it != m_resources.end();) {
    if (SameName((*it)->Uri(), name)) {
      it = m_resources.erase(it);
      found = true;
    } else {
      ++it;
    }
  }
  if (!found) return kNotFound;
  m_job.Record({"deleteresource", std::to_string(m_index), spool::Utf8(uri)});
  return S_OK;
}

HRESULT SpoolPart::GetXpsPartIterator(IXpsPartIterator** pXpsPartIt) {
  if (!pXpsPartIt) return E_POINTER;
  *pXpsPartIt = new PartIterator(m_resources);
  return S_OK;
}

HRESULT SpoolPart::GetThumbnail(IPartThumbnail** ppThumbnail) {
  if (!ppThumbnail) return E_POINTER;
  *ppThumbnail = nullptr;
  return kNotFound;
}

HRESULT SpoolPart::SetThumbnail(IPartThumbnail*) { return E_NOTIMPL; }

// --- The job ------------------------------------------------------------------------------

SpoolJob::SpoolJob(std::wstring directory) : m_directory(std::move(directory)) {
  // The bridge writes the job's properties before it starts the runner and appends the parts
  // as the host hands them over; the file is read as it grows.
  const std::wstring jobPath = PathOf(spool::Wide(spool::kJobFile));
  m_jobFile = CreateFileW(jobPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                          nullptr);
  if (m_jobFile == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + spool::Utf8(jobPath));
  while (m_userTicket.empty() && !m_ended) {
    if (!ReadMore()) Sleep(1);
  }
  m_result = CreateFileW(PathOf(spool::Wide(spool::kResultFile)).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         CREATE_ALWAYS, 0, nullptr);
  if (m_result == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write result.txt");
}

bool SpoolJob::ReadMore() {
  char buffer[65536];
  DWORD read = 0;
  if (!ReadFile(m_jobFile, buffer, sizeof buffer, &read, nullptr) || read == 0) return false;
  m_pending.append(buffer, read);
  size_t start = 0;
  for (size_t end; (end = m_pending.find('\n', start)) != std::string::npos; start = end + 1)
    TakeRecord(std::string_view(m_pending).substr(start, end - start));
  m_pending.erase(0, start);  // a line not yet complete waits for the rest
  return true;
}

void SpoolJob::TakeRecord(std::string_view line) {
  const std::vector<std::string> f = spool::Fields(line);
  if (f.empty() || f[0].empty()) return;
  const std::string& kind = f[0];
  auto index = [&](size_t i) {
    const size_t n = std::stoul(f.at(i));
    if (n >= m_parts.size()) throw std::runtime_error("job.txt names part " + f.at(i) + " before it is listed");
    return m_parts[n].Get();
  };
  if (kind == "printer") {
    m_printer = spool::Wide(f.at(1));
  } else if (kind == "driver") {
    m_driver[spool::Wide(f.at(1))] = spool::Wide(f.at(2));
  } else if (kind == "userticket") {
    m_userTicket = spool::Wide(f.at(1));
  } else if (kind == "part") {
    PartKind partKind;
    if (std::stoul(f.at(1)) != m_parts.size() || !PartKindFromName(f.at(2), &partKind))
      throw std::runtime_error("job.txt has a part out of order or of no known kind");
    ComPtr<SpoolPart> part;
    part.Attach(new SpoolPart(*this, m_parts.size(), partKind, spool::Wide(f.at(3)), spool::Wide(f.at(4))));
    if (!f.at(5).empty()) part->SetTicket(index(5));
    m_parts.push_back(part);
  } else if (kind == "resource") {
    index(1)->AddResource(index(2));
  } else if (kind == "deliver") {
    m_delivered.push_back(index(1));
  } else if (kind == "end") {
    m_ended = true;
  } else {
    throw std::runtime_error("job.txt has an unknown record " + kind);
  }
}

SpoolPart* SpoolJob::NextDelivered(size_t i) {
  for (;;) {
    if (i < m_delivered.size()) return m_delivered[i];
    if (m_ended) return nullptr;
    if (!ReadMore()) {
      // A cancelled job gets no more parts, as from the pipeline once it is shut down.
      if (m_cancelled) return nullptr;
      Sleep(1);
    }
  }
}

SpoolJob::~SpoolJob() { Shutdown(); }

void SpoolJob::Shutdown() {
  std::lock_guard guard(m_lock);
  if (m_result != INVALID_HANDLE_VALUE) CloseHandle(m_result);
  m_result = INVALID_HANDLE_VALUE;
  if (m_jobFile != INVALID_HANDLE_VALUE) CloseHandle(m_jobFile);
  m_jobFile = INVALID_HANDLE_VALUE;
  m_delivered.clear();
  m_parts.clear();
}

SpoolPart* SpoolJob::PartOf(IUnknown* object) const {
  if (!object) return nullptr;
  ComPtr<IUnknown> identity;
  if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.Receive())))) return nullptr;
  for (const auto& part : m_parts)
    if (part->Identity() == identity.Get()) return part.Get();
  return nullptr;
}

std::wstring SpoolJob::NewFile(std::wstring* name) {
  std::lock_guard guard(m_lock);
  *name = L"new-" + std::to_wstring(m_files++) + L".bin";
  return PathOf(*name);
}

HRESULT SpoolJob::NewTicketPart(const wchar_t* uri, SpoolPart** ppPart, IPrintWriteStream** ppStream) {
  std::wstring name;
  const std::wstring path = NewFile(&name);
  ComPtr<SpoolPart> part;
  part.Attach(new SpoolPart(*this, m_parts.size(), PartKind::Ticket, uri, std::wstring()));
  const size_t index = part->Index();
  ComPtr<SpoolPart> keep = part;
  ComPtr<IPrintWriteStream> stream = FileWriteStream::Create(path, [this, keep, name, index] {
    keep->SetFile(name);
    Record({"closed", std::to_string(index)});
  });
  if (!stream) return STG_E_WRITEFAULT;
  m_parts.push_back(part);
  Record({"newpart", std::to_string(index), spool::Utf8(uri), spool::Utf8(name)});
  *ppPart = part.Detach();
  *ppStream = stream.Detach();
  return S_OK;
}

void SpoolJob::Record(const std::vector<std::string>& fields) {
  const std::string line = spool::Record(fields);
  std::lock_guard guard(m_lock);
  if (m_result == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(m_result, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}
