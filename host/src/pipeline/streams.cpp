#include "pipeline/streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "pipeline/job_error.h"
#include "pipeline/read_ahead.h"
#include "pipeline/spool_budget.h"

namespace pipeline {
namespace {

class MemoryReader final : public ByteReader {
 public:
  explicit MemoryReader(std::shared_ptr<const std::string> bytes) : m_bytes(std::move(bytes)) {}
  size_t Read(void* buffer, size_t size) override {
    size_t n = std::min(size, m_bytes->size() - m_position);
    std::memcpy(buffer, m_bytes->data() + m_position, n);
    m_position += n;
    return n;
  }

 private:
  std::shared_ptr<const std::string> m_bytes;
  size_t m_position = 0;
};

/// Reads exactly size bytes at offset; JobError on a failure.
void ReadAt(int fd, void* buffer, size_t size, std::uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw JobError("reading a spooled part", STG_E_READFAULT, std::strerror(n < 0 ? errno : EIO));
    done += static_cast<size_t>(n);
  }
}

class FileReader final : public ByteReader {
 public:
  FileReader(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
  size_t Read(void* buffer, size_t size) override {
    size_t want = static_cast<size_t>(std::min<std::uint64_t>(size, m_size - m_position));
    ReadAt(m_fd, buffer, want, m_position);
    m_position += want;
    return want;
  }

 private:
  int m_fd;
  std::uint64_t m_size;
  std::uint64_t m_position = 0;
};

HRESULT HresultFromErrno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return STG_E_MEDIUMFULL;
    case ENOMEM:
      return E_OUTOFMEMORY;
    default:
      return STG_E_WRITEFAULT;
  }
}

}  // namespace

namespace {
std::mutex g_errorLock;
std::optional<JobError> g_firstError;
std::atomic<HRESULT> g_streamCancel{S_OK};
}  // namespace

void CancelStreams(HRESULT reason) noexcept { g_streamCancel.store(FAILED(reason) ? reason : E_ABORT); }

void ResetStreamCancel() noexcept { g_streamCancel.store(S_OK); }

void RecordHostError(const JobError& error) noexcept {
  try {
    std::lock_guard lock(g_errorLock);
    if (!g_firstError) g_firstError = error;
  } catch (...) {
  }
}

bool FirstHostError(JobError* error) {
  std::lock_guard lock(g_errorLock);
  if (!g_firstError) return false;
  *error = *g_firstError;
  return true;
}

void ResetHostErrors() noexcept {
  std::lock_guard lock(g_errorLock);
  g_firstError.reset();
}

HRESULT HresultFromHostException() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const JobError& e) {
    RecordHostError(e);
    return FAILED(e.Hresult()) ? e.Hresult() : E_FAIL;
  } catch (...) {
    return E_FAIL;
  }
}

std::unique_ptr<ByteReader> MemorySource::Open() const { return std::make_unique<MemoryReader>(m_bytes); }

SpoolFile::~SpoolFile() {
  m_behind.reset();
  if (m_fd >= 0) close(m_fd);
}

void SpoolFile::MoveToFile() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
#ifdef O_TMPFILE
  m_fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  if (m_fd < 0) {
    std::string pattern = (dir / "xpsfilterpipe-spool-XXXXXX").string();
    m_fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd >= 0) unlink(pattern.c_str());
  }
  if (m_fd < 0)
    throw JobError("spooling a new part", HresultFromErrno(errno),
                   "cannot make a temporary file in " + dir.string() + ": " + std::strerror(errno));
  // A part too large for memory is deflated as it comes, beside the filter that writes it.
  if (auto spool = DeflateBehindSpool()) m_behind = std::make_unique<DeflateBehind>(m_fd, std::move(spool));
}

namespace {

bool WriteAt(int fd, const char* data, size_t size, std::uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool SpoolFile::Append(const void* data, size_t size) {
  std::lock_guard lock(m_lock);
  const char* bytes = static_cast<const char*>(data);
  if (m_fd < 0 && m_memory.size() + size <= m_memoryLimit) {
    m_memory.append(bytes, size);
    m_size += size;
    return true;
  }
  // Beyond memory the bytes go to disk, within the job's budget for its temporary files.
  if (!SpoolBudget::Charge(m_fd < 0 ? m_memory.size() + size : size)) {
    errno = EDQUOT;
    return false;
  }
  if (m_fd < 0) {
    MoveToFile();
    if (!WriteAt(m_fd, m_memory.data(), m_memory.size(), 0)) return false;
    std::string().swap(m_memory);
    m_tail.reserve(kFileBlock);
  }
  if (m_tail.size() + size > kFileBlock && !FlushTail()) return false;
  if (size >= kFileBlock) {
    if (!WriteAt(m_fd, bytes, size, m_size)) return false;
  } else {
    m_tail.append(bytes, size);
  }
  m_size += size;
  if (m_behind) m_behind->Advance(m_size - m_tail.size());
  return true;
}

bool SpoolFile::FlushTail() const {
  if (m_tail.empty()) return true;
  if (!WriteAt(m_fd, m_tail.data(), m_tail.size(), m_size - m_tail.size())) return false;
  m_tail.clear();
  if (m_behind) m_behind->Advance(m_size);
  return true;
}

void SpoolFile::Finish() {
  std::lock_guard lock(m_lock);
  if (m_fd < 0 || !m_behind) return;
  if (FlushTail())
    m_behind->Finish(m_size);
  else
    m_behind.reset();  // the error shows when the content is read
}

std::optional<xps::PartSource> SpoolFile::Deflated(const xps::PartSpool* spool) const {
  std::lock_guard lock(m_lock);
  return m_behind ? m_behind->Result(spool) : std::nullopt;
}

/// Reads the content a spool held in memory when opened; should the spool move to its file
/// meanwhile, the same bytes are read from there.
class SpoolMemoryReader final : public ByteReader {
 public:
  SpoolMemoryReader(const SpoolFile& spool, size_t size) : m_spool(spool), m_size(size) {}
  size_t Read(void* buffer, size_t size) override {
    std::lock_guard lock(m_spool.m_lock);
    size_t n = std::min(size, m_size - m_position);
    if (m_spool.m_fd >= 0)
      ReadAt(m_spool.m_fd, buffer, n, m_position);
    else
      std::memcpy(buffer, m_spool.m_memory.data() + m_position, n);
    m_position += n;
    return n;
  }

 private:
  const SpoolFile& m_spool;  // kept alive by whoever opened it (the stream holds its source)
  size_t m_size;
  size_t m_position = 0;
};

std::unique_ptr<ByteReader> SpoolFile::Open() const {
  std::lock_guard lock(m_lock);
  if (m_fd < 0) return std::make_unique<SpoolMemoryReader>(*this, m_memory.size());
  if (!FlushTail())
    throw JobError("spooling a new part", HresultFromErrno(errno), std::string("cannot write its temporary file: ") + std::strerror(errno));
  return std::make_unique<FileReader>(m_fd, m_size);
}

std::optional<std::uint64_t> SpoolFile::Size() const {
  std::lock_guard lock(m_lock);
  return m_size;
}

bool SpoolFile::InFile() const {
  std::lock_guard lock(m_lock);
  return m_fd >= 0;
}

std::unique_ptr<ByteReader> SourceReadStream::OpenReader() const {
  auto reader = m_source->Open();
  auto size = m_source->Size();
  if (size && *size >= ReadAhead::kWorthFrom) return std::make_unique<ReadAhead>(std::move(reader));
  return reader;
}

HRESULT SourceReadStream::Skip(std::uint64_t count) {
  char buffer[16384];
  while (count > 0) {
    size_t n = m_reader->Read(buffer, static_cast<size_t>(std::min<std::uint64_t>(count, sizeof buffer)));
    if (n == 0) {
      m_atEnd = true;
      return S_OK;  // past the end reads nothing, as a file would
    }
    m_position += n;
    count -= n;
  }
  return S_OK;
}

HRESULT SourceReadStream::LearnSize(std::uint64_t* size) {
  if (auto known = m_source->Size()) {
    *size = *known;
    return S_OK;
  }
  auto reader = m_source->Open();
  char buffer[16384];
  std::uint64_t total = 0;
  while (size_t n = reader->Read(buffer, sizeof buffer)) total += n;
  *size = total;
  return S_OK;
}

HRESULT SourceReadStream::Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNewPosition) {
  if (HRESULT cancel = g_streamCancel.load(); FAILED(cancel)) return cancel;
  try {
    LONGLONG base;
    switch (dwOrigin) {
      case 0:
        base = 0;
        break;
      case 1:
        base = static_cast<LONGLONG>(m_position);
        break;
      case 2: {
        std::uint64_t size = 0;
        HRESULT hr = LearnSize(&size);
        if (FAILED(hr)) return hr;
        base = static_cast<LONGLONG>(size);
        break;
      }
      default:
        return STG_E_INVALIDFUNCTION;
    }
    LONGLONG target = base + dlibMove;
    if (target < 0) return STG_E_SEEKERROR;
    auto wanted = static_cast<std::uint64_t>(target);
    if (!m_reader || wanted < m_position) {
      m_reader = OpenReader();
      m_position = 0;
      m_atEnd = false;
    }
    HRESULT hr = Skip(wanted - m_position);
    if (FAILED(hr)) return hr;
    m_position = wanted;  // a seek past the end stands there; reads then find the end
    if (plibNewPosition) *plibNewPosition = m_position;
    return S_OK;
  } catch (...) {
    return HresultFromHostException();
  }
}

HRESULT SourceReadStream::ReadBytes(void* pvBuffer, ULONG cbRequested, ULONG* pcbRead, BOOL* pbEndOfFile) {
  if (!pvBuffer || !pcbRead) return E_POINTER;
  *pcbRead = 0;
  if (pbEndOfFile) *pbEndOfFile = FALSE;
  if (HRESULT cancel = g_streamCancel.load(); FAILED(cancel)) return cancel;
  try {
    if (!m_reader) m_reader = OpenReader();
    size_t n = m_atEnd ? 0 : m_reader->Read(pvBuffer, cbRequested);
    if (n == 0 && cbRequested > 0) m_atEnd = true;
    m_position += n;
    *pcbRead = static_cast<ULONG>(n);
    if (pbEndOfFile) *pbEndOfFile = m_atEnd ? TRUE : FALSE;
    return S_OK;
  } catch (...) {
    return HresultFromHostException();
  }
}

HRESULT MemoryReadStream::Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNewPosition) {
  LONGLONG base;
  switch (dwOrigin) {
    case 0:
      base = 0;
      break;
    case 1:
      base = static_cast<LONGLONG>(m_position);
      break;
    case 2:
      base = static_cast<LONGLONG>(m_bytes->size());
      break;
    default:
      return STG_E_INVALIDFUNCTION;
  }
  LONGLONG target = base + dlibMove;
  if (target < 0) return STG_E_SEEKERROR;
  m_position = static_cast<std::uint64_t>(target);
  if (plibNewPosition) *plibNewPosition = m_position;
  return S_OK;
}

HRESULT MemoryReadStream::ReadBytes(void* pvBuffer, ULONG cbRequested, ULONG* pcbRead, BOOL* pbEndOfFile) {
  if (!pvBuffer || !pcbRead) return E_POINTER;
  std::uint64_t left = m_position < m_bytes->size() ? m_bytes->size() - m_position : 0;
  auto n = static_cast<ULONG>(std::min<std::uint64_t>(left, cbRequested));
  if (n) std::memcpy(pvBuffer, m_bytes->data() + m_position, n);
  m_position += n;
  *pcbRead = n;
  if (pbEndOfFile) *pbEndOfFile = (m_position >= m_bytes->size() && n < cbRequested) ? TRUE : FALSE;
  return S_OK;
}

SpoolWriteStream::SpoolWriteStream(ClosedFn onClosed)
    : m_file(std::make_shared<SpoolFile>()), m_onClosed(std::move(onClosed)) {}

HRESULT SpoolWriteStream::WriteBytes(const void* pvBuffer, ULONG cbBuffer, ULONG* pcbWritten) {
  if (!pcbWritten || (!pvBuffer && cbBuffer)) return E_POINTER;
  *pcbWritten = 0;
  if (HRESULT cancel = g_streamCancel.load(); FAILED(cancel)) return cancel;
  std::lock_guard lock(m_lock);
  if (m_closed) return E_ACCESSDENIED;
  if (cbBuffer == 0) return S_OK;
  try {
    if (!m_file->Append(pvBuffer, cbBuffer)) return HresultFromErrno(errno);
  } catch (...) {
    return HresultFromHostException();
  }
  *pcbWritten = cbBuffer;
  return S_OK;
}

void SpoolWriteStream::Close() {
  ClosedFn onClosed;
  std::shared_ptr<SpoolFile> file;
  {
    std::lock_guard lock(m_lock);
    if (m_closed) return;
    m_closed = true;
    onClosed = std::move(m_onClosed);
    file = m_file;
  }
  file->Finish();
  if (onClosed) onClosed(std::move(file));
}

}  // namespace pipeline
