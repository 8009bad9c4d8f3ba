#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace xps {

/// One entry of a zip archive's central directory, checked against its local header.
struct ZipEntry {
    std::uint64_t index = 0;
    std::string name;  ///< item name as stored
    std::uint64_t size = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t data_offset = 0;  ///< where its stored bytes begin in the file
    std::uint32_t crc = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;  ///< general purpose bits of the central record
    std::uint16_t dos_time = 0, dos_date = 0;
    bool encrypted = false;
};

/// A zip archive opened for reading: the central directory walked once into entries, every
/// entry's local header checked against its central record, and the entries' bytes read by
/// offset. Refuses (PackageError naming the entry and the rule) what readers could disagree
/// on: overlapping entries, records outside the file or its directory, local headers that
/// disagree, names that occur twice, archives on several disks. Reads are positioned, so one
/// reader serves any number of threads at once.
class ZipReader {
public:
    /// PackageError NotZip, CorruptZip or Io.
    static ZipReader open(const std::filesystem::path& path);

    ZipReader(ZipReader&& other) noexcept;
    ZipReader& operator=(ZipReader&& other) noexcept;
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;
    ~ZipReader();

    const std::filesystem::path& path() const noexcept { return path_; }
    const std::vector<ZipEntry>& entries() const noexcept { return entries_; }
    std::uint64_t file_size() const noexcept { return file_size_; }

    /// Lets the entries' names go (a caller that keeps its own); entries()[i].name is then empty.
    void release_names() noexcept {
        for (auto& e : entries_) std::string().swap(e.name);
    }

    /// Reads n bytes at offset; PackageError (CorruptZip, naming what) when the file ends
    /// first, (Io) when it cannot be read.
    void read_at(void* buffer, std::size_t n, std::uint64_t offset, const std::string& what) const;

private:
    ZipReader(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    void read_directory();

    int fd_ = -1;
    std::filesystem::path path_;
    std::uint64_t file_size_ = 0;
    std::vector<ZipEntry> entries_;
};

}  // namespace xps
