#include "package/zip_archive.h"

#include "package/package_error.h"

#include <cstdio>
#include <cstring>

namespace xps {
namespace {

std::string libzip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

}  // namespace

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
