// Drivers for bench/package/run.sh:
//   package_bench generate DIR          writes DIR/job.xps (1,000 pages, 3,000 parts), DIR/big.xps
//                                       (one 100 MB page) and DIR/small.xps (one 1 MB page)
//   package_bench copy IN OUT           unchanged copy through reader and writer; prints seconds
//   package_bench stream IN             reads the first page as a stream; prints bytes, seconds
//                                       and the peak resident set in KiB
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../common/page_markup.h"
#include "package/package_error.h"
#include "package/package_reader.h"
#include "package/package_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Linux gives ru_maxrss in KiB. It is the highest value since the process began and never falls,
// so each measurement needs a process of its own.
long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Odd pages are portrait and even ones landscape, so neighbouring pages never share a ticket.
std::string ticket(int page) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/"
           "printing/printschemaframework\" version=\"1\"><psf:Feature name=\"psk:PageOrientation\"><psf:Option name=\"psk:" +
           std::string(page % 2 ? "Portrait" : "Landscape") + "\"/></psf:Feature></psf:PrintTicket>";
}

void generate_job(const std::string& path) {
    // Kept outside the loop so that its state runs on; one made anew for each page would give 1000
    // identical pages.
    bench::PageMarkup markup(42);
    xps::PackageWriter writer(path, xps::WriterOptions{xps::Flavor::Xps, 6});
    writer.set_sequence({});
    writer.add_document({"/Documents/1/FixedDocument.fdoc"});
    for (int p = 1; p <= 1000; ++p) {
        // For 6000 bytes the generator takes 6000 / 1900 - 1 = 2 as depth: three canvases, one
        // inside the other.
        xps::PageEntry page("/Documents/1/Pages/" + std::to_string(p) + ".fpage", xps::PartSource::from_bytes(markup.Page(6000)));
        page.print_ticket = xps::NewPart("/Documents/1/Metadata/Page" + std::to_string(p) + "_PT.xml", "",
                                         xps::PartSource::from_bytes(ticket(p)));
        writer.add_page(std::move(page));
    }
    writer.commit();
}

// The page is streamed into a part output first, in pieces of about 1 MiB, so even the 100 MiB
// page is never held here as one string. finish() then yields the source that add_page takes.
void generate_single(const std::string& path, std::size_t bytes) {
    xps::PackageWriter writer(path, xps::WriterOptions{xps::Flavor::Xps, 1});
    xps::PartOutput out = writer.new_part_output();
    bench::PageMarkup(7).Write(bytes, [&out](const std::string& piece) { out.write(piece); });
    writer.set_sequence({});
    writer.add_document({"/Documents/1/FixedDocument.fdoc"});
    writer.add_page({"/Documents/1/Pages/1.fpage", out.finish()});
    writer.commit();
}

// The time covers opening the input, the copy and the commit. The reader is declared before the
// writer, so it is destroyed after it, and the output takes its flavor from the input.
int copy(const std::string& in, const std::string& out) {
    auto start = Clock::now();
    xps::PackageReader reader(in);
    xps::PackageWriter writer(out, xps::WriterOptions{reader.flavor()});
    xps::copy_unchanged(reader, writer);
    writer.commit();
    std::printf("%.6f\n", seconds_since(start));
    return 0;
}

int stream(const std::string& in) {
    auto start = Clock::now();
    xps::PackageReader reader(in);
    // at() throws if the package has no document or the document has no page; main prints the
    // message and returns 1.
    const std::string& page = reader.sequence().documents.at(0).pages.at(0).part;
    xps::PartStream s = reader.open(page);
    // The bytes are counted and overwritten in one 64 KiB buffer, so the peak printed below
    // doesn't grow through anything this function keeps.
    std::vector<char> buf(64 * 1024);
    std::uint64_t total = 0;
    while (std::size_t got = s.read(buf.data(), buf.size())) total += got;
    std::printf("%llu %.3f %ld\n", static_cast<unsigned long long>(total), seconds_since(start), peak_rss_kib());
    // The figures are printed either way; a total that differs from the stated size shows only in
    // the exit code.
    return total == s.size() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::string cmd = argc > 1 ? argv[1] : "";
        if (cmd == "generate" && argc == 3) {
            std::string dir = argv[2];
            generate_job(dir + "/job.xps");
            // 100u << 20 is 104857600 bytes. Both single pages start from the same seed.
            generate_single(dir + "/big.xps", 100u << 20);
            generate_single(dir + "/small.xps", 1u << 20);
            return 0;
        }
        if (cmd == "copy" && argc == 4) return copy(argv[2], argv[3]);
        if (cmd == "stream" && argc == 3) return stream(argv[2]);
        std::fprintf(stderr, "usage: %s generate DIR | copy IN OUT | stream IN\n", argv[0]);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
