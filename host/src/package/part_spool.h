#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "package/deflater.h"
#include "package/temp_file.h"

namespace xps {

/// The deflated parts of a package being written, all in one unnamed file, so that a job of any
/// number of pages holds one file descriptor and memory for a few numbers per part. Parts are
/// deflated when they are finished; the commit copies their deflated bytes into the archive as
/// they are. Appends and reads may come from several threads.
class PartSpool {
public:
    /// A run of deflated bytes in the file.
    struct Chunk {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };
    /// One part: where its deflated bytes are, and what the archive records of it.
    struct Part {
        std::vector<Chunk> chunks;
        std::uint64_t size = 0;        ///< uncompressed
        std::uint64_t compressed = 0;  ///< the chunks' lengths added up
        std::uint32_t crc = 0;
    };

    /// The file goes in directory (unnamed); parts are deflated with library at level. charge,
    /// when given, is told of every byte before it is appended and raises to refuse it.
    PartSpool(const std::filesystem::path& directory, DeflateLibrary library, int level,
              std::function<void(std::uint64_t)> charge = {});
    PartSpool(const PartSpool&) = delete;
    PartSpool& operator=(const PartSpool&) = delete;

    DeflateLibrary library() const noexcept { return library_; }
    int level() const noexcept { return level_; }

    /// Appends deflated bytes to the part (joining a run that ends where they begin).
    /// PackageError (Io) when the file cannot be written; what charge raises when it refuses.
    void append(Part& part, const char* data, std::size_t n);
    /// Reads n bytes of the file at offset; PackageError (Io) on a failure.
    void read(void* buffer, std::size_t n, std::uint64_t offset) const;
    /// Bytes in the file so far.
    std::uint64_t size() const;

    /// A deflater for one part, from those given back before.
    std::unique_ptr<Deflater> take_deflater();
    void give_back(std::unique_ptr<Deflater> deflater);

    /// Hands the part's deflated bytes to sink in pieces, in order. PackageError (Io).
    template <class Sink>
    void copy(const Part& part, Sink&& sink) const {
        std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(part.compressed, 256 * 1024)), '\0');
        for (const Chunk& c : part.chunks)
            for (std::uint64_t done = 0; done < c.length;) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), c.length - done));
                read(buffer.data(), n, c.offset + done);
                sink(buffer.data(), n);
                done += n;
            }
    }

private:
    bool flush_locked() const;
    DeflateLibrary library_;
    int level_;
    std::function<void(std::uint64_t)> charge_;
    TempFile file_;
    mutable std::mutex lock_;
    mutable std::string buffer_;         // appended, not yet in the file
    mutable std::uint64_t buffer_at_ = 0;  // the file offset of buffer_[0]
    std::vector<std::unique_ptr<Deflater>> deflaters_;
};

}  // namespace xps
