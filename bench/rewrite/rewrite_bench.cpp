// Turns a generated fixed page through FixedPageSaxConvertor with file-backed pipeline streams,
// and parses the same page with a bare libxml2 SAX2 parser, so that run.sh can compare the two.
//
//   rewrite_bench generate PAGE MEGABYTES   write a fixed page of about that size
//   rewrite_bench sax PAGE                  bare libxml2 SAX2 parse
//   rewrite_bench convert PAGE OUT          the page writer's conversion into OUT
// The two measuring modes print "seconds=<s> peak_kb=<kb>" (peak resident memory of the process).
#include <sys/resource.h>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "../common/page_markup.h"
#include "FileStreams.h"
#include "com/combase.h"
#include "xps/FixedPageSaxConvertor.h"
#include "xps/FixedPageSaxHandlerBase.h"

namespace {
using rewrite_bench::FileReadStream;
using rewrite_bench::FileWriteStream;

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int Generate(const char* path, double megabytes) {
  return bench::PageMarkup(12345).WriteFile(path, static_cast<std::uint64_t>(megabytes * 1024 * 1024)) ? 0 : 2;
}

void NoStart(void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
             const xmlChar**) {}
void NoEnd(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}
void NoText(void*, const xmlChar*, int) {}

int BareSax(const char* path) {
  const auto start = std::chrono::steady_clock::now();
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = NoStart;
  sax.endElementNs = NoEnd;
  sax.characters = NoText;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return 2;
  static char chunk[64 * 1024];
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, path);
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET);
  std::size_t got;
  int rc = 0;
  while (rc == 0 && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    rc = xmlParseChunk(ctxt, chunk, static_cast<int>(got), 0);
  if (rc == 0) rc = xmlParseChunk(ctxt, nullptr, 0, 1);
  const bool wellFormed = rc == 0 && ctxt->wellFormed;
  xmlFreeParserCtxt(ctxt);
  std::fclose(file);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (!wellFormed) {
    std::fprintf(stderr, "bare parse failed\n");
    return 1;
  }
  std::printf("seconds=%.3f peak_kb=%ld\n", elapsed.count(), PeakKilobytes());
  return 0;
}

class FileConvertor final : public FixedPageSaxConvertor {
 public:
  FileConvertor(IPrintReadStream* pRead, IPrintWriteStream* pWrite) : m_pRead(pRead), m_pWrite(pWrite) {}

 protected:
  void GetReadStream(ComPtr<IPrintReadStream>& pReadStream) override { pReadStream = m_pRead; }
  void GetWriteStream(ComPtr<IPrintWriteStream>& pWriteStream) override { pWriteStream = m_pWrite; }
  void CreateHandler(ComPtr<ISAXContentHandler>& pHandler, std::ostream& out) override {
    pHandler.Attach(new FixedPageSaxHandlerBase(out, 90.0f, 1.0f));
  }

 private:
  ComPtr<IPrintReadStream> m_pRead;
  ComPtr<IPrintWriteStream> m_pWrite;
};

int Convert(const char* page, const char* output) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 2;
  int rc = 0;
  {
    ComPtr<FileReadStream> pRead;
    pRead.Attach(new FileReadStream(page));
    ComPtr<FileWriteStream> pWrite;
    pWrite.Attach(new FileWriteStream(output));
    if (!pRead->IsOpen() || !pWrite->IsOpen()) {
      rc = 2;
    } else {
      const auto start = std::chrono::steady_clock::now();
      try {
        FileConvertor convertor(pRead.Get(), pWrite.Get());
        convertor.Convert();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        std::printf("seconds=%.3f peak_kb=%ld writes=%llu\n", elapsed.count(), PeakKilobytes(), pWrite->WriteCount());
      } catch (const std::exception& e) {
        std::fprintf(stderr, "conversion failed: %s\n", e.what());
        rc = 1;
      }
    }
  }
  CoUninitialize();
  return rc;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "generate") == 0) return Generate(argv[2], std::atof(argv[3]));
  if (argc == 3 && std::strcmp(argv[1], "sax") == 0) return BareSax(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "convert") == 0) return Convert(argv[2], argv[3]);
  std::fprintf(stderr, "usage: rewrite_bench generate PAGE MEGABYTES | sax PAGE | convert PAGE OUT\n");
  return 2;
}
