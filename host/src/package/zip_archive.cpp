#include "package/zip_archive.h"

#include "package/package_error.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace xps {
namespace {

std::string libzip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// The output of a new archive: a file written with positioned writes through one buffer
// that also takes the header rewrites landing inside it.
class BufferedOutput {
public:
    /// Opens path itself when it begins writing.
    BufferedOutput(std::filesystem::path path, std::size_t capacity)
        : path_(std::move(path)), buf_(new char[capacity]), capacity_(capacity) {
        zip_error_init(&error_);
    }
    /// Writes into fd, which stays its owner's.
    BufferedOutput(int fd, std::function<bool()> cancelled, std::size_t capacity)
        : buf_(new char[capacity]), capacity_(capacity), given_fd_(fd), cancelled_(std::move(cancelled)) {
        zip_error_init(&error_);
    }
    ~BufferedOutput() {
        if (fd_ >= 0 && fd_ != given_fd_) ::close(fd_);
        zip_error_fini(&error_);
    }

    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* self = static_cast<BufferedOutput*>(state);
        if (cmd == ZIP_SOURCE_FREE) {
            delete self;
            return 0;
        }
        return self->handle(data, len, cmd);
    }

private:
    zip_int64_t fail(int code) {
        zip_error_set(&error_, code, errno);
        return -1;
    }

    bool write_at(const char* data, std::size_t n, std::uint64_t offset) {
        if (cancelled_ && cancelled_()) {
            errno = ECANCELED;
            return false;
        }
        while (n > 0) {
            ssize_t done = ::pwrite(fd_, data, n, static_cast<off_t>(offset));
            if (done < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            data += done;
            n -= static_cast<std::size_t>(done);
            offset += static_cast<std::uint64_t>(done);
            end_ = std::max(end_, offset);
        }
        return true;
    }

    bool flush() {
        if (buf_len_ > 0 && !write_at(buf_.get(), buf_len_, buf_start_)) return false;
        buf_len_ = 0;
        buf_start_ = pos_;
        return true;
    }

    bool put(const char* data, std::size_t n) {
        const std::uint64_t buf_end = buf_start_ + buf_len_;
        if (pos_ >= buf_start_ && pos_ <= buf_end && pos_ + n <= buf_start_ + capacity_) {
            std::memcpy(buf_.get() + (pos_ - buf_start_), data, n);
            buf_len_ = std::max<std::size_t>(buf_len_, static_cast<std::size_t>(pos_ - buf_start_ + n));
            pos_ += n;
            return true;
        }
        if (!flush()) return false;
        if (n >= capacity_) {
            if (!write_at(data, n, pos_)) return false;
            pos_ += n;
            buf_start_ = pos_;
            return true;
        }
        std::memcpy(buf_.get(), data, n);
        buf_len_ = n;
        pos_ += n;
        return true;
    }

    zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        switch (cmd) {
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        case ZIP_SOURCE_STAT: {
            // An empty file: there is nothing to read before it is written.
            zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error_);
            if (!st) return -1;
            zip_stat_init(st);
            st->size = 0;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(*st);
        }
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_READ:
        case ZIP_SOURCE_TELL:
            return 0;
        case ZIP_SOURCE_SEEK:
            return zip_source_seek_compute_offset(0, 0, data, len, &error_) < 0 ? -1 : 0;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&error_, data, len);
        case ZIP_SOURCE_BEGIN_WRITE:
            if (given_fd_ >= 0) {
                fd_ = given_fd_;
                if (::ftruncate(fd_, 0) != 0) return fail(ZIP_ER_OPEN);
            } else {
                fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
                if (fd_ < 0) return fail(ZIP_ER_OPEN);
            }
            pos_ = end_ = buf_start_ = 0;
            buf_len_ = 0;
            return 0;
        case ZIP_SOURCE_WRITE:
            if (!put(static_cast<const char*>(data), static_cast<std::size_t>(len))) return fail(ZIP_ER_WRITE);
            return static_cast<zip_int64_t>(len);
        case ZIP_SOURCE_SEEK_WRITE: {
            auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &error_);
            if (!args) return -1;
            std::int64_t base = 0;
            if (args->whence == SEEK_CUR) base = static_cast<std::int64_t>(pos_);
            if (args->whence == SEEK_END) base = static_cast<std::int64_t>(std::max(end_, buf_start_ + buf_len_));
            std::int64_t target = base + args->offset;
            if (target < 0 || (args->whence != SEEK_SET && args->whence != SEEK_CUR && args->whence != SEEK_END)) {
                zip_error_set(&error_, ZIP_ER_INVAL, 0);
                return -1;
            }
            pos_ = static_cast<std::uint64_t>(target);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return static_cast<zip_int64_t>(pos_);
        case ZIP_SOURCE_COMMIT_WRITE: {
            if (!flush()) return fail(ZIP_ER_WRITE);
            int fd = fd_;
            fd_ = -1;
            if (fd != given_fd_ && ::close(fd) != 0) return fail(ZIP_ER_WRITE);
            return 0;
        }
        case ZIP_SOURCE_ROLLBACK_WRITE:
            if (fd_ >= 0 && fd_ != given_fd_) ::close(fd_);
            fd_ = -1;
            buf_len_ = 0;
            return 0;
        case ZIP_SOURCE_REMOVE:
            if (given_fd_ >= 0) return ::ftruncate(given_fd_, 0) == 0 ? 0 : fail(ZIP_ER_REMOVE);
            if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return fail(ZIP_ER_REMOVE);
            return 0;
        default:
            zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    std::filesystem::path path_;
    std::unique_ptr<char[]> buf_;  // only written into: never zero-filled, its pages are touched as used
    std::size_t capacity_;
    int fd_ = -1;
    std::uint64_t buf_start_ = 0;  // file offset of buf_[0]
    std::size_t buf_len_ = 0;      // bytes of buf_ holding written data
    std::uint64_t pos_ = 0;        // where the next write goes
    std::uint64_t end_ = 0;        // end of what is on disk
    int given_fd_ = -1;
    std::function<bool()> cancelled_;
    zip_error_t error_;
};

ZipArchive open_on_output(BufferedOutput* output, const std::filesystem::path& path) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(&BufferedOutput::callback, output, &error);
    if (!source) {
        delete output;
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw PackageError(PackageRule::Io, path.string(), "cannot create (" + text + ")");
    }
    zip_t* zip = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) {
        zip_source_free(source);  // frees the output too
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw PackageError(PackageRule::Io, path.string(), "cannot create (" + text + ")");
    }
    zip_error_fini(&error);
    return ZipArchive::adopt(zip, path);
}

}  // namespace

ZipArchive ZipArchive::create_buffered(const std::filesystem::path& path, std::size_t buffer_size) {
    return open_on_output(new BufferedOutput(path, std::max<std::size_t>(buffer_size, 4096)), path);
}

ZipArchive ZipArchive::create_buffered(int fd, const std::filesystem::path& name, std::function<bool()> cancelled,
                                       std::size_t buffer_size) {
    return open_on_output(new BufferedOutput(fd, std::move(cancelled), std::max<std::size_t>(buffer_size, 4096)), name);
}

ZipArchive ZipArchive::open_read(const std::filesystem::path& path) {
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!zip) {
        std::string text = libzip_error_text(code);
        switch (code) {
        case ZIP_ER_NOZIP: {
            // A local header at the start but no central directory: a zip cut short.
            char magic[4] = {};
            if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
                std::size_t got = std::fread(magic, 1, sizeof magic, f);
                std::fclose(f);
                if (got == 4 && std::memcmp(magic, "PK\x03\x04", 4) == 0)
                    throw PackageError(PackageRule::CorruptZip, path.string(),
                                       "truncated zip archive (no central directory: " + text + ")");
            }
        }
            throw PackageError(PackageRule::NotZip, path.string(), "not a zip archive (" + text + ")");
        case ZIP_ER_INCONS:
        case ZIP_ER_CRC:
        case ZIP_ER_EOF:
        case ZIP_ER_COMPNOTSUPP:
            throw PackageError(PackageRule::CorruptZip, path.string(), "corrupt or truncated zip archive (" + text + ")");
        default:
            throw PackageError(PackageRule::Io, path.string(), "cannot open (" + text + ")");
        }
    }
    return ZipArchive(zip, path);
}

ZipArchive ZipArchive::create(const std::filesystem::path& path) {
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) throw PackageError(PackageRule::Io, path.string(), "cannot create (" + libzip_error_text(code) + ")");
    return ZipArchive(zip, path);
}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
    if (this != &other) {
        if (zip_) zip_discard(zip_);
        zip_ = other.zip_;
        path_ = std::move(other.path_);
        other.zip_ = nullptr;
    }
    return *this;
}

ZipArchive::~ZipArchive() {
    if (zip_) zip_discard(zip_);
}

std::string ZipArchive::error_text() const { return zip_ ? zip_strerror(zip_) : "no archive"; }

std::vector<ZipEntry> ZipArchive::entries() const {
    std::vector<ZipEntry> out;
    zip_int64_t count = zip_get_num_entries(zip_, 0);
    if (count < 0) return out;
    out.reserve(static_cast<std::size_t>(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0)
            throw PackageError(PackageRule::CorruptZip, path_.string(),
                               "cannot read zip entry " + std::to_string(i) + " (" + error_text() + ")");
        const zip_uint64_t required = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE;
        if ((st.valid & required) != required || !st.name)
            throw PackageError(PackageRule::CorruptZip, path_.string(), "zip entry " + std::to_string(i) + " lacks its name or sizes");
        ZipEntry e;
        e.index = static_cast<std::uint64_t>(i);
        e.name = st.name;
        e.size = st.size;
        e.compressed_size = st.comp_size;
        e.crc = (st.valid & ZIP_STAT_CRC) ? st.crc : 0;
        e.method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : 0;
        e.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        out.push_back(std::move(e));
    }
    return out;
}

void ZipArchive::close() {
    if (!zip_) throw PackageError(PackageRule::Usage, path_.string(), "archive already closed");
    if (zip_close(zip_) != 0) {
        std::string text = error_text();
        zip_discard(zip_);
        zip_ = nullptr;
        throw PackageError(PackageRule::Io, path_.string(), "cannot write the archive (" + text + ")");
    }
    zip_ = nullptr;
}

ZipFile::ZipFile(zip_t* zip, std::uint64_t index, const std::string& part) {
    file_ = zip_fopen_index(zip, index, 0);
    if (!file_) {
        zip_error_t* err = zip_get_error(zip);
        int code = zip_error_code_zip(err);
        PackageRule rule = code == ZIP_ER_ENCRNOTSUPP || code == ZIP_ER_NOPASSWD ? PackageRule::EncryptedEntry
                                                                                 : PackageRule::CorruptZip;
        throw PackageError(rule, part, std::string("cannot open zip entry (") + zip_error_strerror(err) + ")");
    }
}

ZipFile& ZipFile::operator=(ZipFile&& other) noexcept {
    if (this != &other) {
        reset();
        file_ = other.file_;
        other.file_ = nullptr;
    }
    return *this;
}

ZipFile::~ZipFile() { reset(); }

void ZipFile::reset() noexcept {
    if (file_) zip_fclose(file_);
    file_ = nullptr;
}

std::size_t ZipFile::read(void* buffer, std::size_t n, const std::string& part) {
    zip_int64_t got = zip_fread(file_, buffer, n);
    if (got < 0) {
        zip_error_t* err = zip_file_get_error(file_);
        int code = zip_error_code_zip(err);
        std::string rule = code == ZIP_ER_CRC ? "CRC check failed" : "cannot decompress";
        throw PackageError(PackageRule::CorruptZip, part, rule + " (" + zip_error_strerror(err) + ")");
    }
    return static_cast<std::size_t>(got);
}

}  // namespace xps
