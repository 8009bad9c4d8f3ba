// Arbitrary bytes as an XPS package: the reader opens it, indexes and checks it, and every part
// is read through a part stream. A package it refuses must be refused with a PackageError (or a
// failure of the system, such as memory); nothing may crash or leak.
#include <cstddef>
#include <cstdint>
#include <new>

#include "memory_file.h"
#include "package/package_error.h"
#include "package/package_reader.h"

using fuzz_support::MemoryFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryFile file(data, size);
  xps::ReaderOptions options;
  // No compression ratio is refused: a small input may inflate a thousandfold, and each input
  // is read twice, so the bound on the bytes inflated keeps every run short.
  options.max_inflated_size = 8u << 20;
  options.max_markup_size = 1u << 20;
  options.max_entries = 4096;
  options.verify_all_parts = true;
  try {
    xps::PackageReader reader(file.Path(), options);
    for (const xps::PartInfo& part : reader.parts()) {
      xps::PartStream stream = reader.open(part.name);
      char buffer[4096];
      while (stream.read(buffer, sizeof buffer) > 0) {
      }
    }
    for (const xps::DocumentInfo& document : reader.sequence().documents) {
      for (const xps::PageInfo& page : document.pages) {
        (void)reader.read_part(page.part, 1u << 20);
        if (page.print_ticket) (void)reader.read_part(*page.print_ticket, 1u << 20);
      }
    }
  } catch (const xps::PackageError&) {
  } catch (const std::bad_alloc&) {
  }
  return 0;
}
