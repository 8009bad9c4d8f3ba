#pragma once

// What our zip reader and libzip (the reference) make of one archive, side by side.

#include <zip.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "package/entry_reader.h"
#include "package/package_error.h"
#include "package/zip_reader.h"

namespace xps {

// What a reader made of an archive: every entry's bytes by name, or the refusal's text.
struct Reading {
    std::map<std::string, std::string> parts;
    std::optional<std::string> refusal;
};

inline Reading read_ours(const std::filesystem::path& path) {
    Reading r;
    try {
        ZipReader zip = ZipReader::open(path);
        for (const auto& e : zip.entries()) {
            EntryReader entry(zip, e.index, "/" + e.name);
            std::string bytes;
            char buffer[4096];
            while (std::size_t n = entry.read(buffer, sizeof buffer, "/" + e.name)) bytes.append(buffer, n);
            r.parts[e.name] = bytes;
        }
    } catch (const PackageError& e) {
        r.parts.clear();
        r.refusal = e.what();
    }
    return r;
}

// libzip in its strict mode, every entry read to its end (which checks its CRC).
inline Reading read_libzip(const std::filesystem::path& path) {
    Reading r;
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip) {
        r.refusal = "libzip refuses to open it (error " + std::to_string(error) + ")";
        return r;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0) && !r.refusal; ++i) {
        const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        zip_file_t* f = name ? zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0) : nullptr;
        if (!f) {
            r.refusal = std::string("libzip refuses an entry: ") + zip_strerror(zip);
            break;
        }
        std::string bytes;
        char buffer[4096];
        zip_int64_t n;
        while ((n = zip_fread(f, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
        if (n < 0) r.refusal = std::string("libzip refuses an entry: ") + zip_file_strerror(f);
        zip_fclose(f);
        r.parts[name] = bytes;
    }
    zip_discard(zip);
    if (r.refusal) r.parts.clear();
    return r;
}

}  // namespace xps
