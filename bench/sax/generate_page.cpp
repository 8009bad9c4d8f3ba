// Writes a fixed page of about N MiB of realistic markup (the benchmarks' shared generator:
// nested canvases, paths, glyph runs with escaped UnicodeStrings, resources). Deterministic.
// Usage: sax_bench_generate <output file> <MiB>
#include <cstdio>
#include <cstdlib>

#include "../common/page_markup.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <output> <MiB>\n", argv[0]);
    return 2;
  }
  const auto bytes = static_cast<std::uint64_t>(std::atoll(argv[2])) * 1024 * 1024;
  if (!bench::PageMarkup(12345).WriteFile(argv[1], bytes)) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
