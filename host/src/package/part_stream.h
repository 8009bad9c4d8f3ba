#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "package/entry_reader.h"
#include "package/zip_reader.h"

namespace xps {

/// An input archive shared by the reader and every stream open on it. Its reads are
/// positioned and need no lock; the lock guards what streams record of their reads.
struct SharedArchive {
    explicit SharedArchive(ZipReader z) : zip(std::move(z)) {}
    ZipReader zip;
    std::mutex mutex;
    /// Entries a stream has read to their end, so their CRC and size have been checked; by
    /// zip index, under the lock.
    std::vector<bool> read_through;
};

/// One zip entry holding a part or one piece of an interleaved part.
struct PieceRef {
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    std::uint16_t method = 0;  ///< zip compression method as stored
};

/// A part's content as a stream, decompressed piece by piece as it is read: memory use does
/// not depend on the part's size. Pieces of an interleaved part are joined in order. Every
/// entry's CRC and declared size are checked when its end is read. Not for concurrent use by
/// two threads; distinct streams over one archive may be used from different threads.
class PartStream {
public:
    PartStream(std::shared_ptr<SharedArchive> archive, std::string part, std::vector<PieceRef> pieces);
    PartStream(PartStream&&) noexcept = default;
    PartStream& operator=(PartStream&& other) noexcept;
    PartStream(const PartStream&) = delete;
    PartStream& operator=(const PartStream&) = delete;
    ~PartStream();

    const std::string& part_name() const noexcept { return part_; }
    /// The decompressed size.
    std::uint64_t size() const noexcept { return size_; }
    std::uint64_t position() const noexcept { return pos_; }

    /// Reads up to n bytes at the position; fewer only at the end (0 there).
    /// PackageError (CorruptZip) on a CRC failure or an entry that is not its declared size.
    std::size_t read(void* buffer, std::size_t n);
    /// Back to the start.
    void rewind();
    /// To an absolute position (may be past the end: reads there return 0). Forward moves
    /// decompress and drop; backward moves start again from the beginning.
    void seek(std::uint64_t position);
    void skip(std::uint64_t n) { seek(pos_ + n); }

    /// Reads the rest into a string; PackageError (SizeLimit) when it would exceed limit.
    std::string read_all(std::uint64_t limit);

private:
    void close_file() noexcept;
    void reset_decoder();
    void advance_to(std::uint64_t target);
    std::size_t read_here(void* buffer, std::size_t n);
    void finish_piece();

    std::shared_ptr<SharedArchive> archive_;
    std::string part_;
    std::vector<PieceRef> pieces_;
    std::uint64_t size_ = 0;
    std::uint64_t pos_ = 0;     // logical position the caller asked for
    std::uint64_t actual_ = 0;  // where the decoder stands
    std::size_t piece_ = 0;
    std::uint64_t piece_pos_ = 0;
    EntryReader file_;
};

}  // namespace xps
