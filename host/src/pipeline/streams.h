#pragma once
/// Part content and the pipeline streams over it.
/// ByteSource: content that can be read from its start any number of times (a package part,
/// a spool file, bytes in memory). SourceReadStream: the IPrintReadStream over one.
/// SpoolFile/SpoolWriteStream: new content kept in memory while small and spooled to an
/// unlinked temporary file beyond that, so that a rewritten page of any size keeps memory flat
/// and leaves no file behind, and a small page or ticket costs no file at all.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "filterpipeline/filterpipeline.h"
#include "pipeline/com_object.h"
#include "pipeline/deflate_behind.h"

namespace pipeline {

/// A sequential reader; Read returns 0 at the end and raises JobError on a failure.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  virtual size_t Read(void* buffer, size_t size) = 0;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::unique_ptr<ByteReader> Open() const = 0;
  /// The size when it is known without reading.
  virtual std::optional<std::uint64_t> Size() const = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::shared_ptr<const std::string> bytes) : m_bytes(std::move(bytes)) {}
  std::unique_ptr<ByteReader> Open() const override;
  std::optional<std::uint64_t> Size() const override { return m_bytes->size(); }

 private:
  std::shared_ptr<const std::string> m_bytes;
};

/// Content written once from the start, then read any number of times: in memory up to
/// memoryLimit bytes, in an unlinked temporary file once it grows past that.
class SpoolFile final : public ByteSource {
 public:
  static constexpr size_t kMemoryLimit = 64 * 1024;
  explicit SpoolFile(size_t memoryLimit = kMemoryLimit) : m_memoryLimit(memoryLimit) {}
  ~SpoolFile() override;
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  /// Appends; false with errno set on a failure (a full disk). Raises JobError when the
  /// content outgrows memory and no temporary file can be made.
  bool Append(const void* data, size_t size);
  std::unique_ptr<ByteReader> Open() const override;
  std::optional<std::uint64_t> Size() const override;
  /// True once the content went to a temporary file.
  bool InFile() const;
  /// The content is complete: no more appends.
  void Finish();
  /// The content deflated into spool while it was written (a large part, while a spool for
  /// that is set); nullopt otherwise.
  std::optional<xps::PartSource> Deflated(const xps::PartSpool* spool) const;

  /// Once in the file, writes smaller than this are gathered into blocks of this size, so that a
  /// writer handing over a tag at a time does not cost a system call per tag.
  static constexpr size_t kFileBlock = 64 * 1024;

 private:
  friend class SpoolMemoryReader;
  void MoveToFile();
  /// Writes the gathered tail at the end of the file; false with errno set on a failure.
  bool FlushTail() const;
  size_t m_memoryLimit;
  int m_fd = -1;
  std::unique_ptr<DeflateBehind> m_behind;  // declared after the file it reads, so it stops first
  mutable std::mutex m_lock;
  std::string m_memory;
  mutable std::string m_tail;  // the last bytes appended, not yet in the file
  std::uint64_t m_size = 0;    // in memory, or in the file and the tail
};

/// IPrintReadStream over a ByteSource: reads sequentially, seeks forward by skipping and
/// backward by reopening; a seek from the end learns the size first.
class SourceReadStream final : public ComObject<IPrintReadStream> {
 public:
  explicit SourceReadStream(std::shared_ptr<const ByteSource> source) : m_source(std::move(source)) {}
  HRESULT STDMETHODCALLTYPE Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNewPosition) override;
  HRESULT STDMETHODCALLTYPE ReadBytes(void* pvBuffer, ULONG cbRequested, ULONG* pcbRead, BOOL* pbEndOfFile) override;

 private:
  HRESULT Skip(std::uint64_t count);
  HRESULT LearnSize(std::uint64_t* size);
  /// A reader from the start; a large source is read ahead on a thread of its own.
  std::unique_ptr<ByteReader> OpenReader() const;
  std::shared_ptr<const ByteSource> m_source;
  std::unique_ptr<ByteReader> m_reader;
  std::uint64_t m_position = 0;
  bool m_atEnd = false;
};

/// The ticket of "PerUserPrintTicket" and other small texts.
class MemoryReadStream final : public ComObject<IPrintReadStream> {
 public:
  explicit MemoryReadStream(std::shared_ptr<const std::string> bytes) : m_bytes(std::move(bytes)) {}
  HRESULT STDMETHODCALLTYPE Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNewPosition) override;
  HRESULT STDMETHODCALLTYPE ReadBytes(void* pvBuffer, ULONG cbRequested, ULONG* pcbRead, BOOL* pbEndOfFile) override;

 private:
  std::shared_ptr<const std::string> m_bytes;
  std::uint64_t m_position = 0;
};

/// IPrintWriteStream into a new SpoolFile. Close hands the finished content to onClosed,
/// once; writes after Close fail. A stream released without Close discards its content.
class SpoolWriteStream final : public ComObject<IPrintWriteStream> {
 public:
  using ClosedFn = std::function<void(std::shared_ptr<SpoolFile>)>;
  explicit SpoolWriteStream(ClosedFn onClosed);
  HRESULT STDMETHODCALLTYPE WriteBytes(const void* pvBuffer, ULONG cbBuffer, ULONG* pcbWritten) override;
  void STDMETHODCALLTYPE Close() override;

 private:
  std::mutex m_lock;
  std::shared_ptr<SpoolFile> m_file;
  ClosedFn m_onClosed;
  bool m_closed = false;
};

/// Once called, every read and write of the host's part streams fails with reason, so that a
/// cancelled job ends inside a filter's long rewrite of one page too, not only between parts.
void CancelStreams(HRESULT reason) noexcept;
/// Lets the streams work again (a new job).
void ResetStreamCancel() noexcept;

class JobError;
/// Turns a failure of a host call into an HRESULT at a COM boundary (call inside catch);
/// a JobError is kept so that the job's failure message can name what went wrong.
HRESULT HresultFromHostException() noexcept;
/// The first JobError a COM boundary of the host turned into an HRESULT since the last reset.
void RecordHostError(const JobError& error) noexcept;
bool FirstHostError(JobError* error);
void ResetHostErrors() noexcept;

}  // namespace pipeline
