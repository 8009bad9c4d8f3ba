#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace xps {

/// The library that deflates what the writer compresses. Both write standard raw deflate that
/// any reader takes; ISA-L is several times faster at its fastest levels and no larger than
/// zlib's level 1.
enum class DeflateLibrary { Isal, Zlib };

/// A raw deflate stream for one part after another (reset between parts), so that a part costs
/// no compressor set-up of its own.
class Deflater {
public:
    /// level: zlib's 1 (fastest) to 9 (smallest); ISA-L takes its nearest level (1 for 1 and 2,
    /// 2 up to 6, 3 above).
    Deflater(DeflateLibrary library, int level);
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    ~Deflater();

    DeflateLibrary library() const noexcept { return library_; }
    int level() const noexcept { return level_; }

    /// Starts a new part.
    void reset();
    /// Compresses n bytes, appending what comes out to out; finish ends the part (n may be 0).
    /// std::runtime_error on a failure of the library.
    void compress(const void* data, std::size_t n, bool finish, std::string& out);

private:
    struct State;
    DeflateLibrary library_;
    int level_;
    std::unique_ptr<State> state_;
};

/// The CRC-32 of zip entries, continued from crc (0 to start).
std::uint32_t zip_crc32(std::uint32_t crc, const void* data, std::size_t n);

}  // namespace xps
