#include "package/entry_reader.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>

#include "package/deflater.h"
#include "package/package_error.h"
#include "package/zip_format.h"

namespace xps {

struct EntryReader::Inflate {
    inflate_state state;
    std::uint8_t input[64 * 1024];
};

namespace {

// One inflate state kept per thread for the next entry: a page's parts are opened one after
// another, and the state is some tens of kilobytes.
thread_local std::unique_ptr<EntryReader::Inflate> t_spare;

}  // namespace

EntryReader::EntryReader() = default;

EntryReader::EntryReader(const ZipReader& zip, std::uint64_t index, const std::string& part) {
    const ZipEntry& e = zip.entries().at(static_cast<std::size_t>(index));
    if (e.encrypted) throw PackageError(PackageRule::EncryptedEntry, part, "encrypted zip entries are not allowed");
    if (e.method != zipfmt::kMethodStore && e.method != zipfmt::kMethodDeflate)
        throw PackageError(PackageRule::CorruptZip, part,
                           "unsupported compression method " + std::to_string(e.method) +
                               " (only stored and deflated zip entries are read)");
    zip_ = &zip;
    at_ = e.data_offset;
    stored_left_ = e.compressed_size;
    size_ = e.size;
    crc_ = e.crc;
    if (e.method == zipfmt::kMethodDeflate) {
        state_ = std::move(t_spare);
        if (!state_) state_ = std::make_unique<Inflate>();
        isal_inflate_init(&state_->state);
        state_->state.crc_flag = ISAL_GZIP_NO_HDR;  // raw deflate; the CRC-32 of what comes out
        state_->state.avail_in = 0;
    }
}

EntryReader::EntryReader(EntryReader&& other) noexcept { *this = std::move(other); }

EntryReader& EntryReader::operator=(EntryReader&& other) noexcept {
    if (this != &other) {
        reset();
        zip_ = other.zip_;
        other.zip_ = nullptr;
        state_ = std::move(other.state_);
        at_ = other.at_;
        stored_left_ = other.stored_left_;
        size_ = other.size_;
        crc_ = other.crc_;
        running_crc_ = other.running_crc_;
        produced_ = other.produced_;
        checked_ = other.checked_;
    }
    return *this;
}

EntryReader::~EntryReader() { reset(); }

void EntryReader::reset() noexcept {
    zip_ = nullptr;
    if (state_ && !t_spare) t_spare = std::move(state_);
    state_.reset();
    produced_ = 0;
    running_crc_ = 0;
    checked_ = false;
}

std::size_t EntryReader::read(void* buffer, std::size_t n, const std::string& part) {
    if (!zip_) return 0;
    return state_ ? inflate(buffer, n, part) : copy(buffer, n, part);
}

void EntryReader::check_end(const std::string& part) {
    checked_ = true;
    if (produced_ < size_) throw PackageError(PackageRule::CorruptZip, part, "zip entry is shorter than its declared size");
    const std::uint32_t crc = state_ ? state_->state.crc : running_crc_;
    if (crc != crc_) throw PackageError(PackageRule::CorruptZip, part, "CRC check failed (CRC error)");
}

std::size_t EntryReader::copy(void* buffer, std::size_t n, const std::string& part) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, stored_left_));
    if (want > 0) {
        zip_->read_at(buffer, want, at_, "zip entry \"" + part + "\"");
        at_ += want;
        stored_left_ -= want;
        running_crc_ = zip_crc32(running_crc_, buffer, want);
        produced_ += want;
    }
    if (stored_left_ == 0 && !checked_) check_end(part);
    return want;
}

std::size_t EntryReader::inflate(void* buffer, std::size_t n, const std::string& part) {
    inflate_state& s = state_->state;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    // One byte more than asked past the declared size would show an entry that is longer.
    while (done < n && s.block_state != ISAL_BLOCK_FINISH) {
        if (s.avail_in == 0 && stored_left_ > 0) {
            const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(stored_left_, sizeof state_->input));
            zip_->read_at(state_->input, got, at_, "zip entry \"" + part + "\"");
            at_ += got;
            stored_left_ -= got;
            s.next_in = state_->input;
            s.avail_in = static_cast<std::uint32_t>(got);
        }
        s.next_out = out + done;
        s.avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(n - done, std::uint32_t{1} << 30));
        const std::uint32_t before = s.avail_out;
        int rc = isal_inflate(&s);
        if (rc < 0) throw PackageError(PackageRule::CorruptZip, part, "cannot decompress (invalid deflate data)");
        done += before - s.avail_out;
        if (before == s.avail_out && s.avail_in == 0 && stored_left_ == 0 && s.block_state != ISAL_BLOCK_FINISH)
            throw PackageError(PackageRule::CorruptZip, part, "cannot decompress (the deflate data ends early)");
    }
    produced_ += done;
    if (produced_ > size_) throw PackageError(PackageRule::CorruptZip, part, "zip entry is longer than its declared size");
    if (s.block_state == ISAL_BLOCK_FINISH && !checked_) check_end(part);
    return done;
}

}  // namespace xps
