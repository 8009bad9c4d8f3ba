#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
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
    /// As create_buffered, into an open file (truncated first, left open): name is for
    /// messages. cancelled, when given, is asked before every write; true fails the close.
    static ZipArchive create_buffered(int fd, const std::filesystem::path& name, std::function<bool()> cancelled = {},
                                      std::size_t buffer_size = 1u << 20);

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

    /// Takes over an open zip_t.
    static ZipArchive adopt(zip_t* zip, std::filesystem::path path) { return ZipArchive(zip, std::move(path)); }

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

/// Owner of a zip_source_t until libzip takes it over (zip_file_add success).
struct ZipSourceDeleter {
    void operator()(zip_source_t* source) const noexcept { zip_source_free(source); }
};
using ZipSourcePtr = std::unique_ptr<zip_source_t, ZipSourceDeleter>;

}  // namespace xps
