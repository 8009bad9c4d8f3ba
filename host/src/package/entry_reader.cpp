#include "package/entry_reader.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>

#include "package/package_error.h"

namespace xps {

struct EntryReader::Inflate {
    inflate_state state;
    std::uint8_t input[64 * 1024];
    bool input_done = false;
};

namespace {

// One inflate state kept per thread for the next entry: a page's parts are opened one after
// another, and the state is some tens of kilobytes.
thread_local std::unique_ptr<EntryReader::Inflate> t_spare;

}  // namespace

EntryReader::EntryReader() = default;

EntryReader::EntryReader(zip_t* zip, std::uint64_t index, const std::string& part) {
    zip_stat_t st;
    zip_stat_init(&st);
    const zip_uint64_t needed = ZIP_STAT_COMP_METHOD | ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
    const bool known = zip_stat_index(zip, index, 0, &st) == 0 && (st.valid & needed) == needed;
    if (!known || st.comp_method != ZIP_CM_DEFLATE || st.encryption_method != ZIP_EM_NONE) {
        plain_ = ZipFile(zip, index, part);
        return;
    }
    raw_ = zip_fopen_index(zip, index, ZIP_FL_COMPRESSED);
    if (!raw_) {
        // libzip names the reason; its own open gives the same refusal as for any other entry.
        plain_ = ZipFile(zip, index, part);
        return;
    }
    state_ = std::move(t_spare);
    if (!state_) state_ = std::make_unique<Inflate>();
    isal_inflate_init(&state_->state);
    state_->state.crc_flag = ISAL_GZIP_NO_HDR;  // raw deflate; the CRC-32 of what comes out
    state_->state.avail_in = 0;
    state_->input_done = false;
    size_ = st.size;
    crc_ = st.crc;
}

EntryReader::EntryReader(EntryReader&& other) noexcept
    : plain_(std::move(other.plain_)), raw_(other.raw_), state_(std::move(other.state_)), size_(other.size_),
      crc_(other.crc_), produced_(other.produced_), checked_(other.checked_) {
    other.raw_ = nullptr;
}

EntryReader& EntryReader::operator=(EntryReader&& other) noexcept {
    if (this != &other) {
        reset();
        plain_ = std::move(other.plain_);
        raw_ = other.raw_;
        other.raw_ = nullptr;
        state_ = std::move(other.state_);
        size_ = other.size_;
        crc_ = other.crc_;
        produced_ = other.produced_;
        checked_ = other.checked_;
    }
    return *this;
}

EntryReader::~EntryReader() { reset(); }

void EntryReader::reset() noexcept {
    plain_.reset();
    if (raw_) zip_fclose(raw_);
    raw_ = nullptr;
    if (state_ && !t_spare) t_spare = std::move(state_);
    state_.reset();
    produced_ = 0;
    checked_ = false;
}

std::size_t EntryReader::read(void* buffer, std::size_t n, const std::string& part) {
    if (plain_) return plain_.read(buffer, n, part);
    if (!raw_) return 0;
    return inflate(buffer, n, part);
}

std::size_t EntryReader::inflate(void* buffer, std::size_t n, const std::string& part) {
    inflate_state& s = state_->state;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    // One byte more than asked past the declared size would show an entry that is longer.
    while (done < n && s.block_state != ISAL_BLOCK_FINISH) {
        if (s.avail_in == 0 && !state_->input_done) {
            zip_int64_t got = zip_fread(raw_, state_->input, sizeof state_->input);
            if (got < 0)
                throw PackageError(PackageRule::CorruptZip, part,
                                   std::string("cannot read zip entry (") + zip_error_strerror(zip_file_get_error(raw_)) + ")");
            state_->input_done = got == 0;
            s.next_in = state_->input;
            s.avail_in = static_cast<std::uint32_t>(got);
        }
        s.next_out = out + done;
        s.avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(n - done, std::uint32_t{1} << 30));
        const std::uint32_t before = s.avail_out;
        int rc = isal_inflate(&s);
        if (rc < 0) throw PackageError(PackageRule::CorruptZip, part, "cannot decompress (invalid deflate data)");
        done += before - s.avail_out;
        if (before == s.avail_out && s.avail_in == 0 && state_->input_done && s.block_state != ISAL_BLOCK_FINISH)
            throw PackageError(PackageRule::CorruptZip, part, "cannot decompress (the deflate data ends early)");
    }
    produced_ += done;
    if (produced_ > size_) throw PackageError(PackageRule::CorruptZip, part, "zip entry is longer than its declared size");
    if (s.block_state == ISAL_BLOCK_FINISH && !checked_) {
        checked_ = true;
        if (produced_ < size_) throw PackageError(PackageRule::CorruptZip, part, "zip entry is shorter than its declared size");
        if (s.crc != crc_) throw PackageError(PackageRule::CorruptZip, part, "CRC check failed (CRC error)");
    }
    return done;
}

}  // namespace xps
