#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <zip.h>

#include "package/zip_archive.h"

namespace xps {

/// One zip entry's content as it is read: a deflated entry is inflated by ISA-L from its stored
/// bytes (several times faster than zlib), anything else through libzip. Either way the size
/// and the CRC the archive declares are checked once the end is read.
class EntryReader {
public:
    EntryReader();
    /// Opens entry index of zip; the caller holds the archive's lock for every call.
    /// PackageError (CorruptZip, EncryptedEntry) naming part when it cannot be opened.
    EntryReader(zip_t* zip, std::uint64_t index, const std::string& part);
    EntryReader(EntryReader&&) noexcept;
    EntryReader& operator=(EntryReader&&) noexcept;
    ~EntryReader();

    explicit operator bool() const noexcept { return raw_ || plain_; }
    /// Up to n bytes; 0 at the end. PackageError (CorruptZip) on a data error, a CRC that does not
    /// hold, or content longer or shorter than declared.
    std::size_t read(void* buffer, std::size_t n, const std::string& part);
    void reset() noexcept;

    /// ISA-L's state for one entry (defined with the implementation).
    struct Inflate;

private:
    std::size_t inflate(void* buffer, std::size_t n, const std::string& part);
    ZipFile plain_;  // stored and other entries: libzip reads them
    zip_file_t* raw_ = nullptr;  // deflated entries: the stored bytes
    std::unique_ptr<Inflate> state_;
    std::uint64_t size_ = 0;
    std::uint32_t crc_ = 0;
    std::uint64_t produced_ = 0;
    bool checked_ = false;
};

}  // namespace xps
