#include "package/package_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "package/content_types.h"
#include "package/package_error.h"
#include "package/package_writer.h"
#include "package_fixtures.h"

namespace xps {
namespace {

using fixture::Entry;
using fixture::JobLayout;

// ---- structure -------------------------------------------------------------------------

class ReaderStructure : public ::testing::TestWithParam<JobLayout> {};

TEST_P(ReaderStructure, FindsDocumentsPagesTicketsAndResources) {
    const JobLayout& layout = GetParam();
    fixture::TempDir dir;
    fixture::write_zip(dir / "job.xps", fixture::make_job(layout));
    PackageReader reader(dir / "job.xps");

    EXPECT_EQ(reader.flavor(), layout.flavor);
    const SequenceInfo& seq = reader.sequence();
    EXPECT_EQ(seq.part, "/FixedDocumentSequence.fdseq");
    EXPECT_EQ(seq.print_ticket.has_value(), layout.job_ticket);
    if (layout.job_ticket) {
        EXPECT_EQ(*seq.print_ticket, "/Metadata/Job_PT.xml");
    }
    ASSERT_EQ(seq.documents.size(), static_cast<std::size_t>(layout.documents));
    for (int d = 1; d <= layout.documents; ++d) {
        const DocumentInfo& doc = seq.documents[d - 1];
        EXPECT_EQ(doc.part, "/Documents/" + std::to_string(d) + "/FixedDocument.fdoc");
        EXPECT_EQ(doc.print_ticket.has_value(), layout.document_ticket);
        ASSERT_EQ(doc.pages.size(), static_cast<std::size_t>(layout.pages));
        for (int p = 1; p <= layout.pages; ++p) {
            const PageInfo& page = doc.pages[p - 1];
            EXPECT_EQ(page.part, "/" + fixture::page_name(d, p));
            EXPECT_EQ(page.print_ticket.has_value(), layout.page_ticket);
            if (layout.page_ticket) {
                EXPECT_EQ(*page.print_ticket, "/Documents/" + std::to_string(d) + "/Metadata/Page" + std::to_string(p) + "_PT.xml");
            }
            if (layout.shared_resource) {
                ASSERT_EQ(page.resources.size(), 1u);
                EXPECT_EQ(page.resources[0], "/Resources/font.ttf");
                EXPECT_EQ(reader.part(page.resources[0]).role, PartRole::Resource);
            } else {
                EXPECT_TRUE(page.resources.empty());
            }
            EXPECT_EQ(reader.part(page.part).role, PartRole::Page);
            EXPECT_EQ(reader.read_part(page.part, 1 << 20), fixture::page_markup(d, p));
        }
    }
    // Nothing is lost: every part is accounted for by a role or in the other parts.
    std::size_t others = reader.other_parts().size();
    EXPECT_EQ(others, layout.extra_parts ? 2u : 0u);
    for (const PartInfo* p : reader.other_parts()) EXPECT_EQ(p->role, PartRole::Other);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, ReaderStructure,
    ::testing::Values(JobLayout{}, JobLayout{Flavor::OpenXps}, JobLayout{Flavor::Xps, 2, 3, true, false, false},
                      JobLayout{Flavor::Xps, 1, 2, false, true, false}, JobLayout{Flavor::OpenXps, 1, 2, false, false, true},
                      JobLayout{Flavor::OpenXps, 2, 2, true, true, true, true, true, true, true},
                      JobLayout{Flavor::Xps, 3, 1, true, true, true, true, false, false, true}));

TEST(Reader, OpenXpsPackageUsesItsOwnRelationshipTypes) {
    fixture::TempDir dir;
    JobLayout layout{Flavor::OpenXps, 1, 1, true, true, true, true};
    fixture::write_zip(dir / "job.oxps", fixture::make_job(layout));
    PackageReader reader(dir / "job.oxps");
    EXPECT_EQ(reader.flavor(), Flavor::OpenXps);
    const auto rels = reader.relationships_of(reader.part("/Documents/1/Pages/1.fpage"));
    ASSERT_EQ(rels.size(), 2u);
    EXPECT_EQ(rels[0].type, reltype::kRequiredResourceOxps);
    EXPECT_EQ(rels[1].type, reltype::kPrintTicketOxps);
}

TEST(Reader, ReferencesMatchPartsCaseInsensitivelyAndDecoded) {
    fixture::TempDir dir;
    auto entries = fixture::make_job({});
    for (auto& e : entries) {
        if (e.name == "FixedDocumentSequence.fdseq")
            e.data = "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
                     "<DocumentReference Source=\"DOCUMENTS/1/Fixed%44ocument.FDOC\"/></FixedDocumentSequence>";
        if (e.name == "Documents/1/Pages/1.fpage") e.name = "Documents/1/Pages/Page%20One.fpage";
        if (e.name == "Documents/1/FixedDocument.fdoc")
            e.data = "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
                     "<PageContent Source=\"pages/page one.fpage\" Width=\"816\" Height=\"1056\">"
                     "<PageContent.LinkTargets><LinkTarget Name=\"Top\"/><LinkTarget Name=\"Bottom\"/></PageContent.LinkTargets>"
                     "</PageContent><PageContent Source=\"./Pages/2.fpage\"/></FixedDocument>";
    }
    fixture::write_zip(dir / "job.xps", entries);
    PackageReader reader(dir / "job.xps");
    const auto& doc = reader.sequence().documents.at(0);
    EXPECT_EQ(doc.part, "/Documents/1/FixedDocument.fdoc");  // as the package spells it
    ASSERT_EQ(doc.pages.size(), 2u);
    EXPECT_EQ(doc.pages[0].part, "/Documents/1/Pages/Page%20One.fpage");
    EXPECT_EQ(doc.pages[0].width.value(), "816");
    EXPECT_EQ(doc.pages[0].link_targets, (std::vector<std::string>{"Top", "Bottom"}));
    EXPECT_EQ(doc.pages[1].part, "/Documents/1/Pages/2.fpage");
    EXPECT_FALSE(doc.pages[1].width);
}

TEST(Reader, FolderEntriesAreNotParts) {
    fixture::TempDir dir;
    auto entries = fixture::make_job({});
    entries.push_back({"Documents/", ""});
    entries.push_back({"Documents/1/", ""});
    fixture::write_zip(dir / "job.xps", entries);
    PackageReader reader(dir / "job.xps");
    EXPECT_EQ(reader.find_part("/Documents/"), nullptr);
    EXPECT_TRUE(reader.other_parts().empty());
}

// ---- refusals --------------------------------------------------------------------------

struct Refusal {
    const char* name;
    std::function<void(std::vector<Entry>&)> mutate;
    PackageRule rule;
    const char* part;  // the part the message names
    ReaderOptions options = {};
};

Entry* find(std::vector<Entry>& entries, const std::string& name) {
    for (auto& e : entries)
        if (e.name == name) return &e;
    throw std::runtime_error("fixture has no " + name);
}

void remove(std::vector<Entry>& entries, const std::string& name) {
    std::erase_if(entries, [&](const Entry& e) { return e.name == name; });
}

const std::string kXpsNs = "http://schemas.microsoft.com/xps/2005/06";
const std::string kStart = std::string(reltype::kStartXps);

std::vector<Refusal> refusals() {
    std::vector<Refusal> r;
    r.push_back({"no content types", [](auto& e) { remove(e, "[Content_Types].xml"); }, PackageRule::MissingContentTypes,
                 "/[Content_Types].xml"});
    r.push_back({"content types not xml", [](auto& e) { find(e, "[Content_Types].xml")->data = "<Types"; },
                 PackageRule::MalformedMarkup, "/[Content_Types].xml"});
    r.push_back({"media type does not parse",
                 [](auto& e) { find(e, "[Content_Types].xml")->data = fixture::content_types_xml("<Default Extension=\"bin\" ContentType=\"no type\"/>"); },
                 PackageRule::BadContentTypes, "/[Content_Types].xml"});
    r.push_back({"part without content type", [](auto& e) { e.push_back({"Resources/x.unknown", "x"}); },
                 PackageRule::NoContentType, "/Resources/x.unknown"});
    r.push_back({"no package relationships", [](auto& e) { remove(e, "_rels/.rels"); }, PackageRule::MissingStartPart, "/_rels/.rels"});
    r.push_back({"no start relationship",
                 [](auto& e) { find(e, "_rels/.rels")->data = fixture::rels_xml({{"urn:other", "/FixedDocumentSequence.fdseq"}}); },
                 PackageRule::MissingStartPart, "/_rels/.rels"});
    r.push_back({"two start relationships",
                 [](auto& e) {
                     find(e, "_rels/.rels")->data = fixture::rels_xml({{kStart, "/FixedDocumentSequence.fdseq"}, {kStart, "/FixedDocumentSequence.fdseq"}});
                 },
                 PackageRule::MissingStartPart, "/_rels/.rels"});
    r.push_back({"start part missing", [](auto& e) { find(e, "_rels/.rels")->data = fixture::rels_xml({{kStart, "/Nothing.fdseq"}}); },
                 PackageRule::MissingStartPart, "/_rels/.rels"});
    r.push_back({"start part is a page", [](auto& e) { find(e, "_rels/.rels")->data = fixture::rels_xml({{kStart, "/" + fixture::page_name(1, 1)}}); },
                 PackageRule::WrongKind, "/Documents/1/Pages/1.fpage"});
    r.push_back({"start part markup is a document",
                 [](auto& e) { find(e, "FixedDocumentSequence.fdseq")->data = "<FixedDocument xmlns=\"" + kXpsNs + "\"/>"; },
                 PackageRule::WrongKind, "/FixedDocumentSequence.fdseq"});
    r.push_back({"sequence not well-formed",
                 [](auto& e) { find(e, "FixedDocumentSequence.fdseq")->data = "<FixedDocumentSequence xmlns=\"" + kXpsNs + "\"><DocumentReference"; },
                 PackageRule::MalformedMarkup, "/FixedDocumentSequence.fdseq"});
    r.push_back({"sequence with a DTD",
                 [](auto& e) {
                     find(e, "FixedDocumentSequence.fdseq")->data =
                         "<!DOCTYPE x [<!ENTITY a \"b\">]><FixedDocumentSequence xmlns=\"" + kXpsNs + "\"/>";
                 },
                 PackageRule::MalformedMarkup, "/FixedDocumentSequence.fdseq"});
    r.push_back({"document missing", [](auto& e) { remove(e, "Documents/1/FixedDocument.fdoc"); }, PackageRule::MissingPart,
                 "/FixedDocumentSequence.fdseq"});
    r.push_back({"document reference without Source",
                 [](auto& e) {
                     find(e, "FixedDocumentSequence.fdseq")->data = "<FixedDocumentSequence xmlns=\"" + kXpsNs + "\"><DocumentReference/></FixedDocumentSequence>";
                 },
                 PackageRule::MalformedMarkup, "/FixedDocumentSequence.fdseq"});
    r.push_back({"document not well-formed", [](auto& e) { find(e, "Documents/1/FixedDocument.fdoc")->data = "<FixedDocument xmlns=\"" + kXpsNs + "\">"; },
                 PackageRule::MalformedMarkup, "/Documents/1/FixedDocument.fdoc"});
    r.push_back({"document is a sequence",
                 [](auto& e) {
                     find(e, "FixedDocumentSequence.fdseq")->data = "<FixedDocumentSequence xmlns=\"" + kXpsNs +
                                                                    "\"><DocumentReference Source=\"/FixedDocumentSequence.fdseq\"/></FixedDocumentSequence>";
                 },
                 PackageRule::WrongKind, "/FixedDocumentSequence.fdseq"});
    r.push_back({"sequence without documents",
                 [](auto& e) { find(e, "FixedDocumentSequence.fdseq")->data = "<FixedDocumentSequence xmlns=\"" + kXpsNs + "\"/>"; },
                 PackageRule::MalformedMarkup, "/FixedDocumentSequence.fdseq"});
    r.push_back({"document without pages",
                 [](auto& e) { find(e, "Documents/1/FixedDocument.fdoc")->data = "<FixedDocument xmlns=\"" + kXpsNs + "\"></FixedDocument>"; },
                 PackageRule::MalformedMarkup, "/Documents/1/FixedDocument.fdoc"});
    r.push_back({"reference to a forbidden name",
                 [](auto& e) {
                     find(e, "FixedDocumentSequence.fdseq")->data = "<FixedDocumentSequence xmlns=\"" + kXpsNs +
                                                                    "\"><DocumentReference Source=\"/Documents//FixedDocument.fdoc\"/></FixedDocumentSequence>";
                 },
                 PackageRule::InvalidPartName, "/FixedDocumentSequence.fdseq"});
    r.push_back({"page missing", [](auto& e) { remove(e, fixture::page_name(1, 2)); }, PackageRule::MissingPart,
                 "/Documents/1/FixedDocument.fdoc"});
    r.push_back({"page referenced twice",
                 [](auto& e) {
                     find(e, "Documents/1/FixedDocument.fdoc")->data = "<FixedDocument xmlns=\"" + kXpsNs +
                                                                       "\"><PageContent Source=\"Pages/1.fpage\"/><PageContent Source=\"pages/1.FPAGE\"/></FixedDocument>";
                 },
                 PackageRule::MalformedMarkup, "/Documents/1/FixedDocument.fdoc"});
    r.push_back({"page ticket missing",
                 [](auto& e) {
                     e.push_back({"Documents/1/Pages/_rels/1.fpage.rels", fixture::rels_xml({{std::string(reltype::kPrintTicketXps), "/nothing.xml"}})});
                 },
                 PackageRule::MissingPart, "/Documents/1/Pages/_rels/1.fpage.rels"});
    r.push_back({"resource missing",
                 [](auto& e) {
                     e.push_back({"Documents/1/Pages/_rels/1.fpage.rels", fixture::rels_xml({{std::string(reltype::kRequiredResourceXps), "../f.ttf"}})});
                 },
                 PackageRule::MissingPart, "/Documents/1/Pages/_rels/1.fpage.rels"});
    r.push_back({"relationships not well-formed", [](auto& e) { e.push_back({"Documents/1/Pages/_rels/1.fpage.rels", "<Relationships"}); },
                 PackageRule::MalformedMarkup, "/Documents/1/Pages/_rels/1.fpage.rels"});
    // Passed through, or refused only by the writer after every page was filtered.
    r.push_back({"a part name is a folder of another",
                 [](auto& e) {
                     e.push_back({"Resources/a.png", "x"});
                     e.push_back({"Resources/a.png/b.png", "y"});
                 },
                 PackageRule::InvalidPartName, "/Resources/a.png/b.png"});
    r.push_back({"page of two documents",
                 [](auto& e) {
                     find(e, "FixedDocumentSequence.fdseq")->data =
                         "<FixedDocumentSequence xmlns=\"" + kXpsNs +
                         "\"><DocumentReference Source=\"/Documents/1/FixedDocument.fdoc\"/>"
                         "<DocumentReference Source=\"/Documents/2/FixedDocument.fdoc\"/></FixedDocumentSequence>";
                     e.push_back({"Documents/2/FixedDocument.fdoc",
                                  "<FixedDocument xmlns=\"" + kXpsNs + "\"><PageContent Source=\"/Documents/1/Pages/2.fpage\"/></FixedDocument>"});
                 },
                 PackageRule::MalformedMarkup, "/Documents/1/Pages/2.fpage"});
    r.push_back({"resource that is a page",
                 [](auto& e) {
                     e.push_back({"Documents/1/Pages/_rels/1.fpage.rels",
                                  fixture::rels_xml({{std::string(reltype::kRequiredResourceXps), "2.fpage"}})});
                 },
                 PackageRule::WrongKind, "/Documents/1/Pages/_rels/1.fpage.rels"});
    r.push_back({"duplicate names by case", [](auto& e) { e.push_back({"documents/1/pages/1.FPAGE", "x"}); }, PackageRule::DuplicatePart,
                 "/documents/1/pages/1.FPAGE"});
    r.push_back({"duplicate names by escape", [](auto& e) { e.push_back({"Documents/1/Pages/%31.fpage", "x"}); }, PackageRule::DuplicatePart,
                 "/Documents/1/Pages/%31.fpage"});
    r.push_back({"whole and pieced", [](auto& e) { e.push_back({fixture::page_name(1, 1) + "/[0].last.piece", "x"}); },
                 PackageRule::DuplicatePart, "/Documents/1/Pages/1.fpage"});
    for (const char* bad : {"Resources//a.png", "Resources./a.png", "Resources/a%2Fb.png", "Resources/a%5Cb.png", "../a.png", "Resources/a b.png"}) {
        std::string name = bad;
        r.push_back({"invalid name", [name](auto& e) { e.push_back({name, "x"}); }, PackageRule::InvalidPartName, nullptr});
    }
    r.push_back({"piece missing",
                 [](auto& e) {
                     e.push_back({"Resources/a.png/[0].piece", "a"});
                     e.push_back({"Resources/a.png/[2].last.piece", "c"});
                 },
                 PackageRule::BadPieces, "/Resources/a.png"});
    r.push_back({"no last piece",
                 [](auto& e) {
                     e.push_back({"Resources/a.png/[0].piece", "a"});
                     e.push_back({"Resources/a.png/[1].piece", "b"});
                 },
                 PackageRule::BadPieces, "/Resources/a.png"});
    r.push_back({"last piece not last",
                 [](auto& e) {
                     e.push_back({"Resources/a.png/[0].last.piece", "a"});
                     e.push_back({"Resources/a.png/[1].last.piece", "b"});
                 },
                 PackageRule::BadPieces, "/Resources/a.png"});
    ReaderOptions small_total;
    small_total.max_inflated_size = 4096;
    r.push_back({"total size over the limit", [](auto& e) { e.push_back({"Resources/big.png", std::string(8192, 'x'), false}); },
                 PackageRule::SizeLimit, nullptr, small_total});
    r.push_back({"bomb over the inflated limit", [](auto& e) { e.push_back({"Resources/zeros.png", std::string(1 << 20, '\0')}); },
                 PackageRule::SizeLimit, nullptr, small_total});
    ReaderOptions small_ticket;
    small_ticket.max_ticket_size = 64;
    r.push_back({"print ticket over the limit",
                 [](auto& e) {
                     e.push_back({"Documents/1/Pages/_rels/1.fpage.rels",
                                  fixture::rels_xml({{std::string(reltype::kPrintTicketXps), "/Documents/1/Metadata/Big_PT.xml"}})});
                     e.push_back({"Documents/1/Metadata/Big_PT.xml", fixture::ticket_markup("page") + std::string(64, ' ')});
                 },
                 PackageRule::SizeLimit, "/Documents/1/Metadata/Big_PT.xml", small_ticket});
    ReaderOptions small_markup;
    small_markup.max_markup_size = 64;
    r.push_back({"markup over the limit", [](auto&) {}, PackageRule::SizeLimit, "/[Content_Types].xml", small_markup});
    return r;
}

class ReaderRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(ReaderRefusal, RefusesWithTheRuleAndTheOffendingPart) {
    const Refusal& c = GetParam();
    fixture::TempDir dir;
    auto entries = fixture::make_job({});
    c.mutate(entries);
    fixture::write_zip(dir / "job.xps", entries);
    try {
        PackageReader reader(dir / "job.xps", c.options);
        FAIL() << c.name << ": accepted";
    } catch (const PackageError& e) {
        EXPECT_EQ(e.rule(), c.rule) << c.name << ": " << e.what();
        if (c.part) {
            EXPECT_EQ(e.part(), c.part) << c.name << ": " << e.what();
        }
        EXPECT_FALSE(e.part().empty()) << c.name;
        EXPECT_NE(std::string(e.what()).find(e.part()), std::string::npos) << c.name << ": " << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReaderRefusal, ::testing::ValuesIn(refusals()),
                         [](const auto& info) {
                             std::string n = std::to_string(info.index) + "_" + info.param.name;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

TEST(ReaderLimits, RaisedLimitsAcceptWhatTheDefaultsRefuse) {
    fixture::TempDir dir;
    auto entries = fixture::make_job({});
    entries.push_back({"Resources/zeros.png", std::string(4 << 20, '\0')});
    fixture::write_zip(dir / "job.xps", entries);
    ReaderOptions tight;
    tight.max_inflated_size = 1 << 20;
    try {
        PackageReader refused(dir / "job.xps", tight);
        FAIL() << "a package over the inflated limit was accepted";
    } catch (const PackageError& e) {
        EXPECT_NE(std::string(e.what()).find("over the limit of 1 MiB (--max-inflated)"), std::string::npos) << e.what();
    }
    ReaderOptions generous;
    generous.max_inflated_size = 8 << 20;
    PackageReader reader(dir / "job.xps", generous);
    EXPECT_EQ(reader.part("/Resources/zeros.png").size, 4u << 20);
}

// Blank images and repetitive paths deflate far past any ratio a bomb rule could allow: a 25 MB
// blank TIFF compresses 1025:1. What a bomb costs is bounded by the bytes inflated instead.
TEST(ReaderLimits, APartThatCompressesAThousandfoldIsNoBomb) {
    fixture::TempDir dir;
    auto entries = fixture::make_job({});
    entries.push_back({"Resources/blank.png", std::string(25 << 20, '\0')});
    fixture::write_zip(dir / "job.xps", entries);
    PackageReader reader(dir / "job.xps");
    const PartInfo& blank = reader.part("/Resources/blank.png");
    EXPECT_GT(blank.size / std::max<std::uint64_t>(blank.compressed_size, 1), 1000u);
    EXPECT_EQ(reader.read_part("/Resources/blank.png", 32 << 20).size(), 25u << 20);
}

TEST(ReaderArchive, RefusesWhatIsNotAZip) {
    fixture::TempDir dir;
    fixture::write_file(dir / "text.xps", "this is not a zip archive at all");
    fixture::write_file(dir / "empty.xps", "");
    for (const char* name : {"text.xps", "empty.xps"}) {
        try {
            PackageReader reader(dir / name);
            FAIL() << name << " accepted";
        } catch (const PackageError& e) {
            EXPECT_TRUE(e.rule() == PackageRule::NotZip || e.rule() == PackageRule::MissingContentTypes) << e.what();
        }
    }
    EXPECT_THROW(PackageReader(dir / "missing.xps"), PackageError);
}

TEST(ReaderArchive, RefusesATruncatedZipAsCorrupt) {
    fixture::TempDir dir;
    fixture::write_zip(dir / "job.xps", fixture::make_job({}));
    std::string bytes = fixture::file_bytes(dir / "job.xps");
    for (std::size_t keep : {bytes.size() / 2, bytes.size() - 10}) {
        fixture::write_file(dir / "cut.xps", bytes.substr(0, keep));
        try {
            PackageReader reader(dir / "cut.xps");
            FAIL() << "truncated to " << keep << " accepted";
        } catch (const PackageError& e) {
            EXPECT_EQ(e.rule(), PackageRule::CorruptZip) << e.what();
            EXPECT_EQ(e.part(), (dir / "cut.xps").string());
        }
    }
}

TEST(ReaderArchive, RefusesACorruptStructurePart) {
    fixture::TempDir dir;
    auto entries = fixture::make_job({});
    find(entries, "Documents/1/FixedDocument.fdoc")->compress = false;
    fixture::write_zip(dir / "job.xps", entries);
    std::string bytes = fixture::file_bytes(dir / "job.xps");
    auto at = bytes.find("<PageContent");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 1] = 'X';
    fixture::write_file(dir / "job.xps", bytes);
    try {
        PackageReader reader(dir / "job.xps");
        FAIL() << "accepted";
    } catch (const PackageError& e) {
        EXPECT_EQ(e.rule(), PackageRule::CorruptZip) << e.what();
        EXPECT_EQ(e.part(), "/Documents/1/FixedDocument.fdoc");
    }
}

// ---- reference documents ---------------------------------------------------------------

// Every file there, packages or not, must be read or refused with a PackageError; what is
// read must stream to its end and survive an unchanged copy through the writer.
TEST(ReaderCorpus, EveryReferenceFileIsReadOrRefusedCleanlyAndCopies) {
    const std::filesystem::path corpus = std::filesystem::path(FDF_SOURCE_DIR) / ".." / "shared" / "corpus";
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no reference documents at " << corpus;
    fixture::TempDir out_dir;
    int read = 0, refused = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        try {
            PackageReader reader(entry.path());
            std::vector<char> buf(1 << 16);
            for (const auto& part : reader.parts()) {
                PartStream s = reader.open(part.name);
                std::uint64_t total = 0;
                while (std::size_t got = s.read(buf.data(), buf.size())) total += got;
                EXPECT_EQ(total, part.size) << entry.path() << " " << part.name;
            }
            EXPECT_FALSE(reader.sequence().documents.empty()) << entry.path();
            ++read;

            auto copy = out_dir / ("copy-" + std::to_string(read) + entry.path().extension().string());
            PackageWriter writer(copy, WriterOptions{reader.flavor()});
            copy_unchanged(reader, writer);
            writer.commit();
            PackageReader again(copy);
            EXPECT_EQ(again.sequence().documents.size(), reader.sequence().documents.size()) << entry.path();
            for (const auto& part : again.parts())
                EXPECT_FALSE(is_signature_media_type(part.content_type)) << entry.path() << " " << part.name;
        } catch (const PackageError& e) {
            EXPECT_NE(std::string(e.what()), "") << entry.path();
            ++refused;
        }
    }
    EXPECT_GT(read, 0);
    RecordProperty("read", read);
    RecordProperty("refused", refused);
}

}  // namespace
}  // namespace xps
