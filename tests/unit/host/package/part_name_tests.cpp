#include "package/part_name.h"

#include <gtest/gtest.h>

namespace xps {
namespace {

struct NameCase {
    const char* name;
    bool valid;
};

class PartNameValidity : public ::testing::TestWithParam<NameCase> {};

TEST_P(PartNameValidity, AcceptsOnlyNamesOpcAllows) {
    const auto& c = GetParam();
    auto why = part_name_violation(c.name);
    EXPECT_EQ(!why.has_value(), c.valid) << c.name << (why ? " -> " + *why : std::string());
}

INSTANTIATE_TEST_SUITE_P(
    Table, PartNameValidity,
    ::testing::Values(NameCase{"/Documents/1/Pages/1.fpage", true}, NameCase{"/a%20b.xml", true},
                      NameCase{"/r%C3%A9sum%C3%A9.xml", true}, NameCase{"/caf\xC3\xA9.png", true},
                      NameCase{"/a@b:c;d=e.xml", true}, NameCase{"", false}, NameCase{"/", false},
                      NameCase{"Documents/1.fpage", false}, NameCase{"//a.xml", false}, NameCase{"/a//b.xml", false},
                      NameCase{"/a/", false}, NameCase{"/a./b.xml", false}, NameCase{"/a/b.", false},
                      NameCase{"/a/../b.xml", false}, NameCase{"/a/./b.xml", false}, NameCase{"/a%2Fb.xml", false},
                      NameCase{"/a%2fb.xml", false}, NameCase{"/a%5Cb.xml", false}, NameCase{"/a%zzb.xml", false},
                      NameCase{"/a%2", false}, NameCase{"/a b.xml", false}, NameCase{"/a\\b.xml", false},
                      NameCase{"/a[1].xml", false}, NameCase{"/a?.xml", false}, NameCase{"/a#b", false}));

TEST(PartKey, EqualForNamesDifferingInCaseOrEscapes) {
    EXPECT_EQ(part_key("/Documents/1/A.fpage"), part_key("/documents/1/a.FPAGE"));
    EXPECT_EQ(part_key("/a%41.xml"), part_key("/aa.xml"));
    EXPECT_EQ(part_key("/a%20b"), part_key("/A B"));
    EXPECT_NE(part_key("/a.xml"), part_key("/b.xml"));
    EXPECT_NE(part_key("/caf\xC3\xA9"), part_key("/CAF\xC3\x89"));  // only ASCII letters fold
}

TEST(PercentDecode, RejectsMalformedEscapes) {
    EXPECT_EQ(percent_decode("a%2Fb").value(), "a/b");
    EXPECT_FALSE(percent_decode("a%2"));
    EXPECT_FALSE(percent_decode("a%"));
    EXPECT_FALSE(percent_decode("a%g0"));
}

struct ResolveCase {
    const char* source;
    const char* reference;
    const char* expected;  // nullptr: not a part reference
};

class ReferenceResolution : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ReferenceResolution, ResolvesAgainstTheReferringPart) {
    const auto& c = GetParam();
    auto got = resolve_part_reference(c.source, c.reference);
    if (!c.expected) {
        EXPECT_FALSE(got) << c.reference << " -> " << got.value_or("");
    } else {
        ASSERT_TRUE(got) << c.reference;
        EXPECT_EQ(*got, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReferenceResolution,
    ::testing::Values(ResolveCase{"/FixedDocumentSequence.fdseq", "Documents/1/FixedDocument.fdoc", "/Documents/1/FixedDocument.fdoc"},
                      ResolveCase{"/Documents/1/FixedDocument.fdoc", "Pages/1.fpage", "/Documents/1/Pages/1.fpage"},
                      ResolveCase{"/Documents/1/FixedDocument.fdoc", "/Documents/1/Pages/1.fpage", "/Documents/1/Pages/1.fpage"},
                      ResolveCase{"/Documents/1/Pages/1.fpage", "../../../Resources/a.ttf", "/Resources/a.ttf"},
                      ResolveCase{"/Documents/1/Pages/1.fpage", "./x/./y.png", "/Documents/1/Pages/x/y.png"},
                      ResolveCase{"/a/b.xml", "../../../../c.xml", "/c.xml"},
                      ResolveCase{"/a/b.fpage", "c.fpage#Page2", "/a/c.fpage"},
                      ResolveCase{"/a/b.fpage", "c.fpage?x=1", "/a/c.fpage"},
                      ResolveCase{"/a/b.fpage", "http://example.com/x", nullptr},
                      ResolveCase{"/a/b.fpage", "//host/x", nullptr}, ResolveCase{"/a/b.fpage", "", nullptr},
                      ResolveCase{"/a/b.fpage", "#frag", nullptr}));

TEST(RelationshipsPartName, MapsBothWays) {
    EXPECT_EQ(relationships_part_name("/"), "/_rels/.rels");
    EXPECT_EQ(relationships_part_name("/Documents/1/Pages/1.fpage"), "/Documents/1/Pages/_rels/1.fpage.rels");
    EXPECT_EQ(relationships_source("/_rels/.rels").value(), "/");
    EXPECT_EQ(relationships_source("/Documents/1/Pages/_rels/1.fpage.rels").value(), "/Documents/1/Pages/1.fpage");
    EXPECT_EQ(relationships_source("/_RELS/FixedDocumentSequence.fdseq.RELS").value(), "/FixedDocumentSequence.fdseq");
    EXPECT_FALSE(relationships_source("/Documents/1.rels"));
    EXPECT_FALSE(relationships_source("/_rels/a.xml"));
}

TEST(PieceName, RecognisesOnlyWellFormedPieces) {
    auto p = parse_piece_name("Documents/1.fpage/[12].piece");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->item, "Documents/1.fpage");
    EXPECT_EQ(p->index, 12u);
    EXPECT_FALSE(p->last);
    auto last = parse_piece_name("a.xml/[3].LAST.PIECE");
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->last);
    EXPECT_EQ(last->index, 3u);
    for (const char* not_piece : {"a.xml", "[0].piece", "a/[].piece", "a/[x].piece", "a/[01].piece", "a/[0].pieces", "a/[0]piece"})
        EXPECT_FALSE(parse_piece_name(not_piece)) << not_piece;
}

TEST(PartExtension, IsTheLastSegmentsSuffix) {
    EXPECT_EQ(part_extension("/a.b/c.fpage"), "fpage");
    EXPECT_EQ(part_extension("/a.b/c"), "");
    EXPECT_EQ(part_extension("/_rels/.rels"), "rels");
}

}  // namespace
}  // namespace xps
