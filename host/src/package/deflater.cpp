#include "package/deflater.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace xps {

struct Deflater::State {
    z_stream z{};
    bool z_ready = false;
    isal_zstream isal{};
    // ISA-L's working memory for its level: it sets up what it reads (hash tables are reset on
    // each stream), so it is not zero-filled first (hundreds of KiB on every job).
    std::unique_ptr<std::uint8_t[]> level_buffer;
    std::size_t level_buffer_size = 0;
    // Output room, reused and never cleared: growing the caller's string by the room each call
    // would zero it first.
    std::unique_ptr<std::uint8_t[]> room{new std::uint8_t[kRoom]};
    static constexpr std::size_t kRoom = 256 * 1024;
    ~State() {
        if (z_ready) deflateEnd(&z);
    }
};

namespace {

constexpr std::size_t kStep = std::size_t{1} << 30;  // both libraries count a call's bytes in 32 bits

std::uint32_t isal_level(int level) { return level <= 2 ? 1 : level <= 6 ? 2 : 3; }

std::size_t isal_level_buffer(std::uint32_t level) {
    switch (level) {
    case 1: return ISAL_DEF_LVL1_DEFAULT;
    case 2: return ISAL_DEF_LVL2_DEFAULT;
    default: return ISAL_DEF_LVL3_DEFAULT;
    }
}

}  // namespace

Deflater::Deflater(DeflateLibrary library, int level)
    : library_(library), level_(std::clamp(level, 1, 9)), state_(std::make_unique<State>()) {
    if (library_ == DeflateLibrary::Isal) {
        state_->level_buffer_size = isal_level_buffer(isal_level(level_));
        state_->level_buffer.reset(new std::uint8_t[state_->level_buffer_size]);
    }
    reset();
}

Deflater::~Deflater() = default;

void Deflater::reset() {
    State& s = *state_;
    if (library_ == DeflateLibrary::Isal) {
        isal_deflate_init(&s.isal);
        s.isal.level = isal_level(level_);
        s.isal.level_buf = s.level_buffer.get();
        s.isal.level_buf_size = static_cast<std::uint32_t>(s.level_buffer_size);
        s.isal.gzip_flag = IGZIP_DEFLATE;
        s.isal.flush = NO_FLUSH;
        s.isal.end_of_stream = 0;
        return;
    }
    if (!s.z_ready) {
        // Raw deflate with zlib's default memory level, as libzip's own would be at small sizes.
        if (deflateInit2(&s.z, level_, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("zlib cannot set up a deflate stream");
        s.z_ready = true;
    } else if (deflateReset(&s.z) != Z_OK) {
        throw std::runtime_error("zlib cannot reset its deflate stream");
    }
}

void Deflater::compress(const void* data, std::size_t n, bool finish, std::string& out) {
    State& s = *state_;
    auto* in = static_cast<const std::uint8_t*>(data);
    do {
        const std::size_t step = std::min(n, kStep);
        const bool last = finish && step == n;
        if (library_ == DeflateLibrary::Isal) {
            s.isal.next_in = const_cast<std::uint8_t*>(in);
            s.isal.avail_in = static_cast<std::uint32_t>(step);
            s.isal.end_of_stream = last ? 1 : 0;
            for (;;) {
                s.isal.next_out = s.room.get();
                s.isal.avail_out = static_cast<std::uint32_t>(State::kRoom);
                if (isal_deflate(&s.isal) != COMP_OK) throw std::runtime_error("ISA-L cannot deflate");
                out.append(reinterpret_cast<const char*>(s.room.get()), State::kRoom - s.isal.avail_out);
                const bool done = last ? s.isal.internal_state.state == ZSTATE_END : s.isal.avail_in == 0;
                if (done && s.isal.avail_out > 0) break;
            }
        } else {
            s.z.next_in = const_cast<Bytef*>(in);
            s.z.avail_in = static_cast<uInt>(step);
            for (;;) {
                s.z.next_out = s.room.get();
                s.z.avail_out = static_cast<uInt>(State::kRoom);
                int rc = ::deflate(&s.z, last ? Z_FINISH : Z_NO_FLUSH);
                if (rc == Z_STREAM_ERROR) throw std::runtime_error("zlib cannot deflate");
                out.append(reinterpret_cast<const char*>(s.room.get()), State::kRoom - s.z.avail_out);
                if (last ? rc == Z_STREAM_END : (s.z.avail_in == 0 && s.z.avail_out > 0)) break;
            }
        }
        in += step;
        n -= step;
    } while (n > 0);
}

std::uint32_t zip_crc32(std::uint32_t crc, const void* data, std::size_t n) {
    auto* p = static_cast<const unsigned char*>(data);
    while (n > 0) {
        std::size_t step = std::min(n, kStep);
        crc = crc32_gzip_refl(crc, p, step);
        p += step;
        n -= step;
    }
    return crc;
}

}  // namespace xps
