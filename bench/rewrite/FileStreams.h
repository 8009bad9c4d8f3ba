/*
 * Implements the pipeline's read and write stream interfaces over POSIX file descriptors. A shared
 * base opens the file, counts references and closes the descriptor on destruction; the two streams
 * add the transfer. Opening can't report failure itself, so callers check IsOpen first. Written
 * data may wait in memory until Close, which must therefore come before the last Release.
 */
#pragma once
// Pipeline streams over files, as a spooler would hand a filter the parts of a job on disk.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "filterpipeline/filterpipeline.h"

namespace rewrite_bench {

template <class I>
class FileStreamBase : public I {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, FDF_IID_OF(I))) {
      *ppv = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied because the member is gone after delete this.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  bool IsOpen() const { return m_fd >= 0; }

 protected:
  FileStreamBase(const std::string& path, int flags) : m_fd(::open(path.c_str(), flags, 0644)) {}
  virtual ~FileStreamBase() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int m_fd;

 private:
  // Starts at 1: the creator holds the first reference and must release it.
  std::atomic<ULONG> m_refs{1};
};

class FileReadStream : public FileStreamBase<IPrintReadStream> {
 public:
  explicit FileReadStream(const std::string& path) : FileStreamBase(path, O_RDONLY) {}

  HRESULT STDMETHODCALLTYPE Seek(LONGLONG move, DWORD origin, ULONGLONG* pNewPosition) override {
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    const off_t position = ::lseek(m_fd, static_cast<off_t>(move), whence);
    if (position < 0) return STG_E_SEEKERROR;
    if (pNewPosition) *pNewPosition = static_cast<ULONGLONG>(position);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReadBytes(void* pBuffer, ULONG requested, ULONG* pRead, BOOL* pEnd) override {
    ssize_t got;
    do {
      got = ::read(m_fd, pBuffer, requested);
    } while (got < 0 && errno == EINTR);
    // The end is reported only by a read that gets nothing. With a 64-byte buffer, a file of 100
    // bytes gives 64, 36, then 0 with TRUE.
    if (got < 0) return STG_E_READFAULT;
    *pRead = static_cast<ULONG>(got);
    *pEnd = got == 0 ? TRUE : FALSE;
    return S_OK;
  }
};

// Gathers small writes into blocks, as the host's spool does: the page writer hands over one
// tag at a time, and a system call per tag would measure the kernel, not the rewrite.
class FileWriteStream : public FileStreamBase<IPrintWriteStream> {
 public:
  static constexpr std::size_t kBlock = 64 * 1024;
  explicit FileWriteStream(const std::string& path) : FileStreamBase(path, O_WRONLY | O_CREAT | O_TRUNC) {
    m_block.reserve(kBlock);
  }

  HRESULT STDMETHODCALLTYPE WriteBytes(const void* pBuffer, ULONG size, ULONG* pWritten) override {
    *pWritten = 0;
    ++m_writes;
    // Flushing first keeps the bytes in order: with 65000 held, 1000 more would pass 65536, so the
    // block goes out before they are stored. A write of kBlock or more then finds the block empty
    // and goes straight to the file.
    if (m_block.size() + size > kBlock && !FlushBlock()) return STG_E_WRITEFAULT;
    if (size >= kBlock) {
      if (!WriteAll(static_cast<const char*>(pBuffer), size)) return STG_E_WRITEFAULT;
    } else {
      m_block.append(static_cast<const char*>(pBuffer), size);
    }
    *pWritten = size;
    return S_OK;
  }
  void STDMETHODCALLTYPE Close() override {
    FlushBlock();
    if (m_fd >= 0) ::close(m_fd);
    // Keeps the destructor from closing the descriptor a second time.
    m_fd = -1;
  }
  unsigned long long WriteCount() const { return m_writes; }

 private:
  bool FlushBlock() {
    const bool written = WriteAll(m_block.data(), m_block.size());
    m_block.clear();
    return written;
  }
  bool WriteAll(const char* p, std::size_t size) {
    while (size > 0) {
      // write may take only part of the data, so the loop goes on from where it stopped.
      const ssize_t put = ::write(m_fd, p, size);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      p += put;
      size -= static_cast<std::size_t>(put);
    }
    return true;
  }
  std::string m_block;
  unsigned long long m_writes = 0;
};

}  // namespace rewrite_bench
