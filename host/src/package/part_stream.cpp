#include "package/part_stream.h"

#include <algorithm>
#include <array>

#include "package/package_error.h"

namespace xps {

PartStream::PartStream(std::shared_ptr<SharedArchive> archive, std::string part, std::vector<PieceRef> pieces)
    : archive_(std::move(archive)), part_(std::move(part)), pieces_(std::move(pieces)) {
    for (const auto& p : pieces_) size_ += p.size;
}

PartStream& PartStream::operator=(PartStream&& other) noexcept {
    if (this != &other) {
        close_file();
        archive_ = std::move(other.archive_);
        part_ = std::move(other.part_);
        pieces_ = std::move(other.pieces_);
        size_ = other.size_;
        pos_ = other.pos_;
        actual_ = other.actual_;
        piece_ = other.piece_;
        piece_pos_ = other.piece_pos_;
        file_ = std::move(other.file_);
    }
    return *this;
}

PartStream::~PartStream() { close_file(); }

void PartStream::close_file() noexcept { file_.reset(); }

void PartStream::reset_decoder() {
    close_file();
    actual_ = 0;
    piece_ = 0;
    piece_pos_ = 0;
}

void PartStream::rewind() {
    reset_decoder();
    pos_ = 0;
}

void PartStream::seek(std::uint64_t position) { pos_ = position; }

void PartStream::finish_piece() {
    // One more read past the declared size lets the reader see the end and check the CRC.
    char extra = 0;
    std::size_t got = file_.read(&extra, 1, part_);
    file_.reset();
    if (got != 0) throw PackageError(PackageRule::CorruptZip, part_, "zip entry is longer than its declared size");
    std::lock_guard lock(archive_->mutex);
    std::vector<bool>& checked = archive_->read_through;
    const std::uint64_t index = pieces_[piece_].index;
    if (index >= checked.size()) checked.resize(static_cast<std::size_t>(index) + 1);
    checked[static_cast<std::size_t>(index)] = true;
    ++piece_;
    piece_pos_ = 0;
}

std::size_t PartStream::read_here(void* buffer, std::size_t n) {
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < n && actual_ < size_) {
        while (piece_ < pieces_.size() && piece_pos_ == pieces_[piece_].size) {
            if (file_) {
                finish_piece();
            } else {
                // An empty piece: open it anyway so its CRC is checked.
                file_ = EntryReader(archive_->zip, pieces_[piece_].index, part_);
                finish_piece();
            }
        }
        if (piece_ >= pieces_.size()) break;
        if (!file_) file_ = EntryReader(archive_->zip, pieces_[piece_].index, part_);
        std::uint64_t left = pieces_[piece_].size - piece_pos_;
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, n - done));
        std::size_t got = file_.read(out + done, want, part_);
        if (got == 0) throw PackageError(PackageRule::CorruptZip, part_, "zip entry is shorter than its declared size");
        done += got;
        piece_pos_ += got;
        actual_ += got;
        if (piece_pos_ == pieces_[piece_].size) finish_piece();
    }
    return done;
}

void PartStream::advance_to(std::uint64_t target) {
    std::array<char, 64 * 1024> scratch;
    while (actual_ < target) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(scratch.size(), target - actual_));
        if (read_here(scratch.data(), want) == 0) break;
    }
}

std::size_t PartStream::read(void* buffer, std::size_t n) {
    if (n == 0 || pos_ >= size_) return 0;
    if (pos_ < actual_) reset_decoder();
    advance_to(pos_);
    std::size_t got = read_here(buffer, n);
    pos_ += got;
    return got;
}

std::string PartStream::read_all(std::uint64_t limit) {
    std::uint64_t remaining = pos_ < size_ ? size_ - pos_ : 0;
    if (remaining > limit)
        throw PackageError(PackageRule::SizeLimit, part_,
                           "part is " + std::to_string(size_) + " bytes, over the limit of " + std::to_string(limit));
    std::string out(static_cast<std::size_t>(remaining), '\0');
    std::size_t done = 0;
    while (done < out.size()) {
        std::size_t got = read(out.data() + done, out.size() - done);
        if (got == 0) break;
        done += got;
    }
    out.resize(done);
    return out;
}

}  // namespace xps
