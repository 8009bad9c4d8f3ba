#include "package/part_spool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "package/package_error.h"

namespace xps {
namespace {

// Appends are gathered into blocks of this size before they reach the file.
constexpr std::size_t kBlock = 256 * 1024;

std::string errno_text() { return std::strerror(errno); }

bool write_all(int fd, const char* data, std::size_t n, std::uint64_t offset) {
    while (n > 0) {
        ssize_t done = ::pwrite(fd, data, n, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = ENOSPC;
            return false;
        }
        data += done;
        n -= static_cast<std::size_t>(done);
        offset += static_cast<std::uint64_t>(done);
    }
    return true;
}

// One part's source for libzip: its deflated bytes read from the spool.
struct SpooledEntry {
    std::shared_ptr<const PartSpool> spool;
    PartSpool::Part part;
    std::time_t mtime;
    std::size_t chunk = 0;
    std::uint64_t in_chunk = 0;
    zip_error_t error;

    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* self = static_cast<SpooledEntry*>(state);
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            self->chunk = 0;
            self->in_chunk = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            auto* out = static_cast<char*>(data);
            zip_uint64_t done = 0;
            try {
                while (done < len && self->chunk < self->part.chunks.size()) {
                    const PartSpool::Chunk& c = self->part.chunks[self->chunk];
                    std::uint64_t n = std::min<std::uint64_t>(len - done, c.length - self->in_chunk);
                    self->spool->read(out + done, static_cast<std::size_t>(n), c.offset + self->in_chunk);
                    done += n;
                    self->in_chunk += n;
                    if (self->in_chunk == c.length) {
                        ++self->chunk;
                        self->in_chunk = 0;
                    }
                }
            } catch (const PackageError&) {
                zip_error_set(&self->error, ZIP_ER_READ, errno);
                return -1;
            }
            return static_cast<zip_int64_t>(done);
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &self->error);
            if (!st) return -1;
            zip_stat_init(st);
            st->size = self->part.size;
            st->comp_size = self->part.compressed;
            st->crc = self->part.crc;
            st->mtime = self->mtime;
            st->comp_method = ZIP_CM_DEFLATE;
            st->encryption_method = ZIP_EM_NONE;
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD |
                         ZIP_STAT_ENCRYPTION_METHOD;
            return sizeof(*st);
        }
        case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
            // What libzip's own deflate would record: version 2.0 and the level in bits 1-2.
            auto* attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, len, &self->error);
            if (!attributes) return -1;
            int level = self->spool->level();
            attributes->valid |= ZIP_FILE_ATTRIBUTES_VERSION_NEEDED | ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
            attributes->version_needed = 20;
            attributes->general_purpose_bit_mask = 0x0006;
            attributes->general_purpose_bit_flags = level < 3 ? 2 << 1 : level > 7 ? 1 << 1 : 0;
            return 0;
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error, data, len);
        case ZIP_SOURCE_FREE:
            zip_error_fini(&self->error);
            delete self;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
        default:
            zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

}  // namespace

PartSpool::PartSpool(const std::filesystem::path& directory, DeflateLibrary library, int level,
                     std::function<void(std::uint64_t)> charge)
    : library_(library), level_(level), charge_(std::move(charge)), file_(TempFile::create_anonymous(directory)) {}

bool PartSpool::flush_locked() const {
    if (buffer_.empty()) return true;
    if (!write_all(file_.fd(), buffer_.data(), buffer_.size(), buffer_at_)) return false;
    buffer_at_ += buffer_.size();
    buffer_.clear();
    return true;
}

void PartSpool::append(Part& part, const char* data, std::size_t n) {
    if (n == 0) return;
    if (charge_) charge_(n);
    std::lock_guard guard(lock_);
    const std::uint64_t at = buffer_at_ + buffer_.size();
    if (buffer_.size() + n > kBlock && !flush_locked())
        throw PackageError(PackageRule::Io, "", "cannot write the spool of deflated parts (" + errno_text() + ")");
    if (n >= kBlock) {
        if (!write_all(file_.fd(), data, n, buffer_at_))
            throw PackageError(PackageRule::Io, "", "cannot write the spool of deflated parts (" + errno_text() + ")");
        buffer_at_ += n;
    } else {
        if (buffer_.capacity() < kBlock) buffer_.reserve(kBlock);
        buffer_.append(data, n);
    }
    if (!part.chunks.empty() && part.chunks.back().offset + part.chunks.back().length == at)
        part.chunks.back().length += n;
    else
        part.chunks.push_back(Chunk{at, n});
    part.compressed += n;
}

void PartSpool::read(void* buffer, std::size_t n, std::uint64_t offset) const {
    auto* out = static_cast<char*>(buffer);
    std::lock_guard guard(lock_);
    // What is still in the block is copied from there; the rest comes from the file.
    if (offset + n > buffer_at_) {
        std::uint64_t from = std::max(offset, buffer_at_);
        std::size_t k = static_cast<std::size_t>(offset + n - from);
        std::memcpy(out + (from - offset), buffer_.data() + (from - buffer_at_), k);
        n -= k;
    }
    std::size_t done = 0;
    while (done < n) {
        ssize_t got = ::pread(file_.fd(), out + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EIO;
            throw PackageError(PackageRule::Io, "", "cannot read the spool of deflated parts (" + errno_text() + ")");
        }
        done += static_cast<std::size_t>(got);
    }
}

std::uint64_t PartSpool::size() const {
    std::lock_guard guard(lock_);
    return buffer_at_ + buffer_.size();
}

std::unique_ptr<Deflater> PartSpool::take_deflater() {
    {
        std::lock_guard guard(lock_);
        if (!deflaters_.empty()) {
            auto d = std::move(deflaters_.back());
            deflaters_.pop_back();
            d->reset();
            return d;
        }
    }
    return std::make_unique<Deflater>(library_, level_);
}

void PartSpool::give_back(std::unique_ptr<Deflater> deflater) {
    if (!deflater) return;
    std::lock_guard guard(lock_);
    if (deflaters_.size() < 4) deflaters_.push_back(std::move(deflater));
}

zip_source_t* PartSpool::source(zip_t* zip, std::shared_ptr<const PartSpool> spool, Part part) {
    auto* entry = new SpooledEntry{std::move(spool), std::move(part), std::time(nullptr), 0, 0, {}};
    zip_error_init(&entry->error);
    zip_source_t* source = zip_source_function(zip, &SpooledEntry::callback, entry);
    if (!source) {
        zip_error_fini(&entry->error);
        delete entry;
    }
    return source;
}

}  // namespace xps
