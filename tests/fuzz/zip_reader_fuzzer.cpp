// Arbitrary bytes as a zip archive, read by our reader and by libzip: every entry our reader
// delivers must be one libzip delivers too, under the same name and with the same bytes. Our
// reader may refuse what libzip reads (it is stricter where readers could disagree), never the
// other way round with bytes of its own; and it refuses only with a PackageError.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "memory_file.h"
#include "package/entry_reader.h"
#include "package/package_error.h"
#include "package/zip_reader.h"

namespace {

// Entries larger than this are not compared: a small input may declare gigabytes.
constexpr std::uint64_t kLargest = 4u << 20;
constexpr std::size_t kMostEntries = 4096;

struct Ours {
  std::string name;
  std::optional<std::string> bytes;  // nullopt: refused or not compared
};

[[noreturn]] void Differ(const std::string& what) {
  std::fprintf(stderr, "our reader and libzip differ: %s\n", what.c_str());
  std::abort();
}

std::optional<std::string> ReadLibzip(zip_t* zip, zip_uint64_t index) {
  zip_file_t* f = zip_fopen_index(zip, index, 0);
  if (!f) return std::nullopt;
  std::string out;
  char buffer[4096];
  zip_int64_t n;
  while ((n = zip_fread(f, buffer, sizeof buffer)) > 0) {
    out.append(buffer, static_cast<size_t>(n));
    if (out.size() > kLargest) break;
  }
  zip_fclose(f);
  if (n < 0) return std::nullopt;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::MemoryFile file(data, size);
  std::vector<Ours> ours;
  try {
    xps::ZipReader zip = xps::ZipReader::open(file.Path());
    if (zip.entries().size() > kMostEntries) return 0;
    for (const xps::ZipEntry& e : zip.entries()) {
      Ours entry{e.name, std::nullopt};
      if (e.size <= kLargest) {
        try {
          xps::EntryReader reader(zip, e.index, e.name);
          std::string bytes;
          char buffer[4096];
          while (size_t n = reader.read(buffer, sizeof buffer, e.name)) bytes.append(buffer, n);
          entry.bytes = std::move(bytes);
        } catch (const xps::PackageError&) {
        }
      }
      ours.push_back(std::move(entry));
    }
  } catch (const xps::PackageError&) {
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
  if (!source) std::abort();
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  bool delivered = false;
  for (const Ours& o : ours) delivered = delivered || o.bytes.has_value();
  if (!zip) {
    zip_source_free(source);
    if (delivered) Differ("libzip refuses to open an archive whose entries we read");
    return 0;
  }
  if (static_cast<size_t>(zip_get_num_entries(zip, 0)) != ours.size())
    Differ("the number of entries: ours " + std::to_string(ours.size()) + ", libzip's " +
           std::to_string(zip_get_num_entries(zip, 0)));
  for (size_t i = 0; i < ours.size(); ++i) {
    const char* name = zip_get_name(zip, i, ZIP_FL_ENC_RAW);
    if (!name || ours[i].name != name) Differ("the name of entry " + std::to_string(i));
    if (!ours[i].bytes) continue;
    std::optional<std::string> theirs = ReadLibzip(zip, i);
    if (!theirs) Differ("libzip refuses entry \"" + ours[i].name + "\", which we read");
    if (*theirs != *ours[i].bytes) Differ("the bytes of entry \"" + ours[i].name + "\"");
  }
  zip_discard(zip);
  return 0;
}
