#pragma once

// Zip archives made byte by byte, with every field in reach: for the reader's table of
// well-formed and broken archives, beside what libzip (the reference) makes of them.

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

struct RawEntry {
    RawEntry(std::string n, std::string d, bool deflated = true, bool with_descriptor = false, bool signed_descriptor = true,
             bool zip64_fields = false, std::uint16_t more_flags = 0)
        : name(std::move(n)), data(std::move(d)), deflate(deflated), descriptor(with_descriptor),
          descriptor_signed(signed_descriptor), zip64(zip64_fields), flags(more_flags) {}
    std::string name;
    std::string data;
    bool deflate = true;
    bool descriptor = false;         ///< sizes and CRC after the data (flag bit 3)
    bool descriptor_signed = true;
    bool zip64 = false;              ///< ZIP64 extra fields in both headers (and a 64-bit descriptor)
    std::uint16_t flags = 0;         ///< further general purpose bits
    std::optional<std::uint64_t> central_offset;  ///< the central record points here instead
    bool central_only = false;       ///< no local header or data of its own
};

/// Where the records of a built archive are.
struct RawLayout {
    std::vector<std::size_t> local, central, data;
    std::size_t directory = 0, end = 0, zip64_end = 0, locator = 0;
};

inline void le(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline void set_le(std::string& bytes, std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::string raw_deflate(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::string build_zip(const std::vector<RawEntry>& entries, RawLayout* layout = nullptr, bool zip64_end = false,
                             const std::string& comment = "") {
    RawLayout l;
    std::string out, directory;
    for (const auto& e : entries) {
        const std::string stored = e.deflate ? raw_deflate(e.data) : e.data;
        const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
        const std::uint16_t method = e.deflate ? 8 : 0;
        const std::uint16_t flags = static_cast<std::uint16_t>(e.flags | (e.descriptor ? 8 : 0));
        const std::size_t local = e.central_only ? 0 : out.size();
        if (!e.central_only) {
            l.local.push_back(local);
            le(out, 0x04034b50, 4);
            le(out, e.zip64 ? 45 : 20, 2);
            le(out, flags, 2);
            le(out, method, 2);
            le(out, 0, 2);
            le(out, 33, 2);
            le(out, e.descriptor ? 0 : crc, 4);
            le(out, e.zip64 ? 0xFFFFFFFFu : e.descriptor ? 0 : stored.size(), 4);
            le(out, e.zip64 ? 0xFFFFFFFFu : e.descriptor ? 0 : e.data.size(), 4);
            le(out, e.name.size(), 2);
            le(out, e.zip64 ? 20 : 0, 2);
            out += e.name;
            if (e.zip64) {
                le(out, 1, 2);
                le(out, 16, 2);
                le(out, e.descriptor ? 0 : e.data.size(), 8);
                le(out, e.descriptor ? 0 : stored.size(), 8);
            }
            l.data.push_back(out.size());
            out += stored;
            if (e.descriptor) {
                if (e.descriptor_signed) le(out, 0x08074b50, 4);
                le(out, crc, 4);
                le(out, stored.size(), e.zip64 ? 8 : 4);
                le(out, e.data.size(), e.zip64 ? 8 : 4);
            }
        } else {
            l.local.push_back(0);
            l.data.push_back(0);
        }
        const std::uint64_t offset = e.central_offset.value_or(local);
        l.central.push_back(directory.size());
        le(directory, 0x02014b50, 4);
        le(directory, 0x031E, 2);
        le(directory, e.zip64 ? 45 : 20, 2);
        le(directory, flags, 2);
        le(directory, method, 2);
        le(directory, 0, 2);
        le(directory, 33, 2);
        le(directory, crc, 4);
        le(directory, e.zip64 ? 0xFFFFFFFFu : stored.size(), 4);
        le(directory, e.zip64 ? 0xFFFFFFFFu : e.data.size(), 4);
        le(directory, e.name.size(), 2);
        le(directory, e.zip64 ? 28 : 0, 2);
        le(directory, 0, 2);
        le(directory, 0, 2);
        le(directory, 0, 2);
        le(directory, 0, 4);
        le(directory, e.zip64 ? 0xFFFFFFFFu : offset, 4);
        directory += e.name;
        if (e.zip64) {
            le(directory, 1, 2);
            le(directory, 24, 2);
            le(directory, e.data.size(), 8);
            le(directory, stored.size(), 8);
            le(directory, offset, 8);
        }
    }
    l.directory = out.size();
    for (auto& c : l.central) c += l.directory;
    out += directory;
    if (zip64_end) {
        l.zip64_end = out.size();
        le(out, 0x06064b50, 4);
        le(out, 44, 8);
        le(out, 0x031E, 2);
        le(out, 45, 2);
        le(out, 0, 4);
        le(out, 0, 4);
        le(out, entries.size(), 8);
        le(out, entries.size(), 8);
        le(out, directory.size(), 8);
        le(out, l.directory, 8);
        l.locator = out.size();
        le(out, 0x07064b50, 4);
        le(out, 0, 4);
        le(out, l.zip64_end, 8);
        le(out, 1, 4);
    }
    l.end = out.size();
    le(out, 0x06054b50, 4);
    le(out, 0, 2);
    le(out, 0, 2);
    le(out, zip64_end ? 0xFFFF : entries.size(), 2);
    le(out, zip64_end ? 0xFFFF : entries.size(), 2);
    le(out, zip64_end ? 0xFFFFFFFFu : directory.size(), 4);
    le(out, zip64_end ? 0xFFFFFFFFu : l.directory, 4);
    le(out, comment.size(), 2);
    out += comment;
    if (layout) *layout = l;
    return out;
}

}  // namespace fixture
