#include "package/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <optional>

#include "package/package_error.h"
#include "package/zip_format.h"

namespace xps {
namespace {

using namespace zipfmt;

// Bytes of the file through one buffer, for walks that mostly go forward: the directory, and
// the local headers in the order of their offsets.
class Window {
public:
    explicit Window(const ZipReader& reader) : reader_(reader) {}
    const unsigned char* at(std::uint64_t offset, std::size_t n, const std::string& what) {
        if (offset >= start_ && offset - start_ <= buffer_.size() && n <= buffer_.size() - (offset - start_))
            return buffer_.data() + (offset - start_);
        const std::uint64_t size = reader_.file_size();
        if (offset > size || n > size - offset)
            throw PackageError(PackageRule::CorruptZip, reader_.path().string(), what + " runs past the end of the file");
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(n, kSpan), size - offset));
        buffer_.resize(want);
        reader_.read_at(buffer_.data(), want, offset, what);
        start_ = offset;
        return buffer_.data();
    }

private:
    static constexpr std::size_t kSpan = 64 * 1024;
    const ZipReader& reader_;
    std::vector<unsigned char> buffer_;
    std::uint64_t start_ = 0;
};

std::string entry_named(const std::string& name) { return "zip entry \"" + name + "\""; }

// The ZIP64 extra field's values, in the order the format gives them, for those fields whose
// record holds the all-ones mark. Fails (returns the reason) on a malformed extra block.
struct Zip64Values {
    std::uint64_t* size = nullptr;
    std::uint64_t* compressed = nullptr;
    std::uint64_t* offset = nullptr;
    bool disk = false;
};

std::optional<std::string> read_extra(const unsigned char* extra, std::size_t length, const Zip64Values& wanted) {
    std::size_t at = 0;
    bool seen = false;
    while (length - at >= 4) {
        const std::uint16_t id = get16(extra + at), size = get16(extra + at + 2);
        if (size > length - at - 4) return "its extra field runs past its record";
        const unsigned char* data = extra + at + 4;
        if (id == kZip64ExtraId) {
            if (seen) return "it has two ZIP64 extra fields";
            seen = true;
            std::size_t used = 0;
            for (std::uint64_t* field : {wanted.size, wanted.compressed, wanted.offset}) {
                if (!field) continue;
                if (size - used < 8) return "its ZIP64 extra field is too short for the fields marked in its record";
                *field = get64(data + used);
                used += 8;
            }
            if (wanted.disk && size - used < 4) return "its ZIP64 extra field is too short for the fields marked in its record";
        }
        at += 4 + size;
    }
    for (; at < length; ++at)
        if (extra[at] != 0) return "its extra field ends in a broken block";
    return std::nullopt;
}

}  // namespace

ZipReader ZipReader::open(const std::filesystem::path& path) {
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) throw PackageError(PackageRule::Io, path.string(), std::string("cannot open (") + std::strerror(errno) + ")");
    ZipReader reader(fd, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw PackageError(PackageRule::Io, path.string(), std::string("cannot open (") + std::strerror(errno) + ")");
    if (!S_ISREG(st.st_mode)) throw PackageError(PackageRule::NotZip, path.string(), "not a zip archive (not a regular file)");
    reader.file_size_ = static_cast<std::uint64_t>(st.st_size);
    reader.read_directory();
    return reader;
}

ZipReader::ZipReader(ZipReader&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), file_size_(other.file_size_), entries_(std::move(other.entries_)) {
    other.fd_ = -1;
}

ZipReader& ZipReader::operator=(ZipReader&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
        path_ = std::move(other.path_);
        file_size_ = other.file_size_;
        entries_ = std::move(other.entries_);
    }
    return *this;
}

ZipReader::~ZipReader() {
    if (fd_ >= 0) ::close(fd_);
}

void ZipReader::read_at(void* buffer, std::size_t n, std::uint64_t offset, const std::string& what) const {
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw PackageError(PackageRule::Io, path_.string(), "cannot read " + what + " (" + std::strerror(errno) + ")");
        if (got == 0) throw PackageError(PackageRule::CorruptZip, path_.string(), what + " runs past the end of the file");
        done += static_cast<std::size_t>(got);
    }
}

void ZipReader::read_directory() {
    const std::string file = path_.string();
    auto corrupt = [&](const std::string& message) { return PackageError(PackageRule::CorruptZip, file, message); };

    // The end record: the last one whose comment reaches exactly to the end of the file. A
    // second such record (one hidden in the other's comment) would let readers disagree.
    const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(file_size_, kEndSize + kMaxComment));
    std::vector<unsigned char> tail(tail_size);
    if (tail_size > 0) read_at(tail.data(), tail_size, file_size_ - tail_size, "the end of the archive");
    // Another record that a reader searching from the front could take for the end (one of
    // one disk whose directory lies before it) is refused too: readers would disagree.
    std::optional<std::size_t> end_at, plausible;
    bool any_signature = false;
    for (std::size_t i = tail_size >= kEndSize ? tail_size - kEndSize + 1 : 0; i-- > 0;) {
        if (get32(&tail[i]) != kEndSignature) continue;
        any_signature = true;
        if (i + kEndSize + get16(&tail[i + 20]) != tail_size) {
            const std::uint64_t at = file_size_ - tail_size + i;
            const std::uint64_t directory_end = std::uint64_t{get32(&tail[i + 12])} + get32(&tail[i + 16]);
            if (get16(&tail[i + 4]) == 0 && get16(&tail[i + 6]) == 0 && get16(&tail[i + 8]) == get16(&tail[i + 10]) &&
                directory_end <= at)
                plausible = i;
            continue;
        }
        if (end_at) throw corrupt("the archive has two end of central directory records that both end the file");
        end_at = i;
    }
    if (end_at && plausible)
        throw corrupt("a second end of central directory record at offset " +
                      std::to_string(file_size_ - tail_size + *plausible) + " could be taken for the archive's end");
    if (!end_at) {
        unsigned char magic[4] = {};
        if (file_size_ >= 4) read_at(magic, 4, 0, "the start of the archive");
        if (any_signature) throw corrupt("the end of central directory record does not end the file (its comment length disagrees)");
        if (get32(magic) == kLocalSignature) throw corrupt("truncated zip archive (no central directory)");
        throw PackageError(PackageRule::NotZip, file, "not a zip archive (no end of central directory record)");
    }
    const std::uint64_t end_offset = file_size_ - tail_size + *end_at;
    const unsigned char* end = &tail[*end_at];
    std::uint64_t disk = get16(end + 4), directory_disk = get16(end + 6);
    std::uint64_t on_disk = get16(end + 8), count = get16(end + 10);
    std::uint64_t directory_size = get32(end + 12), directory_offset = get32(end + 16);
    std::uint64_t directory_limit = end_offset;  // what the directory must end at

    // ZIP64: a locator just before the end record points at the ZIP64 end record.
    unsigned char locator[kZip64LocatorSize];
    if (end_offset >= kZip64LocatorSize) {
        read_at(locator, sizeof locator, end_offset - kZip64LocatorSize, "the ZIP64 end locator");
        if (get32(locator) == kZip64LocatorSignature) {
            const std::uint64_t locator_offset = end_offset - kZip64LocatorSize;
            const std::uint64_t record = get64(locator + 8);
            if (get32(locator + 4) != 0 || get32(locator + 16) > 1)
                throw corrupt("archives on several disks are not supported (ZIP64 end locator)");
            if (record > locator_offset || locator_offset - record < kZip64EndSize)
                throw corrupt("the ZIP64 end record lies outside the file or overlaps its locator");
            unsigned char r[kZip64EndSize];
            read_at(r, sizeof r, record, "the ZIP64 end record");
            if (get32(r) != kZip64EndSignature) throw corrupt("the ZIP64 end locator does not point at a ZIP64 end record");
            if (get64(r + 4) != locator_offset - record - 12)
                throw corrupt("the ZIP64 end record's size disagrees with where its locator lies");
            auto agree = [&](std::uint64_t& field, std::uint64_t value, std::uint64_t mark, const char* what) {
                if (field != mark && field != value)
                    throw corrupt(std::string("the end record and the ZIP64 end record disagree on ") + what);
                field = value;
            };
            agree(disk, get32(r + 16), kMax16, "the disk number");
            agree(directory_disk, get32(r + 20), kMax16, "the directory's disk");
            agree(on_disk, get64(r + 24), kMax16, "the entries on this disk");
            agree(count, get64(r + 32), kMax16, "the number of entries");
            agree(directory_size, get64(r + 40), kMax32, "the directory's size");
            agree(directory_offset, get64(r + 48), kMax32, "the directory's offset");
            directory_limit = record;
        }
    }
    if (disk != 0 || directory_disk != 0 || on_disk != count) throw corrupt("archives on several disks are not supported");
    if (directory_offset > directory_limit || directory_size != directory_limit - directory_offset)
        throw corrupt("the central directory (" + std::to_string(directory_size) + " bytes at offset " +
                      std::to_string(directory_offset) + ") does not end where its end record begins");
    if (count > directory_size / kCentralSize)
        throw corrupt("the end record declares " + std::to_string(count) + " entries, more than the central directory holds");

    struct Extent {
        std::uint64_t begin, end;
        std::uint32_t index;
    };
    std::vector<Extent> extents;
    extents.reserve(static_cast<std::size_t>(count));
    entries_.reserve(static_cast<std::size_t>(count));
    Window directory(*this), locals(*this);
    const std::uint64_t directory_end = directory_offset + directory_size;
    std::uint64_t at = directory_offset;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::string what = "central directory record " + std::to_string(i);
        if (directory_end - at < kCentralSize) throw corrupt(what + " runs past the central directory");
        const unsigned char* h = directory.at(at, kCentralSize, what);
        if (get32(h) != kCentralSignature) throw corrupt(what + " has no central header signature");
        ZipEntry e;
        e.index = i;
        e.flags = get16(h + 8);
        e.method = get16(h + 10);
        e.dos_time = get16(h + 12);
        e.dos_date = get16(h + 14);
        e.crc = get32(h + 16);
        e.compressed_size = get32(h + 20);
        e.size = get32(h + 24);
        const std::size_t name_length = get16(h + 28), extra_length = get16(h + 30), comment_length = get16(h + 32);
        std::uint64_t entry_disk = get16(h + 34);
        std::uint64_t local = get32(h + 42);
        const std::size_t record = kCentralSize + name_length + extra_length + comment_length;
        if (directory_end - at < record) throw corrupt(what + " runs past the central directory");
        h = directory.at(at, record, what);
        e.name.assign(reinterpret_cast<const char*>(h + kCentralSize), name_length);
        // A NUL ends the name for readers that take it as a C string (libzip among them): the
        // entry would be two different names to two readers.
        if (e.name.find('\0') != std::string::npos) throw corrupt(what + ": its name holds a NUL byte");
        Zip64Values wanted;
        if (e.size == kMax32) wanted.size = &e.size;
        if (e.compressed_size == kMax32) wanted.compressed = &e.compressed_size;
        if (local == kMax32) wanted.offset = &local;
        wanted.disk = entry_disk == kMax16;
        if (auto why = read_extra(h + kCentralSize + name_length, extra_length, wanted))
            throw corrupt(entry_named(e.name) + ": " + *why);
        if (wanted.disk) entry_disk = 0;  // ZIP64 disk numbers other than 0 fail below in any case
        if (entry_disk != 0) throw corrupt(entry_named(e.name) + ": archives on several disks are not supported");
        e.encrypted = (e.flags & (kFlagEncrypted | kFlagStrongEncryption | kFlagMaskedHeader)) != 0;
        at += record;

        // The local header, checked against the central record.
        const std::string local_what = entry_named(e.name) + "'s local header";
        if (local > directory_offset || directory_offset - local < kLocalSize)
            throw corrupt(entry_named(e.name) + ": its local header lies outside the entries (offset " + std::to_string(local) + ")");
        const unsigned char* l = locals.at(local, kLocalSize, local_what);
        if (get32(l) != kLocalSignature) throw corrupt(entry_named(e.name) + ": no local header at offset " + std::to_string(local));
        const std::uint16_t local_flags = get16(l + 6), local_method = get16(l + 8);
        const std::uint32_t local_crc = get32(l + 14);
        std::uint64_t local_compressed = get32(l + 18), local_size = get32(l + 22);
        const std::size_t local_name = get16(l + 26), local_extra = get16(l + 28);
        if (directory_offset - local - kLocalSize < local_name + local_extra)
            throw corrupt(entry_named(e.name) + ": its local header runs into the central directory");
        l = locals.at(local, kLocalSize + local_name + local_extra, local_what);
        if (local_name != name_length || std::memcmp(l + kLocalSize, e.name.data(), name_length) != 0)
            throw corrupt(entry_named(e.name) + ": its local header names \"" +
                          std::string(reinterpret_cast<const char*>(l + kLocalSize), local_name) + "\"");
        if (local_method != e.method)
            throw corrupt(entry_named(e.name) + ": its local header and central record disagree on the compression method");
        const std::uint16_t must_agree = kFlagEncrypted | kFlagStrongEncryption | kFlagDescriptor | kFlagMaskedHeader;
        if ((local_flags & must_agree) != (e.flags & must_agree))
            throw corrupt(entry_named(e.name) + ": its local header and central record disagree on the flags");
        Zip64Values local_wanted;
        if (local_size == kMax32) local_wanted.size = &local_size;
        if (local_compressed == kMax32) local_wanted.compressed = &local_compressed;
        if (auto why = read_extra(l + kLocalSize + local_name, local_extra, local_wanted))
            throw corrupt(entry_named(e.name) + " (local header): " + *why);
        const bool descriptor = (e.flags & kFlagDescriptor) != 0;
        if (!descriptor) {
            if (local_crc != e.crc) throw corrupt(entry_named(e.name) + ": its local header and central record disagree on the CRC");
            if (local_size != e.size || local_compressed != e.compressed_size)
                throw corrupt(entry_named(e.name) + ": its local header and central record disagree on the sizes");
        } else {
            // Sizes come after the data; a local header may give them too, then they agree.
            auto fits = [](std::uint64_t local_value, std::uint64_t value) {
                return local_value == 0 || local_value == kMax32 || local_value == value;
            };
            if ((local_crc != 0 && local_crc != e.crc) || !fits(local_size, e.size) || !fits(local_compressed, e.compressed_size))
                throw corrupt(entry_named(e.name) + ": its local header and central record disagree on the CRC or the sizes");
        }
        e.data_offset = local + kLocalSize + local_name + local_extra;
        if (e.compressed_size > directory_offset - e.data_offset)
            throw corrupt(entry_named(e.name) + ": its data (" + std::to_string(e.compressed_size) +
                          " bytes) runs past the entries into the central directory");
        std::uint64_t extent_end = e.data_offset + e.compressed_size;
        if (descriptor) {
            // Signed or not, 32- or 64-bit sizes: the first form that agrees with the record.
            const std::uint64_t room = directory_offset - extent_end;
            const std::size_t span = static_cast<std::size_t>(std::min<std::uint64_t>(room, 24));
            const unsigned char* d = span ? locals.at(extent_end, span, entry_named(e.name) + "'s data descriptor") : nullptr;
            std::size_t matched = 0;
            for (std::size_t signature : {4u, 0u}) {
                if (signature && (span < 4 || get32(d) != kDescriptorSignature)) continue;
                const unsigned char* f = d + signature;
                if (matched == 0 && span >= signature + 12 && get32(f) == e.crc && get32(f + 4) == e.compressed_size &&
                    get32(f + 8) == e.size)
                    matched = signature + 12;
                if (matched == 0 && span >= signature + 20 && get32(f) == e.crc && get64(f + 4) == e.compressed_size &&
                    get64(f + 12) == e.size)
                    matched = signature + 20;
                if (matched) break;
            }
            if (!matched) throw corrupt(entry_named(e.name) + ": its data descriptor is missing or disagrees with its central record");
            extent_end += matched;
        }
        if (!e.encrypted && e.method == kMethodStore && e.size != e.compressed_size)
            throw corrupt(entry_named(e.name) + ": a stored entry whose compressed and uncompressed sizes differ");
        extents.push_back(Extent{local, extent_end, static_cast<std::uint32_t>(i)});
        entries_.push_back(std::move(e));
    }
    if (at != directory_end)
        throw corrupt("the central directory holds more than the " + std::to_string(count) + " entries its end record declares");

    // No byte of the file belongs to two entries.
    std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.begin < b.begin; });
    for (std::size_t i = 1; i < extents.size(); ++i)
        if (extents[i].begin < extents[i - 1].end)
            throw corrupt(entry_named(entries_[extents[i - 1].index].name) + " and " + entry_named(entries_[extents[i].index].name) +
                          " overlap");
    extents = std::vector<Extent>();  // (= {} would keep the capacity)

    // One entry a name.
    std::vector<std::uint32_t> by_name(entries_.size());
    std::iota(by_name.begin(), by_name.end(), 0u);
    std::sort(by_name.begin(), by_name.end(), [&](std::uint32_t a, std::uint32_t b) { return entries_[a].name < entries_[b].name; });
    for (std::size_t i = 1; i < by_name.size(); ++i)
        if (entries_[by_name[i]].name == entries_[by_name[i - 1]].name)
            throw PackageError(PackageRule::DuplicatePart, file, "two zip entries are named \"" + entries_[by_name[i]].name + "\"");
}

}  // namespace xps
