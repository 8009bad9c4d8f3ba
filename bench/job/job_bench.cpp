// Data and drivers of bench/run.sh:
//   job_bench page OUT BYTES                       a fixed page file of about BYTES
//   job_bench job OUT PAGES BYTES turn|keep        an XPS job of PAGES pages of about BYTES each,
//                                                  with job, document and page tickets and font
//                                                  resources; "turn": every page must be turned
//                                                  (tray 5, portrait, long edge first), "keep":
//                                                  none must (tray 1)
//   job_bench distinct OUT PAGES BYTES             as "job ... turn", with page tickets of three
//                                                  kinds in turn (the output colour differs), so
//                                                  that neither two pages nor two neighbouring
//                                                  tickets are alike (every page's markup differs)
//   job_bench job OUT PAGES BYTES turn-distinct-tickets
//                                                  as "turn", every page's ticket a different one
//   job_bench attribute OUT BYTES                  a job of one page that turns, whose one path
//                                                  has a Data attribute of about BYTES
//   job_bench parts OUT COUNT                      a job of one small page and COUNT parts that no
//                                                  page refers to (as document structure or
//                                                  thumbnails are)
//   job_bench tickets PAGES                        the ticket work of that many pages alone:
//                                                  scope updates and the five option reads per
//                                                  page; prints microseconds per page
//   job_bench deflate isal|zlib LEVEL FILE         deflates FILE as the package writer does
//                                                  with that library; prints seconds and the
//                                                  deflated size
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "../common/page_markup.h"
#include "com/combase.h"
#include "oleaut/oleauto.h"
#include "package/deflater.h"
#include "package/package_writer.h"
#include "pipeline/parts.h"
#include "pipeline/streams.h"
#include "win32/usertoken.h"
#include "xps/printschema/PrintTicketOptionHandler.h"
#include "xps/printschema/ScopeTicketProvider.h"

namespace {

// Ends with the root element still open. Each ticket below appends its features and closes it with
// </psf:PrintTicket>. The ns0000 prefix must be declared here because PageTicket names its trays
// with it.
const char* const kTicketHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
    "xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:ns0000=\"urn:xpsfilterpipe:driver-private-keywords\" version=\"1\">\n";

// The name gets the psk: prefix here, but the option must bring its own, so that a private option
// can be named too: PageInputBin with ns0000:Tray5 becomes psk:PageInputBin holding ns0000:Tray5.
// Nothing is escaped, so both must be fit for an XML attribute.
std::string Feature(const char* name, const std::string& option) {
  return std::string("  <psf:Feature name=\"psk:") + name + "\"><psf:Option name=\"" + option + "\"/></psf:Feature>\n";
}

// kTicketHead is a plain pointer, so the + compiles only because Feature returns a std::string. A
// pointer followed directly by another pointer, such as kLetter, would not.
std::string JobTicket() {
  return kTicketHead + Feature("JobFeedDirection", "psk:LongEdgeFirst") + Feature("JobCollateAllDocuments", "psk:Collated") +
         "</psf:PrintTicket>\n";
}

// The sizes are in microns: 215900 / 25400 is 8.5 inches and 279400 / 25400 is 11. That matches
// the 816 by 1056 page of the markup at 96 units to the inch. TicketWork compares the option name,
// so a change here must be made there as well.
const char* const kLetter =
    "  <psf:Feature name=\"psk:PageMediaSize\"><psf:Option name=\"psk:NorthAmericaLetter\">"
    "<psf:ScoredProperty name=\"psk:MediaSizeWidth\"><psf:Value xsi:type=\"xsd:integer\">215900</psf:Value>"
    "</psf:ScoredProperty><psf:ScoredProperty name=\"psk:MediaSizeHeight\"><psf:Value xsi:type=\"xsd:integer\">"
    "279400</psf:Value></psf:ScoredProperty></psf:Option></psf:Feature>\n";

// Carries the same media size as the page tickets, so the document and page scopes agree on it.
std::string DocumentTicket() {
  return kTicketHead + Feature("DocumentDuplex", "psk:OneSided") + kLetter + "</psf:PrintTicket>\n";
}

// A page's own ticket replaces the page scope whole, so it says all the page settings. With a
// serial number every page's ticket is a different one, as when each page was set on its own.
std::string PageTicket(bool turn, int variant = 0, long serial = 0) {
  static const char* const kColours[] = {"psk:Color", "psk:Grayscale", "psk:Monochrome"};
  return kTicketHead + Feature("PageOrientation", "psk:Portrait") +
         Feature("PageInputBin", turn ? "ns0000:Tray5" : "ns0000:Tray1") + Feature("PageOutputColor", kColours[variant % 3]) +
         (serial ? "  <psf:Feature name=\"ns0000:PageSerial\"><psf:Option name=\"ns0000:S" + std::to_string(serial) +
                       "\"/></psf:Feature>\n"
                 : std::string()) +
         kLetter + "</psf:PrintTicket>\n";
}

// Gives 24 KiB of pseudo-random bytes that deflate can hardly shrink. The seed depends on the
// index (77 for font 0, 80 for font 3), so the fonts differ from each other but are the same on
// each run.
std::string FontBytes(int index) {
  std::string font(24 * 1024, '\0');
  unsigned seed = 77u + static_cast<unsigned>(index);
  for (char& c : font) {
    seed = seed * 1103515245u + 12345u;
    // Takes bits 16 to 23 because the low bits of such a generator repeat after short periods; the
    // lowest one merely alternates.
    c = static_cast<char>(seed >> 16);
  }
  return font;
}

int MakeJob(const std::string& out, long pages, std::uint64_t bytes, bool turn, int ticket_kinds = 1,
            bool distinctTickets = false) {
  bench::PageMarkup markup(12345);
  // Deflated as most producers do, at zlib's level 6.
  xps::PackageWriter writer(out, xps::WriterOptions{xps::Flavor::Xps, 6, xps::DeflateLibrary::Zlib});
  writer.set_sequence({"/FixedDocumentSequence.fdseq",
                       xps::NewPart("/Metadata/Job_PT.xml", "", xps::PartSource::from_bytes(JobTicket()))});
  writer.add_document({"/Documents/1/FixedDocument.fdoc",
                       xps::NewPart("/Documents/1/Metadata/Document_PT.xml", "", xps::PartSource::from_bytes(DocumentTicket()))});
  std::string tickets[3];
  for (int k = 0; k < 3; ++k) tickets[k] = PageTicket(turn, k % ticket_kinds);
  // Each font deflated once; every page hands over the same content, which is written once.
  std::vector<xps::PartSource> fonts;
  for (int f = 0; f < bench::PageMarkup::kFonts; ++f) {
    xps::PartOutput output = writer.new_part_output();
    output.write(FontBytes(f));
    fonts.push_back(output.finish());
  }
  for (long p = 1; p <= pages; ++p) {
    xps::PartSource content;
    if (bytes > (8u << 20)) {
      xps::PartOutput output = writer.new_part_output();
      markup.Write(bytes, [&output](const std::string& piece) { output.write(piece); });
      content = output.finish();
    } else {
      content = xps::PartSource::from_bytes(markup.Page(bytes));
    }
    xps::PageEntry page("/Documents/1/Pages/" + std::to_string(p) + ".fpage", std::move(content));
    page.print_ticket = xps::NewPart("/Documents/1/Metadata/Page" + std::to_string(p) + "_PT.xml", "",
                                     xps::PartSource::from_bytes(distinctTickets ? PageTicket(turn, 0, p) : tickets[p % 3]));
    for (int f = 0; f < bench::PageMarkup::kFonts; ++f)
      page.resources.emplace_back(bench::PageMarkup::FontPart(f), "application/vnd.ms-package.obfuscated-opentype", fonts[static_cast<size_t>(f)]);
    page.width = "816";
    page.height = "1056";
    writer.add_page(std::move(page));
  }
  writer.commit();
  return 0;
}

// A job of one page that turns and whose one path has a Data attribute of about `bytes` bytes.
int MakeJobWithOneLargeAttribute(const std::string& out, std::uint64_t bytes) {
  xps::PackageWriter writer(out, xps::WriterOptions{xps::Flavor::Xps, 6, xps::DeflateLibrary::Zlib});
  writer.set_sequence({"/FixedDocumentSequence.fdseq",
                       xps::NewPart("/Metadata/Job_PT.xml", "", xps::PartSource::from_bytes(JobTicket()))});
  writer.add_document({"/Documents/1/FixedDocument.fdoc",
                       xps::NewPart("/Documents/1/Metadata/Document_PT.xml", "", xps::PartSource::from_bytes(DocumentTicket()))});
  xps::PartOutput output = writer.new_part_output();
  output.write(
      "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"816\" Height=\"1056\" "
      "xml:lang=\"en-US\">\n  <Path Fill=\"#FF000000\" Data=\"M 10,10");
  std::string piece;
  unsigned seed = 4321u;
  for (std::uint64_t written = 0; written < bytes; written += piece.size()) {
    piece.clear();
    while (piece.size() < (1u << 20)) {
      seed = seed * 1103515245u + 12345u;
      piece += " L " + std::to_string((seed >> 8) % 816) + "," + std::to_string((seed >> 4) % 1056);
    }
    output.write(piece);
  }
  output.write(" Z\"/>\n</FixedPage>\n");
  xps::PageEntry page("/Documents/1/Pages/1.fpage", output.finish());
  page.print_ticket = xps::NewPart("/Documents/1/Metadata/Page1_PT.xml", "", xps::PartSource::from_bytes(PageTicket(true)));
  page.width = "816";
  page.height = "1056";
  writer.add_page(std::move(page));
  writer.commit();
  return 0;
}

int MakeJobWithUnreferencedParts(const std::string& out, long count) {
  bench::PageMarkup markup(12345);
  xps::PackageWriter writer(out, xps::WriterOptions{xps::Flavor::Xps, 6});
  writer.set_sequence({"/FixedDocumentSequence.fdseq"});
  writer.add_document({"/Documents/1/FixedDocument.fdoc"});
  // For 4000 bytes the generator takes 4000 / 1900 - 1 = 1 as depth, that is, canvases with one
  // more nested inside.
  xps::PageEntry page("/Documents/1/Pages/1.fpage", xps::PartSource::from_bytes(markup.Page(4000)));
  page.width = "816";
  page.height = "1056";
  writer.add_page(std::move(page));
  // Each part holds just the digits of its number, so the work grows with the number of parts and
  // hardly with their size. A count of 0 leaves the one page alone.
  for (long i = 0; i < count; ++i)
    writer.add_part(xps::NewPart("/Parts/" + std::to_string(i) + ".bin", "application/octet-stream",
                                 xps::PartSource::from_bytes(std::to_string(i))));
  writer.commit();
  return 0;
}

// One page that turns, with `count` required resources of its own.
int MakeJobWithResources(const std::string& out, long count) {
  bench::PageMarkup markup(12345);
  xps::PackageWriter writer(out, xps::WriterOptions{xps::Flavor::Xps, 6});
  writer.set_sequence({"/FixedDocumentSequence.fdseq"});
  writer.add_document({"/Documents/1/FixedDocument.fdoc"});
  xps::PageEntry page("/Documents/1/Pages/1.fpage", xps::PartSource::from_bytes(markup.Page(4000)));
  page.print_ticket = xps::NewPart("/Documents/1/Metadata/Page1_PT.xml", "", xps::PartSource::from_bytes(PageTicket(true)));
  for (long i = 0; i < count; ++i)
    page.resources.emplace_back("/Resources/" + std::to_string(i) + ".png", "image/png", xps::PartSource::from_bytes(std::to_string(i)));
  page.width = "816";
  page.height = "1056";
  writer.add_page(std::move(page));
  writer.commit();
  return 0;
}

// Copies the text into a shared string, so the caller may pass a temporary. Attach takes the new
// object without another AddRef; a plain assignment would add a reference that nobody releases.
ComPtr<IPrintReadStream> ReadStreamOf(const std::string& text) {
  ComPtr<IPrintReadStream> stream;
  stream.Attach(new pipeline::MemoryReadStream(std::make_shared<const std::string>(text)));
  return stream;
}

// Copies the text on each call. In TicketWork that copy is part of the time measured for each
// page.
ComPtr<pipeline::TicketPart> TicketOf(const std::string& name, const std::string& text) {
  return pipeline::MakeCom<pipeline::TicketPart>(
      name, "application/vnd.ms-printing.printticket+xml",
      std::make_shared<pipeline::MemorySource>(std::make_shared<const std::string>(text)), nullptr);
}

// What the filter does with tickets for each page, without the page itself: bring the scope
// tickets up to date for the part and read the five settings the decision needs.
int TicketWork(long pages) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 2;
  int rc = 0;
  {
    // This block closes before CoUninitialize, so the provider, the streams and the parts are
    // destroyed while COM is still initialized.
    HANDLE token = IssueUserToken("bench");
    ScopeTicketProvider provider;
    BSTR printer = SysAllocString(L"XPS Printer");
    auto base = ReadStreamOf(PageTicket(false));
    if (FAILED(provider.Open(base.Get(), printer, token))) {
      std::fprintf(stderr, "cannot open the scope ticket provider\n");
      return 1;
    }
    // One empty source stands in for the content of the sequence, the document and all pages, as
    // only their tickets matter here.
    auto empty = std::make_shared<pipeline::MemorySource>(std::make_shared<const std::string>());
    auto sequence = pipeline::MakeCom<pipeline::SequencePart>("/FixedDocumentSequence.fdseq", "", empty, nullptr);
    sequence->SetPrintTicket(TicketOf("/Metadata/Job_PT.xml", JobTicket()).Get());
    auto document = pipeline::MakeCom<pipeline::DocumentPart>("/Documents/1/FixedDocument.fdoc", "", empty, nullptr);
    document->SetPrintTicket(TicketOf("/Documents/1/Metadata/Document_PT.xml", DocumentTicket()).Get());
    const std::string ticket = PageTicket(true);
    // The outer scopes are set once, sequence before document, ahead of the clock. The loop then
    // measures page updates alone.
    provider.UpdateForPart(static_cast<IFixedDocumentSequence*>(sequence.Get()));
    provider.UpdateForPart(static_cast<IFixedDocument*>(document.Get()));
    unsigned turned = 0;
    const auto start = std::chrono::steady_clock::now();
    // The try lies inside the cleanup: a throw sets rc to 1, and the provider, the string and the
    // token are still given back below.
    try {
      for (long p = 1; p <= pages; ++p) {
        auto page = pipeline::MakeCom<pipeline::PagePart>("/Documents/1/Pages/" + std::to_string(p) + ".fpage", "", empty,
                                                          nullptr);
        page->SetPrintTicket(TicketOf("/Documents/1/Metadata/Page" + std::to_string(p) + "_PT.xml", ticket).Get());
        if (FAILED(provider.UpdateForPart(static_cast<IFixedPage*>(page.Get())))) throw std::runtime_error("scope update failed");
        // Made after UpdateForPart, so that the reads see the scopes of this page.
        PrintTicketOptionHandler options(&provider);
        ScopedBstr feed = options.GetJobFeedDirection();
        ScopedBstr bin = options.GetPageInputBin();
        ScopedBstr orientation = options.GetPageOrientation();
        ScopedBstr output = options.GetJobOutputPaperSize();
        const PaperSize media = options.GetPageMediaSize();
        // The test of p comes first, so the environment is looked up for page 1 only. The variable
        // counts as set even when empty, and the printing falls within the measured time.
        if (p == 1 && std::getenv("JOB_BENCH_SHOW"))
          std::fprintf(stderr, "%ls %ls %ls %ls %ls\n", feed.Get(), bin.Get(), orientation.Get(), output.Get(),
                       media.GetName().c_str());
        // Adds 1 only if all five reads gave something usable. The bin must have five characters,
        // as Tray5 has without its prefix; ns0000:Tray5 would have 12.
        turned += SysStringLen(bin.Get()) == 5 && media.GetName() == L"NorthAmericaLetter" && SysStringLen(feed.Get()) > 0 &&
                  SysStringLen(orientation.Get()) > 0 && SysStringLen(output.Get()) > 0;
      }
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      // Seconds to microseconds per page: 0.05 s for 1000 pages is 0.05 * 1e6 / 1000 = 50.00.
      std::printf("%.2f\n", elapsed.count() * 1e6 / static_cast<double>(pages));
      // Guards against a good time for reads that found nothing. The time is already printed by
      // then, so callers must look at the exit code as well.
      if (turned != static_cast<unsigned>(pages)) {
        std::fprintf(stderr, "the settings read were not those of the tickets (%u of %ld)\n", turned, pages);
        rc = 1;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ticket work failed: %s\n", e.what());
      rc = 1;
    }
    // The provider was opened with the printer name and the token, so it is closed before either
    // is given up.
    provider.Close();
    SysFreeString(printer);
    RevokeUserToken(token);
  }
  CoUninitialize();
  return rc;
}

// The writer's deflate alone, in the 256 KB pieces its part outputs take.
int DeflateFile(const std::string& library, int level, const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return 1;
  }
  // The whole file is read before the clock starts, which keeps disk time out of the result.
  std::string data;
  char chunk[1 << 16];
  while (size_t n = std::fread(chunk, 1, sizeof chunk, in)) data.append(chunk, n);
  std::fclose(in);
  // Any name other than "zlib" selects ISA-L.
  xps::Deflater deflater(library == "zlib" ? xps::DeflateLibrary::Zlib : xps::DeflateLibrary::Isal, level);
  std::string out;
  std::uint64_t total = 0;
  const auto start = std::chrono::steady_clock::now();
  constexpr size_t kPiece = 256 * 1024;
  for (size_t at = 0; at < data.size(); at += kPiece) {
    const size_t n = std::min(kPiece, data.size() - at);
    // The third argument marks the last piece. A file of 600 KiB goes in as 256, 256 and 88 KiB
    // with the mark on the third; one of 512 KiB has it on the second.
    deflater.compress(data.data() + at, n, at + n == data.size(), out);
    // Only the size is kept. Clearing out each time keeps the deflated data from piling up and
    // from being counted twice.
    total += out.size();
    out.clear();
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%.4f %llu\n", elapsed.count(), static_cast<unsigned long long>(total));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "page" && argc == 4)
      return bench::PageMarkup(12345).WriteFile(argv[2], std::strtoull(argv[3], nullptr, 10)) ? 0 : 1;
    if (mode == "job" && argc == 6)
      return MakeJob(argv[2], std::atol(argv[3]), std::strtoull(argv[4], nullptr, 10),
                     std::strncmp(argv[5], "turn", 4) == 0, 1, std::strcmp(argv[5], "turn-distinct-tickets") == 0);
    if (mode == "distinct" && argc == 5)
      return MakeJob(argv[2], std::atol(argv[3]), std::strtoull(argv[4], nullptr, 10), true, 3);
    if (mode == "attribute" && argc == 4) return MakeJobWithOneLargeAttribute(argv[2], std::strtoull(argv[3], nullptr, 10));
    if (mode == "parts" && argc == 4) return MakeJobWithUnreferencedParts(argv[2], std::atol(argv[3]));
    if (mode == "resources" && argc == 4) return MakeJobWithResources(argv[2], std::atol(argv[3]));
    if (mode == "tickets" && argc == 3) return TicketWork(std::atol(argv[2]));
    if (mode == "deflate" && argc == 5) return DeflateFile(argv[2], std::atoi(argv[3]), argv[4]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "job_bench: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: job_bench page OUT BYTES | job OUT PAGES BYTES turn|turn-distinct-tickets|keep | distinct OUT PAGES BYTES | "
               "attribute OUT BYTES | parts OUT COUNT | resources OUT COUNT | tickets PAGES | "
               "deflate isal|zlib LEVEL FILE\n");
  return 2;
}
