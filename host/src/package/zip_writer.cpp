#include "package/zip_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "package/package_error.h"
#include "package/zip_format.h"

namespace xps {
namespace {

using namespace zipfmt;

constexpr std::uint16_t kMadeByUnix = 3 << 8;
constexpr std::uint16_t kVersionStore = 10, kVersionDeflate = 20, kVersionZip64 = 45;
constexpr std::uint32_t kRegularFileMode = 0100644u << 16;

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The fields a local header and its central record share, from the version needed to the
// name's length; ZIP64 sizes stand in an extra field, the 32-bit ones say so.
void put_shared_fields(std::string& out, std::uint16_t version, std::uint16_t flags, const ZipEntryHeader& h,
                       bool zip64_sizes) {
    put16(out, version);
    put16(out, flags);
    put16(out, h.method);
    put16(out, h.dos_time);
    put16(out, h.dos_date);
    put32(out, h.crc);
    put32(out, zip64_sizes ? kMax32 : static_cast<std::uint32_t>(h.compressed_size));
    put32(out, zip64_sizes ? kMax32 : static_cast<std::uint32_t>(h.size));
    put16(out, static_cast<std::uint16_t>(h.name.size()));
}

}  // namespace

ZipWriter::ZipWriter(int fd, std::string name, std::function<bool()> cancelled, std::size_t buffer_size)
    : fd_(fd), name_(std::move(name)), cancelled_(std::move(cancelled)), buffer_(std::max<std::size_t>(buffer_size, 4096)) {
    if (::ftruncate(fd_, 0) != 0) fail("cannot create");
}

std::pair<std::uint16_t, std::uint16_t> ZipWriter::dos_now() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    if (!::localtime_r(&now, &t) || t.tm_year < 80) return {0, (1 << 5) | 1};  // 1980-01-01
    const auto time = static_cast<std::uint16_t>(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
    const auto date = static_cast<std::uint16_t>((t.tm_year - 80) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
    return {time, date};
}

void ZipWriter::fail(const std::string& what) const {
    throw PackageError(PackageRule::Io, name_, what + " (" + std::strerror(errno) + ")");
}

void ZipWriter::flush() {
    std::size_t done = 0;
    while (done < buffered_) {
        if (cancelled_ && cancelled_()) {
            errno = ECANCELED;
            fail("cannot write the archive");
        }
        ssize_t n = ::pwrite(fd_, buffer_.data() + done, buffered_ - done, static_cast<off_t>(written_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            fail("cannot write the archive");
        }
        done += static_cast<std::size_t>(n);
    }
    written_ += buffered_;
    buffered_ = 0;
}

void ZipWriter::put(const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    offset_ += n;
    while (n > 0) {
        if (buffered_ == buffer_.size()) flush();
        const std::size_t k = std::min(n, buffer_.size() - buffered_);
        std::memcpy(buffer_.data() + buffered_, p, k);
        buffered_ += k;
        p += k;
        n -= k;
    }
}

void ZipWriter::begin_entry(const ZipEntryHeader& h) {
    if (in_entry_) throw PackageError(PackageRule::Usage, name_, "a zip entry begun before the last one ended");
    if (h.name.size() > kMax16) throw PackageError(PackageRule::Usage, "/" + std::string(h.name), "zip item name too long");
    const std::uint64_t local = offset_;
    const bool zip64_sizes = force_zip64_ || h.size >= kMax32 || h.compressed_size >= kMax32;
    const bool zip64_offset = force_zip64_ || local >= kMax32;
    const std::uint16_t flags = static_cast<std::uint16_t>((h.flags & ~kFlagUtf8) | (is_ascii(h.name) ? 0 : kFlagUtf8));
    const std::uint16_t version = zip64_sizes || zip64_offset ? kVersionZip64
                                  : h.method == kMethodDeflate ? kVersionDeflate
                                                               : kVersionStore;

    std::string record;
    record.reserve(kLocalSize + h.name.size() + 20);
    put32(record, kLocalSignature);
    put_shared_fields(record, version, flags, h, zip64_sizes);
    put16(record, zip64_sizes ? 20 : 0);
    record.append(h.name);
    if (zip64_sizes) {  // a local header's ZIP64 field holds both sizes
        put16(record, kZip64ExtraId);
        put16(record, 16);
        put64(record, h.size);
        put64(record, h.compressed_size);
    }
    put(record.data(), record.size());

    std::string extra;
    if (zip64_sizes) put64(extra, h.size);
    if (zip64_sizes) put64(extra, h.compressed_size);
    if (zip64_offset) put64(extra, local);
    std::string& d = directory_;
    put32(d, kCentralSignature);
    put16(d, kMadeByUnix | kVersionZip64);
    put_shared_fields(d, version, flags, h, zip64_sizes);
    put16(d, static_cast<std::uint16_t>(extra.empty() ? 0 : extra.size() + 4));
    put16(d, 0);  // comment
    put16(d, 0);  // disk
    put16(d, 0);  // internal attributes
    put32(d, kRegularFileMode);
    put32(d, zip64_offset ? kMax32 : static_cast<std::uint32_t>(local));
    d.append(h.name);
    if (!extra.empty()) {
        put16(d, kZip64ExtraId);
        put16(d, static_cast<std::uint16_t>(extra.size()));
        d.append(extra);
    }
    if (spill_ && d.size() >= spill_threshold_) {
        spill_(d.data(), d.size());
        spilled_ += d.size();
        d.clear();  // keeps its capacity, about the threshold, for the next records
    }
    ++count_;
    entry_left_ = h.compressed_size;
    in_entry_ = true;
}

void ZipWriter::write(const void* data, std::size_t n) {
    if (!in_entry_ || n > entry_left_) throw PackageError(PackageRule::Usage, name_, "more zip entry data than declared");
    entry_left_ -= n;
    put(data, n);
}

void ZipWriter::end_entry() {
    if (!in_entry_ || entry_left_ != 0) throw PackageError(PackageRule::Usage, name_, "less zip entry data than declared");
    in_entry_ = false;
}

void ZipWriter::finish() {
    if (in_entry_) throw PackageError(PackageRule::Usage, name_, "the archive finished inside an entry");
    const std::uint64_t directory_offset = offset_;
    const std::uint64_t directory_size = spilled_ + directory_.size();
    if (spilled_ != 0) replay_([&](const char* data, std::size_t n) { put(data, n); });
    put(directory_.data(), directory_.size());
    directory_ = std::string();
    const bool zip64 = force_zip64_ || count_ >= kMax16 || directory_size >= kMax32 || directory_offset >= kMax32;
    std::string end;
    if (zip64) {
        const std::uint64_t record = offset_;
        put32(end, kZip64EndSignature);
        put64(end, kZip64EndSize - 12);
        put16(end, kMadeByUnix | kVersionZip64);
        put16(end, kVersionZip64);
        put32(end, 0);
        put32(end, 0);
        put64(end, count_);
        put64(end, count_);
        put64(end, directory_size);
        put64(end, directory_offset);
        put32(end, kZip64LocatorSignature);
        put32(end, 0);
        put64(end, record);
        put32(end, 1);
    }
    put32(end, kEndSignature);
    put16(end, 0);
    put16(end, 0);
    const auto count16 = static_cast<std::uint16_t>(zip64 ? kMax16 : count_);
    put16(end, count16);
    put16(end, count16);
    put32(end, zip64 && (force_zip64_ || directory_size >= kMax32) ? kMax32 : static_cast<std::uint32_t>(directory_size));
    put32(end, zip64 ? kMax32 : static_cast<std::uint32_t>(directory_offset));
    put16(end, 0);
    put(end.data(), end.size());
    flush();
}

}  // namespace xps
