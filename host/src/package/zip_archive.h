#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <zip.h>

namespace xps {

/// One entry of a zip archive's central directory.
struct ZipEntry {
    std::uint64_t index = 0;
    std::string name;  ///< item name as stored
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
    std::uint32_t crc = 0;
    std::uint16_t method = 0;
    bool encrypted = false;
};

/// Owner of a zip_t: discarded (no changes written) unless close() succeeds.
class ZipArchive {
public:
    /// Opens an existing archive read-only; PackageError (NotZip, CorruptZip, Io) on failure.
    static ZipArchive open_read(const std::filesystem::path& path);
    /// Creates (truncates) an archive for writing; written only by close().
    static ZipArchive create(const std::filesystem::path& path);
    /// As create, but close() writes the file in place (no temporary of libzip's own) through
    /// a buffer of buffer_size bytes: libzip completes every entry's local header after its
    /// data, which through stdio costs a seek and a write per entry.
    static ZipArchive create_buffered(const std::filesystem::path& path, std::size_t buffer_size = 1u << 20);

    ZipArchive(ZipArchive&& other) noexcept : zip_(other.zip_), path_(std::move(other.path_)) { other.zip_ = nullptr; }
    ZipArchive& operator=(ZipArchive&& other) noexcept;
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    ~ZipArchive();

    zip_t* get() const noexcept { return zip_; }
    const std::filesystem::path& path() const noexcept { return path_; }

    std::vector<ZipEntry> entries() const;
    /// Writes the archive and releases it; PackageError on failure (the archive is then discarded).
    void close();
    /// The archive's last error text.
    std::string error_text() const;

private:
    ZipArchive(zip_t* zip, std::filesystem::path path) : zip_(zip), path_(std::move(path)) {}
    zip_t* zip_;
    std::filesystem::path path_;
};

/// Owner of a zip_file_t (an open entry being decompressed).
class ZipFile {
public:
    ZipFile() = default;
    ZipFile(zip_t* zip, std::uint64_t index, const std::string& part);
    ZipFile(ZipFile&& other) noexcept : file_(other.file_) { other.file_ = nullptr; }
    ZipFile& operator=(ZipFile&& other) noexcept;
    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;
    ~ZipFile();

    explicit operator bool() const noexcept { return file_ != nullptr; }
    /// Reads up to n bytes; 0 at the end; PackageError (CorruptZip) on a CRC or data error.
    std::size_t read(void* buffer, std::size_t n, const std::string& part);
    void reset() noexcept;

private:
    zip_file_t* file_ = nullptr;
};

/// Deflates parts held in memory for an archive being written: each when libzip copies it into
/// the archive, through one zlib stream reset between parts, so that a part costs no stream of
/// its own (libzip sets up and clears one per entry it compresses, which outweighs deflating a
/// ticket or a small page). The archive takes the data as already compressed. A small part
/// with the same bytes as one of the last few (the same print ticket on every page, say) is
/// given their deflated form again instead of being deflated anew.
class MemoryDeflater {
public:
    /// The largest part it takes: zlib counts a single call's bytes in 32 bits.
    static constexpr std::size_t kMaxSize = std::size_t{1} << 30;
    /// level: zlib's 1 (fastest) to 9 (smallest).
    explicit MemoryDeflater(int level);
    MemoryDeflater(const MemoryDeflater&) = delete;
    MemoryDeflater& operator=(const MemoryDeflater&) = delete;
    ~MemoryDeflater();

    /// A source of size bytes at data, deflated when read; data must stay alive and this
    /// deflater must outlive the source (until the archive is closed or discarded). Null with
    /// the archive's error set on failure.
    zip_source_t* source(zip_t* zip, const void* data, std::size_t size);

private:
    struct Entry;
    friend struct Entry;
    /// Deflates into out; false on a zlib failure.
    bool deflate(const void* data, std::size_t size, std::string& out);
    /// The deflated form of a remembered part of exactly these bytes, or null.
    const std::string* deflated_before(const char* data, std::size_t size, std::uint32_t crc) const;
    void remember(const char* data, std::size_t size, std::uint32_t crc, const std::string& deflated);
    struct Stream;
    struct Remembered {
        std::string bytes;
        std::uint32_t crc;
        std::string deflated;
    };
    static constexpr std::size_t kRememberedSize = 4096;  // parts up to this size are remembered
    static constexpr std::size_t kRemembered = 8;         // and this many of them
    std::unique_ptr<Stream> stream_;
    int level_;
    std::vector<std::string> spare_;  // output buffers of finished entries, kept for their capacity
    std::vector<Remembered> remembered_;
    std::size_t next_remembered_ = 0;
};

/// Owner of a zip_source_t until libzip takes it over (zip_file_add success).
struct ZipSourceDeleter {
    void operator()(zip_source_t* source) const noexcept { zip_source_free(source); }
};
using ZipSourcePtr = std::unique_ptr<zip_source_t, ZipSourceDeleter>;

}  // namespace xps
