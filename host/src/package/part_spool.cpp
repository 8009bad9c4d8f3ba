#include "package/part_spool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

}  // namespace xps
