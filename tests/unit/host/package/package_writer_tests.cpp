#include "package/package_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <random>

#include "package/content_types.h"
#include "package/package_error.h"
#include "package/package_reader.h"
#include "package_fixtures.h"

namespace xps {
namespace {

using fixture::Entry;
using fixture::JobLayout;

std::size_t files_in(const std::filesystem::path& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
}

// ---- unchanged copies ------------------------------------------------------------------

class UnchangedCopy : public ::testing::TestWithParam<JobLayout> {};

TEST_P(UnchangedCopy, RoundTripKeepsStructureAndCopiesEveryPartRaw) {
    const JobLayout& layout = GetParam();
    fixture::TempDir dir;
    const auto in = dir / "in.xps", out = dir / "out.xps";
    fixture::write_zip(in, fixture::make_job(layout));
    {
        PackageReader reader(in);
        PackageWriter writer(out, WriterOptions{reader.flavor()});
        copy_unchanged(reader, writer);
        writer.commit();
    }
    PackageReader a(in), b(out);
    EXPECT_EQ(b.flavor(), layout.flavor);
    ASSERT_EQ(a.sequence().documents.size(), b.sequence().documents.size());
    EXPECT_EQ(a.sequence().print_ticket, b.sequence().print_ticket);
    for (std::size_t d = 0; d < a.sequence().documents.size(); ++d) {
        const auto& da = a.sequence().documents[d];
        const auto& db = b.sequence().documents[d];
        EXPECT_EQ(da.part, db.part);
        EXPECT_EQ(da.print_ticket, db.print_ticket);
        ASSERT_EQ(da.pages.size(), db.pages.size());
        for (std::size_t p = 0; p < da.pages.size(); ++p) {
            EXPECT_EQ(da.pages[p].part, db.pages[p].part);
            EXPECT_EQ(da.pages[p].print_ticket, db.pages[p].print_ticket);
            EXPECT_EQ(da.pages[p].resources, db.pages[p].resources);
        }
    }
    // Every part of the input is in the output with the same content type and the same stored
    // bytes: raw copies are neither decompressed nor compressed again.
    for (const PartInfo& p : a.parts()) {
        if (p.role == PartRole::Relationships) continue;  // regenerated
        const PartInfo* q = b.find_part(p.name);
        ASSERT_NE(q, nullptr) << p.name;
        EXPECT_EQ(q->content_type, p.content_type) << p.name;
        ASSERT_EQ(q->zip_items, p.zip_items) << p.name;
        std::vector<std::string> items = p.zip_items;
        if (items.empty()) items.push_back(p.name.substr(1));
        for (const auto& item : items) {
            zip_stat_t sa = fixture::stat_entry(in, item), sb = fixture::stat_entry(out, item);
            EXPECT_EQ(sa.crc, sb.crc) << item;
            EXPECT_EQ(sa.comp_size, sb.comp_size) << item;
            EXPECT_EQ(sa.comp_method, sb.comp_method) << item;
            EXPECT_EQ(fixture::read_entry(in, item, true), fixture::read_entry(out, item, true)) << item;
        }
    }
    EXPECT_EQ(a.other_parts().size(), b.other_parts().size());
    EXPECT_EQ(files_in(dir.path()), 2u) << "temporary files left beside the target";
    // Nothing changed, so nothing is generated either: the relationships parts and the content
    // types stream leave as they came, and the output is, entry for entry, the input.
    auto names_in = fixture::entry_names(in), names_out = fixture::entry_names(out);
    std::sort(names_in.begin(), names_in.end());
    std::sort(names_out.begin(), names_out.end());
    EXPECT_EQ(names_in, names_out);
    for (const auto& item : names_in)
        EXPECT_EQ(fixture::read_entry(in, item, true), fixture::read_entry(out, item, true)) << item << " was rewritten";
}

// A part the input does not type makes the writer generate the content types stream, and a
// package relationship left out (a signature's origin) the package's relationships.
TEST(UnchangedCopy, ContentTypesAndPackageRelationshipsAreGeneratedOnceTheyNoLongerHold) {
    fixture::TempDir dir;
    const auto in = dir / "in.xps", out = dir / "out.xps";
    auto entries = fixture::make_job({});
    entries[1].data = fixture::rels_xml({{std::string(start_part_type(Flavor::Xps)), "/FixedDocumentSequence.fdseq"},
                                          {"http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/origin",
                                           "/package/services/digital-signature/origin.psdsor"}});
    entries[0].data = fixture::content_types_xml(
        "<Default Extension=\"psdsor\" ContentType=\"application/vnd.openxmlformats-package.digital-signature-origin\"/>");
    entries.push_back({"package/services/digital-signature/origin.psdsor", ""});
    fixture::write_zip(in, entries);
    {
        PackageReader reader(in);
        PackageWriter writer(out, WriterOptions{reader.flavor()});
        copy_unchanged(reader, writer);
        writer.add_part(NewPart{"/extra.bin", "application/x-test", PartSource::from_bytes("x")});
        writer.commit();
    }
    EXPECT_NE(fixture::read_entry(in, "_rels/.rels"), fixture::read_entry(out, "_rels/.rels"));
    EXPECT_EQ(fixture::read_entry(out, "_rels/.rels").find("digital-signature"), std::string::npos);
    PackageReader back(out);
    EXPECT_EQ(back.part("/extra.bin").content_type, "application/x-test");
    EXPECT_EQ(back.find_part("/package/services/digital-signature/origin.psdsor"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Jobs, UnchangedCopy,
                         ::testing::Values(JobLayout{}, JobLayout{Flavor::OpenXps}, JobLayout{Flavor::Xps, 2, 3, true, true, true},
                                           JobLayout{Flavor::OpenXps, 2, 2, true, true, true, true, true, true, true},
                                           JobLayout{Flavor::Xps, 1, 3, false, false, false, true, true}));

TEST(UnchangedCopy, StoredEntriesStayStored) {
    fixture::TempDir dir;
    auto entries = fixture::make_job({});
    for (auto& e : entries)
        if (e.name.ends_with(".fpage")) e.compress = false;
    fixture::write_zip(dir / "in.xps", entries);
    PackageReader reader(dir / "in.xps");
    PackageWriter writer(dir / "out.xps");
    copy_unchanged(reader, writer);
    writer.commit();
    EXPECT_EQ(fixture::stat_entry(dir / "out.xps", fixture::page_name(1, 1)).comp_method, ZIP_CM_STORE);
}

// ---- written content -------------------------------------------------------------------

TEST(Writer, NewPartsAreDeflatedAtTheChosenLevel) {
    fixture::TempDir dir;
    const std::string page = fixture::page_markup(1, 1, 200000);
    std::uint64_t sizes[2] = {};
    int levels[2] = {1, 9};
    for (int i = 0; i < 2; ++i) {
        auto out = dir / ("out" + std::to_string(i) + ".xps");
        PackageWriter writer(out, WriterOptions{Flavor::Xps, levels[i]});
        writer.set_sequence({});
        writer.add_document({"/Documents/1/FixedDocument.fdoc"});
        PageEntry e;
        e.name = "/Documents/1/Pages/1.fpage";
        e.markup = PartSource::from_bytes(page);
        writer.add_page(std::move(e));
        writer.commit();
        zip_stat_t st = fixture::stat_entry(out, "Documents/1/Pages/1.fpage");
        EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
        EXPECT_LT(st.comp_size, st.size / 2);
        sizes[i] = st.comp_size;
        PackageReader back(out);
        EXPECT_EQ(back.read_part("/Documents/1/Pages/1.fpage", 1 << 24), page);
    }
    EXPECT_GT(sizes[0], sizes[1]) << "level 1 should be larger than level 9";
    EXPECT_THROW(PackageWriter(dir / "x.xps", WriterOptions{Flavor::Xps, 0}), PackageError);
}

TEST(Writer, GeneratesMarkupTicketsAndRelationshipsOfTheFlavor) {
    for (Flavor flavor : {Flavor::Xps, Flavor::OpenXps}) {
        fixture::TempDir dir;
        auto out = dir / "out.xps";
        PackageWriter writer(out, WriterOptions{flavor});
        auto ticket = [](const std::string& name, const std::string& scope) {
            return NewPart{name, "", PartSource::from_bytes(fixture::ticket_markup(scope))};
        };
        writer.set_sequence({"/Seq.fdseq", ticket("/Metadata/Job_PT.xml", "job")});
        writer.add_document({"/Docs/A.fdoc", ticket("/Metadata/Doc_PT.xml", "doc")});
        for (int p = 1; p <= 3; ++p) {
            PageEntry e;
            e.name = "/Docs/Pages/" + std::to_string(p) + ".fpage";
            e.markup = PartSource::from_bytes(fixture::page_markup(1, p));
            e.width = "816";
            if (p == 2) e.print_ticket = ticket("/Metadata/Page2_PT.xml", "page");
            e.resources.push_back(NewPart{"/Resources/font.ttf", "application/vnd.ms-opentype", PartSource::from_bytes("FONT")});
            e.link_targets = {"P" + std::to_string(p)};
            writer.add_page(std::move(e));
        }
        writer.commit();

        PackageReader r(out);
        EXPECT_EQ(r.flavor(), flavor);
        EXPECT_EQ(r.sequence().part, "/Seq.fdseq");
        EXPECT_EQ(r.sequence().print_ticket.value(), "/Metadata/Job_PT.xml");
        const auto& doc = r.sequence().documents.at(0);
        EXPECT_EQ(doc.print_ticket.value(), "/Metadata/Doc_PT.xml");
        ASSERT_EQ(doc.pages.size(), 3u);
        EXPECT_FALSE(doc.pages[0].print_ticket);
        EXPECT_EQ(doc.pages[1].print_ticket.value(), "/Metadata/Page2_PT.xml");
        EXPECT_EQ(doc.pages[2].width.value(), "816");
        EXPECT_EQ(doc.pages[2].link_targets, std::vector<std::string>{"P3"});
        EXPECT_EQ(r.relationships_of(r.part("/Docs/Pages/2.fpage")).at(1).type, print_ticket_type(flavor));
        EXPECT_EQ(r.read_part("/Metadata/Page2_PT.xml", 4096), fixture::ticket_markup("page"));
        EXPECT_EQ(r.part("/Metadata/Page2_PT.xml").content_type, mediatype::kPrintTicket);
        // The shared resource is written once and required by every page.
        auto names = fixture::entry_names(out);
        EXPECT_EQ(std::count(names.begin(), names.end(), "Resources/font.ttf"), 1);
        for (const auto& page : doc.pages) EXPECT_EQ(page.resources, std::vector<std::string>{"/Resources/font.ttf"});
        EXPECT_EQ(std::count(names.begin(), names.end(), "[Content_Types].xml"), 1);
    }
}

TEST(Writer, ContentTypesUseDefaultsOnlyForUnambiguousExtensions) {
    fixture::TempDir dir;
    auto out = dir / "out.xps";
    PackageWriter writer(out);
    writer.set_sequence({"/FixedDocumentSequence.fdseq", NewPart{"/Metadata/Job_PT.xml", "", PartSource::from_bytes("<t/>")}});
    writer.add_document({"/Documents/1/FixedDocument.fdoc"});
    writer.add_page({"/Documents/1/Pages/1.fpage", PartSource::from_bytes(fixture::page_markup(1, 1))});
    writer.add_part(NewPart{"/Metadata/other.xml", "application/xml", PartSource::from_bytes("<o/>")});
    writer.add_part(NewPart{"/Metadata/noext", "application/octet-stream", PartSource::from_bytes("n")});
    writer.commit();
    auto ct = ContentTypes::parse(fixture::read_entry(out, "[Content_Types].xml"));
    EXPECT_EQ(ct.defaults().count("xml"), 0u);
    EXPECT_EQ(ct.defaults().count("fpage"), 1u);
    EXPECT_EQ(ct.defaults().count("rels"), 1u);
    EXPECT_EQ(ct.overrides().count("/metadata/job_pt.xml"), 1u);
    EXPECT_EQ(ct.overrides().count("/metadata/other.xml"), 1u);
    EXPECT_EQ(ct.overrides().count("/metadata/noext"), 1u);
    PackageReader r(out);
    EXPECT_EQ(r.part("/Metadata/other.xml").content_type, "application/xml");
}

TEST(Writer, IncrementalOutputStreamsThroughAnUnnamedSpool) {
    fixture::TempDir dir;
    auto out = dir / "out.xps";
    const std::string page = fixture::page_markup(1, 1, 100000);
    PackageWriter writer(out);
    PartOutput spool = writer.new_part_output();
    for (std::size_t i = 0; i < page.size(); i += 3) spool.write(page.substr(i, 3));
    EXPECT_EQ(spool.size(), page.size());
    EXPECT_EQ(files_in(dir.path()), 0u) << "the package or its spool has a name before the commit";
    PartSource source = spool.finish();
    EXPECT_THROW(spool.write("x"), PackageError);
    writer.set_sequence({});
    writer.add_document({"/Documents/1/FixedDocument.fdoc"});
    writer.add_page({"/Documents/1/Pages/1.fpage", std::move(source)});
    writer.commit();
    EXPECT_EQ(PackageReader(out).read_part("/Documents/1/Pages/1.fpage", 1 << 24), page);
    EXPECT_EQ(files_in(dir.path()), 1u);
}

std::size_t open_descriptors() { return files_in("/proc/self/fd"); }

TEST(Writer, ManySpooledPagesHoldNoMoreFileDescriptorsThanOneAndLeaveNoFiles) {
    fixture::TempDir dir;
    auto out = dir / "out.xps";
    std::size_t after_first = 0;
    {
        PackageWriter writer(out);
        writer.set_sequence({});
        writer.add_document({"/D.fdoc"});
        for (int p = 1; p <= 300; ++p) {
            PartOutput output = writer.new_part_output();
            std::string markup = fixture::page_markup(1, p, 500);
            for (std::size_t i = 0; i < markup.size(); i += 100) output.write(markup.substr(i, 100));
            writer.add_page({"/P/" + std::to_string(p) + ".fpage", output.finish()});
            if (p == 1) after_first = open_descriptors();
        }
        EXPECT_EQ(open_descriptors(), after_first) << "finished outputs keep files open";
        EXPECT_EQ(files_in(dir.path()), 0u) << "spooled parts have names";
        writer.commit();
    }
    EXPECT_EQ(files_in(dir.path()), 1u) << "spooled parts left behind";
    PackageReader back(out);
    ASSERT_EQ(back.sequence().documents[0].pages.size(), 300u);
    EXPECT_EQ(back.read_part("/P/123.fpage", 1 << 20), fixture::page_markup(1, 123, 500));
}

// Parts written while others are being written (two pages rewritten at once) each read back
// whole, though their deflated bytes lie interleaved in the one spool.
TEST(Writer, PartOutputsWrittenAtOnceReadBackWhole) {
    fixture::TempDir dir;
    auto out = dir / "out.xps";
    const std::string a = fixture::page_markup(1, 1, 300000), b = fixture::page_markup(1, 2, 200000);
    PackageWriter writer(out);
    PartOutput first = writer.new_part_output(), second = writer.new_part_output();
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); i += 50000) {
        if (i < a.size()) first.write(a.substr(i, 50000));
        if (i < b.size()) second.write(b.substr(i, 50000));
    }
    writer.set_sequence({});
    writer.add_document({"/D.fdoc"});
    writer.add_page({"/P/1.fpage", first.finish()});
    writer.add_page({"/P/2.fpage", second.finish()});
    writer.commit();
    PackageReader back(out);
    EXPECT_EQ(back.read_part("/P/1.fpage", 1 << 24), a);
    EXPECT_EQ(back.read_part("/P/2.fpage", 1 << 24), b);
}

// The same ticket on every page: repeated small parts take the deflated bytes of the first,
// while a part that differs in one byte, or is longer, is deflated on its own.
TEST(Writer, RepeatedSmallPartsReadBackIntactBesideOnesThatDifferSlightly) {
    fixture::TempDir dir;
    auto out = dir / "out.xps";
    const std::string ticket(900, 't');
    std::string changed = ticket;
    changed[450] = 'u';
    const std::vector<std::string> parts{ticket, changed, ticket, ticket + "t", ticket, std::string(5000, 't'),
                                         std::string(5000, 't')};
    {
        PackageWriter writer(out);
        writer.set_sequence({});
        writer.add_document({"/D.fdoc"});
        writer.add_page({"/P.fpage", PartSource::from_bytes("<FixedPage/>")});
        for (std::size_t i = 0; i < parts.size(); ++i)
            writer.add_part(NewPart{"/p" + std::to_string(i) + ".xml", "text/xml", PartSource::from_bytes(parts[i])});
        writer.commit();
    }
    PackageReader back(out);
    for (std::size_t i = 0; i < parts.size(); ++i)
        EXPECT_EQ(back.read_part("/p" + std::to_string(i) + ".xml", 1 << 20), parts[i]) << i;
    auto crc = [&](int i) { return fixture::stat_entry(out, "p" + std::to_string(i) + ".xml").crc; };
    EXPECT_EQ(crc(4), crc(0));
    EXPECT_NE(crc(1), crc(0));
    EXPECT_NE(crc(3), crc(0));
}

TEST(Writer, AbandonedPartOutputLeavesNothingInItsDirectory) {
    fixture::TempDir dir;
    auto spool = std::make_shared<PartSpool>(dir.path(), DeflateLibrary::Isal, 1);
    {
        PartOutput output(spool);
        output.write(std::string(1 << 20, 'x'));
        EXPECT_EQ(files_in(dir.path()), 0u);
    }
    {
        PartOutput output(spool);
        output.write(std::string(100, 'x'));
        PartSource dropped = output.finish();
    }
    spool.reset();
    EXPECT_EQ(files_in(dir.path()), 0u);
}

TEST(Writer, RewrittenPageBesideRawCopies) {
    fixture::TempDir dir;
    fixture::write_zip(dir / "in.xps", fixture::make_job(JobLayout{Flavor::Xps, 1, 2, false, false, true, true}));
    PackageReader reader(dir / "in.xps");
    PackageWriter writer(dir / "out.xps");
    writer.set_sequence({reader.sequence().part});
    const auto& doc = reader.sequence().documents[0];
    writer.add_document({doc.part});
    for (const auto& page : doc.pages) {
        PageEntry e;
        e.name = page.part;
        e.markup = page.part.ends_with("2.fpage") ? PartSource::from_bytes("<FixedPage/>") : PartSource::copy_of(reader, page.part);
        e.print_ticket = NewPart{*page.print_ticket, "", PartSource::copy_of(reader, *page.print_ticket)};
        for (const auto& res : page.resources) e.resources.push_back(NewPart{res, "", PartSource::copy_of(reader, res)});
        writer.add_page(std::move(e));
    }
    writer.commit();
    PackageReader out(dir / "out.xps");
    EXPECT_EQ(out.read_part("/Documents/1/Pages/2.fpage", 100), "<FixedPage/>");
    EXPECT_EQ(out.read_part("/Documents/1/Pages/1.fpage", 1 << 20), fixture::page_markup(1, 1));
    EXPECT_EQ(fixture::read_entry(dir / "in.xps", "Resources/font.ttf", true),
              fixture::read_entry(dir / "out.xps", "Resources/font.ttf", true));
}

TEST(Writer, LeavesOutSignaturesAndDanglingRelationships) {
    fixture::TempDir dir;
    auto entries = fixture::make_job(JobLayout{Flavor::Xps, 1, 1, false, false, false, false, false, false, true});
    const std::string sig = std::string(reltype::kSignaturePrefix);
    find_if(entries.begin(), entries.end(), [](const Entry& e) { return e.name == "[Content_Types].xml"; })->data =
        fixture::content_types_xml(
            "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
            "<Default Extension=\"struct\" ContentType=\"application/vnd.ms-package.xps-documentstructure+xml\"/>"
            "<Default Extension=\"psdsor\" ContentType=\"application/vnd.openxmlformats-package.digital-signature-origin\"/>"
            "<Default Extension=\"psdsxs\" ContentType=\"application/vnd.openxmlformats-package.digital-signature-xmlsignature+xml\"/>");
    find_if(entries.begin(), entries.end(), [](const Entry& e) { return e.name == "_rels/.rels"; })->data = fixture::rels_xml(
        {{std::string(reltype::kStartXps), "/FixedDocumentSequence.fdseq"},
         {std::string(reltype::kCoreProperties), "/docProps/core.xml"},
         {sig + "origin", "/package/services/digital-signature/origin.psdsor"}});
    entries.push_back({"package/services/digital-signature/origin.psdsor", ""});
    entries.push_back({"package/services/digital-signature/_rels/origin.psdsor.rels",
                       fixture::rels_xml({{sig + "signature", "/package/services/digital-signature/xml-signature/s.psdsxs"}})});
    entries.push_back({"package/services/digital-signature/xml-signature/s.psdsxs", "<Signature/>"});
    entries.push_back({"Documents/1/_rels/FixedDocument.fdoc.rels",
                       fixture::rels_xml({{"http://schemas.microsoft.com/xps/2005/06/documentstructure", "Structure/DocStructure.struct"},
                                          {"urn:dangling", "/not/there.xml"}})});
    fixture::write_zip(dir / "in.xps", entries);
    PackageReader reader(dir / "in.xps");
    PackageWriter writer(dir / "out.xps");
    copy_unchanged(reader, writer);
    writer.commit();

    for (const auto& name : fixture::entry_names(dir / "out.xps"))
        EXPECT_EQ(name.find("digital-signature"), std::string::npos) << name;
    PackageReader out(dir / "out.xps");
    ASSERT_EQ(out.package_relationships().size(), 2u);
    EXPECT_EQ(out.package_relationships()[1].type, reltype::kCoreProperties);
    const auto& doc_rels = out.sequence().documents[0].other_relationships;
    ASSERT_EQ(doc_rels.size(), 1u);
    EXPECT_EQ(doc_rels[0].target_part, "/Documents/1/Structure/DocStructure.struct");
    EXPECT_EQ(out.other_parts().size(), 2u);
}

TEST(Writer, ThousandsOfUnreferencedPartsAreEachCopiedRawWithTheirOwnBytes) {
    // Raw copies over one input archive are released in an order of the writer's own once the
    // output is written; none may be lost, repeated or given another's bytes.
    fixture::TempDir dir;
    auto entries = fixture::make_job({});
    constexpr int kParts = 3000;
    for (int i = 0; i < kParts; ++i) entries.push_back({"Parts/" + std::to_string(i) + ".png", "part " + std::to_string(i), i % 3 != 0});
    fixture::write_zip(dir / "in.xps", entries);
    {
        PackageReader reader(dir / "in.xps");
        ASSERT_EQ(reader.other_parts().size(), static_cast<std::size_t>(kParts));
        PackageWriter writer(dir / "out.xps");
        copy_unchanged(reader, writer);
        writer.commit();
    }
    PackageReader out(dir / "out.xps");
    ASSERT_EQ(out.other_parts().size(), static_cast<std::size_t>(kParts));
    for (int i = 0; i < kParts; ++i) {
        const std::string name = "/Parts/" + std::to_string(i) + ".png";
        ASSERT_EQ(out.other_parts()[static_cast<std::size_t>(i)]->name, name) << "not in archive order";
        ASSERT_EQ(out.read_part(name, 64), "part " + std::to_string(i));
    }
}

TEST(Writer, InterleavedPartWrittenUnderANewNameKeepsItsPieces) {
    fixture::TempDir dir;
    fixture::write_zip(dir / "in.xps", fixture::make_job(JobLayout{Flavor::Xps, 1, 1, false, false, false, false, true}));
    PackageReader reader(dir / "in.xps");
    PackageWriter writer(dir / "out.xps");
    writer.set_sequence({});
    writer.add_document({"/D.fdoc"});
    writer.add_page({"/P/one.fpage", PartSource::copy_of(reader, "/Documents/1/Pages/1.fpage")});
    writer.commit();
    auto names = fixture::entry_names(dir / "out.xps");
    EXPECT_NE(std::find(names.begin(), names.end(), "P/one.fpage/[2].last.piece"), names.end());
    PackageReader out(dir / "out.xps");
    EXPECT_EQ(out.read_part("/P/one.fpage", 1 << 20), fixture::page_markup(1, 1));
}

// ---- failure and misuse ----------------------------------------------------------------

TEST(WriterLifetime, AbandonedWriterLeavesNoFileAtAnyTime) {
    fixture::TempDir dir;
    {
        PackageWriter writer(dir / "out.xps");
        EXPECT_EQ(files_in(dir.path()), 0u) << "the package has a name before the commit";
        writer.set_sequence({});
        writer.add_document({"/D.fdoc"});
        writer.add_page({"/P.fpage", PartSource::from_bytes(std::string(3 << 20, 'p'))});
        EXPECT_EQ(files_in(dir.path()), 0u) << "a spool has a name";
    }
    EXPECT_EQ(files_in(dir.path()), 0u);
}

TEST(WriterLifetime, FailedCommitLeavesTheTargetUntouched) {
    fixture::TempDir dir;
    fixture::write_file(dir / "out.xps", "previous");
    {
        PackageWriter writer(dir / "out.xps");
        writer.set_sequence({});
        writer.add_document({"/D.fdoc"});
        // The file is read when the page is added; nothing may be committed after.
        EXPECT_THROW(writer.add_page({"/P.fpage", PartSource::from_file(dir / "vanished.fpage")}), PackageError);
        EXPECT_THROW(writer.commit(), PackageError);
    }
    EXPECT_EQ(fixture::file_bytes(dir / "out.xps"), "previous");
    EXPECT_EQ(files_in(dir.path()), 1u);
}

// A cancel while the archive is written (a signal at 90% of a job) leaves the old target as
// it was and nothing beside it, however far the writing got.
TEST(WriterLifetime, ACancelDuringTheCommitLeavesTheTargetAsItWas) {
    // Parts that do not compress: the archive takes several of the writer's 1 MB writes.
    std::mt19937 rng(7);
    std::string noise(100000, '\0');
    for (auto& c : noise) c = static_cast<char>(rng());
    for (int writes_before_cancel : {0, 1, 2, 3}) {
        SCOPED_TRACE(writes_before_cancel);
        fixture::TempDir dir;
        fixture::write_file(dir / "out.xps", "previous");
        int asked = 0;
        WriterOptions options;
        options.cancelled = [&] { return asked++ >= writes_before_cancel; };
        PackageWriter writer(dir / "out.xps", options);
        // Parts go into the archive as they are added: the cancel comes while pages are added
        // or at the commit.
        try {
            writer.set_sequence({});
            writer.add_document({"/D.fdoc"});
            for (int p = 1; p <= 40; ++p)
                writer.add_page({"/P/" + std::to_string(p) + ".fpage", PartSource::from_bytes(std::to_string(p) + noise)});
            writer.commit();
            ADD_FAILURE() << "the writer ignored the cancel";
        } catch (const PackageError& e) {
            EXPECT_EQ(e.rule(), PackageRule::Cancelled) << e.what();
        }
        EXPECT_TRUE(fixture::file_bytes(dir / "out.xps") == "previous") << "the target was replaced";
        EXPECT_EQ(files_in(dir.path()), 1u);
        // Asked again without the cancel, the writer writes the whole package or refuses: never
        // a package short of what was handed to the archive before the cancel.
        asked = std::numeric_limits<int>::min();
        try {
            writer.commit();
            EXPECT_EQ(PackageReader(dir / "out.xps").sequence().documents.at(0).pages.size(), 40u);
        } catch (const PackageError& e) {
            EXPECT_EQ(e.rule(), PackageRule::Usage) << e.what();
            EXPECT_TRUE(fixture::file_bytes(dir / "out.xps") == "previous");
        }
    }
}

TEST(WriterLifetime, NewPackageGetsTheModeOfANewFileNotThePrivateTemporaryOne) {
    fixture::TempDir dir;
    PackageWriter writer(dir / "out.xps");
    writer.set_sequence({});
    writer.add_document({"/D.fdoc"});
    writer.add_page({"/P.fpage", PartSource::from_bytes("<FixedPage/>")});
    writer.commit();
    mode_t mask = ::umask(0);
    ::umask(mask);
    auto perms = std::filesystem::status(dir / "out.xps").permissions();
    EXPECT_EQ(static_cast<mode_t>(perms) & 0777, 0666 & ~mask);
}

TEST(WriterLifetime, CommitReplacesAnExistingTarget) {
    fixture::TempDir dir;
    fixture::write_file(dir / "out.xps", "previous");
    PackageWriter writer(dir / "out.xps");
    writer.set_sequence({});
    writer.add_document({"/D.fdoc"});
    writer.add_page({"/P.fpage", PartSource::from_bytes("<FixedPage/>")});
    writer.commit();
    EXPECT_EQ(PackageReader(dir / "out.xps").sequence().documents.size(), 1u);
    EXPECT_THROW(writer.add_part(NewPart{"/x.png", "image/png", {}}), PackageError);
    EXPECT_EQ(files_in(dir.path()), 1u);
}

TEST(WriterMisuse, RefusesBadNamesDuplicatesAndCallsOutOfOrder) {
    fixture::TempDir dir;
    PackageWriter writer(dir / "out.xps");
    auto rule_of = [](auto&& call) {
        try {
            call();
        } catch (const PackageError& e) {
            return e.rule();
        }
        ADD_FAILURE() << "accepted";
        return PackageRule::Io;
    };
    EXPECT_EQ(rule_of([&] { writer.add_document({"/D.fdoc"}); }), PackageRule::Usage);
    EXPECT_EQ(rule_of([&] { writer.commit(); }), PackageRule::Usage);
    writer.set_sequence({});
    EXPECT_EQ(rule_of([&] { writer.set_sequence({"/Other.fdseq"}); }), PackageRule::Usage);
    EXPECT_EQ(rule_of([&] { writer.add_page({"/P.fpage"}); }), PackageRule::Usage);
    writer.add_document({"/D.fdoc"});
    EXPECT_EQ(rule_of([&] { writer.add_document({"/d.FDOC"}); }), PackageRule::DuplicatePart);
    EXPECT_EQ(rule_of([&] { writer.add_page({"/a//b.fpage"}); }), PackageRule::InvalidPartName);
    EXPECT_EQ(rule_of([&] { writer.add_page({"/a/_rels/b.fpage.rels"}); }), PackageRule::InvalidPartName);
    EXPECT_EQ(rule_of([&] { writer.add_part(NewPart{"/x.bin", "", {}}); }), PackageRule::BadContentTypes);
    EXPECT_EQ(rule_of([&] { writer.add_part(NewPart{"/x.bin", "not a type", {}}); }), PackageRule::BadContentTypes);
    writer.add_page({"/P.fpage", PartSource::from_bytes("<FixedPage/>")});
    EXPECT_EQ(rule_of([&] { writer.add_part(NewPart{"/p.fpage", "text/xml", {}}); }), PackageRule::DuplicatePart);
    writer.commit();
}

// ---- parts several pages name -------------------------------------------------------------

struct SharedNameCase {
    enum Second { Same, Marked, Other };
    const char* name;
    bool ticket;    // else a resource
    Second second;  // what the second page hands over: the same content, the "already written"
                    // mark, or other content
};

class WriterSharedName : public ::testing::TestWithParam<SharedNameCase> {};

// A ticket or resource handed over under a name already written was dropped whatever it held:
// the second page then pointed at the first page's part (a page printed from another tray).
TEST_P(WriterSharedName, WritesTheSameContentOnceAndRefusesOtherContentUnderTheName) {
    const SharedNameCase& c = GetParam();
    fixture::TempDir dir;
    auto out = dir / "out.xps";
    PackageWriter writer(out);
    auto spooled = [&](const std::string& text) {
        PartOutput output = writer.new_part_output();
        output.write(text);
        return output.finish();
    };
    const std::string shared = "/Shared/part.xml";
    const PartSource first = spooled(fixture::ticket_markup("first"));
    const PartSource second = c.second == SharedNameCase::Same     ? first
                              : c.second == SharedNameCase::Marked ? PartSource::already_written()
                                                                   : spooled(fixture::ticket_markup("second"));
    writer.set_sequence({});
    writer.add_document({"/D.fdoc"});
    auto page = [&](int n, const PartSource& content) {
        PageEntry e("/P" + std::to_string(n) + ".fpage", PartSource::from_bytes(fixture::page_markup(1, n)));
        NewPart part{shared, c.ticket ? "" : "application/octet-stream", content};
        if (c.ticket)
            e.print_ticket = part;
        else
            e.resources.push_back(part);
        return e;
    };
    writer.add_page(page(1, first));
    if (c.second == SharedNameCase::Other) {
        try {
            writer.add_page(page(2, second));
            FAIL() << "another part under the name of one written was taken";
        } catch (const PackageError& e) {
            EXPECT_EQ(e.rule(), PackageRule::DuplicatePart) << e.what();
            EXPECT_EQ(e.part(), shared) << e.what();
        }
        return;
    }
    writer.add_page(page(2, second));
    writer.commit();
    PackageReader r(out);
    const auto& pages = r.sequence().documents.at(0).pages;
    ASSERT_EQ(pages.size(), 2u);
    for (const auto& p : pages) {
        if (c.ticket)
            EXPECT_EQ(p.print_ticket.value_or(""), shared);
        else
            EXPECT_EQ(p.resources, std::vector<std::string>{shared});
    }
    auto names = fixture::entry_names(out);
    EXPECT_EQ(std::count(names.begin(), names.end(), shared.substr(1)), 1);
    EXPECT_EQ(r.read_part(shared, 4096), fixture::ticket_markup("first"));
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterSharedName,
                         ::testing::Values(SharedNameCase{"SameTicket", true, SharedNameCase::Same},
                                           SharedNameCase{"MarkedTicket", true, SharedNameCase::Marked},
                                           SharedNameCase{"OtherTicket", true, SharedNameCase::Other},
                                           SharedNameCase{"SameResource", false, SharedNameCase::Same},
                                           SharedNameCase{"MarkedResource", false, SharedNameCase::Marked},
                                           SharedNameCase{"OtherResource", false, SharedNameCase::Other}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WriterSharedName, AlreadyWrittenNamesAPartThatMustExist) {
    fixture::TempDir dir;
    PackageWriter writer(dir / "out.xps");
    writer.set_sequence({});
    writer.add_document({"/D.fdoc"});
    PageEntry e("/P.fpage", PartSource::from_bytes(fixture::page_markup(1, 1)));
    e.print_ticket = NewPart{"/T.xml", "", PartSource::already_written()};
    try {
        writer.add_page(std::move(e));
        FAIL() << "a page pointed at a ticket never written";
    } catch (const PackageError& error) {
        EXPECT_EQ(error.rule(), PackageRule::Usage) << error.what();
    }
}

// The spool of deflated parts and the package itself were written without a word to the job's
// budget for temporary files.
TEST(WriterBudget, EveryByteOfTheSpoolAndThePackageIsChargedBeforeItIsWritten) {
    fixture::TempDir dir;
    auto out = dir / "out.xps";
    std::mt19937 random(7);
    std::string noise(200 * 1024, '\0');
    for (char& ch : noise) ch = static_cast<char>(random());
    auto write = [&](WriterOptions options) {
        PackageWriter writer(out, std::move(options));
        writer.set_sequence({});
        writer.add_document({"/D.fdoc"});
        for (int p = 1; p <= 3; ++p) {
            PageEntry e("/P" + std::to_string(p) + ".fpage", PartSource::from_bytes(fixture::page_markup(1, p)));
            PartOutput image = writer.new_part_output();
            image.write(noise);  // does not deflate: the spool holds it whole
            e.resources.push_back(NewPart{"/R" + std::to_string(p) + ".png", "image/png", image.finish()});
            writer.add_page(std::move(e));
        }
        writer.commit();
        return writer.spool()->size();
    };
    std::uint64_t charged = 0;
    WriterOptions counting;
    counting.charge = [&](std::uint64_t n) { charged += n; };
    const std::uint64_t spool = write(counting);
    EXPECT_GE(charged, spool + std::filesystem::file_size(out));

    // Refused as soon as the budget is spent: the package is never written.
    std::filesystem::remove(out);
    std::uint64_t left = 3 * noise.size();
    WriterOptions tight;
    tight.charge = [&](std::uint64_t n) {
        if (n > left) throw std::runtime_error("over budget");
        left -= n;
    };
    EXPECT_THROW(write(tight), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(files_in(dir.path()), 0u);
}

}  // namespace
}  // namespace xps
