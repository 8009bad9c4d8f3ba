#pragma once

// Builds small packages in code for the package reader and writer tests.

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "package/xps_schema.h"

namespace fixture {

namespace fs = std::filesystem;

struct Entry {
    std::string name;
    std::string data;
    bool compress = true;
};

struct ZipCloser {
    void operator()(zip_t* z) const noexcept { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

inline void write_zip(const fs::path& path, const std::vector<Entry>& entries) {
    int err = 0;
    ZipPtr zip(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err));
    if (!zip) throw std::runtime_error("cannot create " + path.string());
    for (const auto& e : entries) {
        zip_source_t* src = zip_source_buffer(zip.get(), e.data.data(), e.data.size(), 0);
        zip_int64_t idx = zip_file_add(zip.get(), e.name.c_str(), src, ZIP_FL_ENC_GUESS);
        if (idx < 0) {
            zip_source_free(src);
            throw std::runtime_error("cannot add " + e.name + ": " + zip_strerror(zip.get()));
        }
        zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(idx), e.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 6);
    }
    if (zip_close(zip.get()) != 0) throw std::runtime_error(std::string("cannot write zip: ") + zip_strerror(zip.get()));
    (void)zip.release();
}

inline ZipPtr open_zip(const fs::path& path) {
    int err = 0;
    ZipPtr zip(zip_open(path.c_str(), ZIP_RDONLY, &err));
    if (!zip) throw std::runtime_error("cannot open " + path.string());
    return zip;
}

/// An entry's bytes; compressed = as stored (no decompression).
inline std::string read_entry(const fs::path& path, const std::string& name, bool compressed = false) {
    ZipPtr zip = open_zip(path);
    zip_stat_t st;
    if (zip_stat(zip.get(), name.c_str(), 0, &st) != 0) throw std::runtime_error("no entry " + name);
    zip_file_t* f = zip_fopen(zip.get(), name.c_str(), compressed ? ZIP_FL_COMPRESSED : 0);
    if (!f) throw std::runtime_error("cannot open entry " + name);
    std::string out(compressed ? st.comp_size : st.size, '\0');
    zip_int64_t got = zip_fread(f, out.data(), out.size());
    zip_fclose(f);
    out.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return out;
}

inline std::vector<std::string> entry_names(const fs::path& path) {
    ZipPtr zip = open_zip(path);
    std::vector<std::string> names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip.get(), 0); ++i) names.push_back(zip_get_name(zip.get(), i, 0));
    return names;
}

inline zip_stat_t stat_entry(const fs::path& path, const std::string& name) {
    ZipPtr zip = open_zip(path);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip.get(), name.c_str(), 0, &st) != 0) throw std::runtime_error("no entry " + name);
    return st;
}

/// A directory removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("xpspkg-test-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline std::string content_types_xml(const std::string& extra = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"fdseq\" ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>"
           "<Default Extension=\"fdoc\" ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>"
           "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/vnd.ms-printing.printticket+xml\"/>"
           "<Default Extension=\"ttf\" ContentType=\"application/vnd.ms-opentype\"/>"
           "<Default Extension=\"png\" ContentType=\"image/png\"/>" +
           extra + "</Types>";
}

inline std::string rels_xml(const std::vector<std::pair<std::string, std::string>>& type_target) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    int n = 0;
    for (const auto& [type, target] : type_target)
        out += "<Relationship Id=\"r" + std::to_string(n++) + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
    return out + "</Relationships>";
}

inline std::string page_markup(int doc, int page, std::size_t padding = 0) {
    std::string ns = "http://schemas.microsoft.com/xps/2005/06";
    std::string out = "<FixedPage xmlns=\"" + ns + "\" Width=\"816\" Height=\"1056\" xml:lang=\"en-US\">"
                      "<Path Data=\"M 0,0 L " + std::to_string(doc) + "," + std::to_string(page) + "\" Fill=\"#FF000000\"/>";
    std::mt19937 rng(static_cast<unsigned>(doc * 1000 + page));
    while (out.size() < padding)
        out += "<Path Data=\"M " + std::to_string(rng() % 1000) + "," + std::to_string(rng() % 1000) + " L " +
               std::to_string(rng() % 1000) + "," + std::to_string(rng() % 1000) + "\"/>";
    return out + "</FixedPage>";
}

inline std::string ticket_markup(const std::string& scope) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><psf:PrintTicket "
           "xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" version=\"1\">"
           "<!-- " + scope + " --></psf:PrintTicket>";
}

/// What a generated job holds.
struct JobLayout {
    xps::Flavor flavor = xps::Flavor::Xps;
    int documents = 1;
    int pages = 2;  // per document
    bool job_ticket = false;
    bool document_ticket = false;
    bool page_ticket = false;
    bool shared_resource = false;   // one font required by every page
    bool interleave_first_page = false;
    bool relative_sources = false;  // Source and Target relative to the referring part
    bool extra_parts = false;       // core properties and a document structure part
};

inline std::string page_name(int d, int p) {
    return "Documents/" + std::to_string(d) + "/Pages/" + std::to_string(p) + ".fpage";
}

inline std::vector<Entry> make_job(const JobLayout& layout) {
    using namespace xps;
    const std::string ns(markup_namespace(layout.flavor));
    const std::string pt(print_ticket_type(layout.flavor));
    const std::string rr(required_resource_type(layout.flavor));
    std::vector<Entry> out;
    std::string extra;
    if (layout.extra_parts)
        extra = "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
                "<Default Extension=\"struct\" ContentType=\"application/vnd.ms-package.xps-documentstructure+xml\"/>";
    out.push_back({"[Content_Types].xml", content_types_xml(extra)});
    std::vector<std::pair<std::string, std::string>> pkg = {{std::string(start_part_type(layout.flavor)), "/FixedDocumentSequence.fdseq"}};
    if (layout.extra_parts) pkg.push_back({std::string(reltype::kCoreProperties), "/docProps/core.xml"});
    out.push_back({"_rels/.rels", rels_xml(pkg)});
    std::string seq = "<FixedDocumentSequence xmlns=\"" + ns + "\">";
    for (int d = 1; d <= layout.documents; ++d) {
        std::string doc_name = "Documents/" + std::to_string(d) + "/FixedDocument.fdoc";
        seq += "<DocumentReference Source=\"" + (layout.relative_sources ? doc_name : "/" + doc_name) + "\"/>";
        std::string doc = "<FixedDocument xmlns=\"" + ns + "\">";
        for (int p = 1; p <= layout.pages; ++p) {
            std::string pn = page_name(d, p);
            doc += "<PageContent Source=\"" + (layout.relative_sources ? "Pages/" + std::to_string(p) + ".fpage" : "/" + pn) + "\"/>";
            std::string markup = page_markup(d, p);
            if (layout.interleave_first_page && d == 1 && p == 1) {
                std::size_t third = markup.size() / 3;
                out.push_back({pn + "/[0].piece", markup.substr(0, third)});
                out.push_back({pn + "/[1].piece", markup.substr(third, third)});
                out.push_back({pn + "/[2].last.piece", markup.substr(2 * third)});
            } else {
                out.push_back({pn, markup});
            }
            std::vector<std::pair<std::string, std::string>> rels;
            if (layout.shared_resource) rels.push_back({rr, layout.relative_sources ? "../../../Resources/font.ttf" : "/Resources/font.ttf"});
            if (layout.page_ticket)
                rels.push_back({pt, "/Documents/" + std::to_string(d) + "/Metadata/Page" + std::to_string(p) + "_PT.xml"});
            if (!rels.empty())
                out.push_back({"Documents/" + std::to_string(d) + "/Pages/_rels/" + std::to_string(p) + ".fpage.rels", rels_xml(rels)});
            if (layout.page_ticket)
                out.push_back({"Documents/" + std::to_string(d) + "/Metadata/Page" + std::to_string(p) + "_PT.xml",
                               ticket_markup("page " + std::to_string(p))});
        }
        doc += "</FixedDocument>";
        out.push_back({doc_name, doc});
        if (layout.document_ticket) {
            out.push_back({"Documents/" + std::to_string(d) + "/_rels/FixedDocument.fdoc.rels",
                           rels_xml({{pt, "/Documents/" + std::to_string(d) + "/Metadata/Document_PT.xml"}})});
            out.push_back({"Documents/" + std::to_string(d) + "/Metadata/Document_PT.xml", ticket_markup("document")});
        }
    }
    seq += "</FixedDocumentSequence>";
    out.insert(out.begin() + 2, Entry{"FixedDocumentSequence.fdseq", seq});
    if (layout.job_ticket) {
        out.push_back({"_rels/FixedDocumentSequence.fdseq.rels", rels_xml({{pt, "/Metadata/Job_PT.xml"}})});
        out.push_back({"Metadata/Job_PT.xml", ticket_markup("job")});
    }
    if (layout.shared_resource) {
        std::string font(4096, '\0');
        for (std::size_t i = 0; i < font.size(); ++i) font[i] = static_cast<char>((i * 7919) % 251);
        out.push_back({"Resources/font.ttf", font});
    }
    if (layout.extra_parts) {
        out.push_back({"docProps/core.xml", "<coreProperties/>"});
        out.push_back({"Documents/1/Structure/DocStructure.struct", "<DocumentStructure/>"});
    }
    return out;
}

inline std::string file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace fixture
