#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace xps {

/// What the archive records of one entry; its sizes and CRC are known before its data.
struct ZipEntryHeader {
    std::string_view name;  ///< item name, stored as given (flagged UTF-8 when not ASCII)
    std::uint16_t method = 0;
    std::uint16_t flags = 0;  ///< general purpose bits besides the UTF-8 one (a deflate level's)
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
    std::uint16_t dos_time = 0, dos_date = 0;
};

/// Writes a zip archive front to back into a file descriptor: each entry's local header and
/// data as it comes, the central directory and the end records at finish(), with ZIP64 where a
/// size, an offset or the number of entries needs it. Of an entry written it keeps only its
/// central record. Nothing is read back, so the descriptor may be of any writable file.
class ZipWriter {
public:
    /// Writes from offset 0 of fd (truncated first, left open; the caller owns it). name is
    /// for messages. cancelled, when given, is asked before every write to the file; true
    /// fails that write (PackageError Io, "cancelled").
    ZipWriter(int fd, std::string name, std::function<bool()> cancelled = {}, std::size_t buffer_size = 1u << 20);
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    /// Every entry and the end records in ZIP64 form even where the sizes do not need it
    /// (for readers' tests).
    void force_zip64(bool on) { force_zip64_ = on; }

    /// Where the central records go once more than threshold bytes of them are held: spill
    /// takes them in order, replay hands them all back in order at finish(). Without it they
    /// stay in memory.
    using DirectorySink = std::function<void(const char*, std::size_t)>;
    void spill_directory(std::function<void(const char*, std::size_t)> spill, std::function<void(const DirectorySink&)> replay,
                         std::size_t threshold) {
        spill_ = std::move(spill);
        replay_ = std::move(replay);
        spill_threshold_ = threshold;
    }

    /// Starts an entry: its local header. Exactly header.compressed_size bytes follow through
    /// write(), then end_entry().
    void begin_entry(const ZipEntryHeader& header);
    void write(const void* data, std::size_t n);
    /// PackageError (Usage) when the data written is not the size declared.
    void end_entry();
    /// The central directory and the end records, and what is buffered to the file.
    void finish();

    std::uint64_t entries() const noexcept { return count_; }
    /// The date and time of the zip format for now, in local time.
    static std::pair<std::uint16_t, std::uint16_t> dos_now();

private:
    void put(const void* data, std::size_t n);
    void flush();
    [[noreturn]] void fail(const std::string& what) const;

    int fd_;
    std::string name_;
    std::function<bool()> cancelled_;
    std::vector<char> buffer_;
    std::size_t buffered_ = 0;
    std::uint64_t offset_ = 0;  // of the next byte put, in the file
    std::uint64_t written_ = 0;  // bytes in the file
    std::string directory_;     // central records of the entries written (after those spilled)
    std::uint64_t spilled_ = 0;  // bytes of central records handed to spill_
    std::function<void(const char*, std::size_t)> spill_;
    std::function<void(const DirectorySink&)> replay_;
    std::size_t spill_threshold_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t entry_left_ = 0;
    bool in_entry_ = false;
    bool force_zip64_ = false;
};

}  // namespace xps
