#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "package/zip_reader.h"

namespace xps {

/// One zip entry's content as it is read: stored bytes as they are, deflated ones inflated by
/// ISA-L (several times faster than zlib). The size and the CRC the archive declares are
/// checked once the end is read. Reads are positioned: readers of one archive may run on
/// different threads.
class EntryReader {
public:
    EntryReader();
    /// Opens entry index of zip, which outlives the reader. PackageError (EncryptedEntry,
    /// CorruptZip) naming part when the entry is encrypted or of a method other than stored
    /// and deflated.
    EntryReader(const ZipReader& zip, std::uint64_t index, const std::string& part);
    EntryReader(EntryReader&&) noexcept;
    EntryReader& operator=(EntryReader&&) noexcept;
    ~EntryReader();

    explicit operator bool() const noexcept { return zip_ != nullptr; }
    /// Up to n bytes; 0 at the end. PackageError (CorruptZip) on a data error, a CRC that does not
    /// hold, or content longer or shorter than declared.
    std::size_t read(void* buffer, std::size_t n, const std::string& part);
    void reset() noexcept;

    /// ISA-L's state for one entry (defined with the implementation).
    struct Inflate;

private:
    std::size_t inflate(void* buffer, std::size_t n, const std::string& part);
    std::size_t copy(void* buffer, std::size_t n, const std::string& part);
    void check_end(const std::string& part);

    const ZipReader* zip_ = nullptr;
    std::unique_ptr<Inflate> state_;  // deflated entries only
    std::uint64_t at_ = 0;            // file offset of the next stored byte to read
    std::uint64_t stored_left_ = 0;   // stored bytes not read yet
    std::uint64_t size_ = 0;
    std::uint32_t crc_ = 0;
    std::uint32_t running_crc_ = 0;   // of a stored entry's bytes so far
    std::uint64_t produced_ = 0;
    bool checked_ = false;
};

}  // namespace xps
