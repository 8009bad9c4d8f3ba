/*
 * Feeds relationship markup to parse_relationships and checks what comes out. Accepted markup
 * yields a list in document order, with each internal target resolved against the source part
 * given as the last argument. A round trip through relationships_to_xml checks that escaping loses
 * nothing. Refusals run from one table and must arrive as a PackageError carrying both the broken
 * rule and the name of the relationships part.
 */
#include "package/relationships.h"

#include <gtest/gtest.h>

#include "package/package_error.h"
#include "package/xps_schema.h"

namespace xps {
namespace {

// Wraps the body in a well-formed root with the right namespace, so a refusal case built on it
// fails for its body alone.
std::string rels(const std::string& body) {
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + body + "</Relationships>";
}

TEST(Relationships, ResolvesInternalTargetsAgainstTheSourcePart) {
    // The base is the folder of the source part, not of the .rels part. From /Documents/1/ the two
    // ../ steps climb to the root, giving /Resources/f.ttf; a target that starts with a slash is
    // taken as it stands.
    auto list = parse_relationships(
        rels("<Relationship Id=\"a\" Type=\"t1\" Target=\"../../Resources/f.ttf\"/>"
             "<Relationship Id=\"b\" Type=\"t2\" Target=\"http://example.com/\" TargetMode=\"External\"/>"
             "<Relationship Id=\"c\" Type=\"t3\" Target=\"/x.xml\" TargetMode=\"Internal\"/>"),
        "/Documents/1/_rels/FixedDocument.fdoc.rels", "/Documents/1/FixedDocument.fdoc");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].target_part, "/Resources/f.ttf");
    EXPECT_TRUE(list[1].external);
    // An external target lies outside the package, so no part name is formed for it.
    EXPECT_EQ(list[1].target_part, "");
    EXPECT_EQ(list[2].target_part, "/x.xml");
    // The result points into the list itself, so it holds only while the list is neither changed
    // nor destroyed.
    EXPECT_EQ(find_relationship(list, "t3"), &list[2]);
    EXPECT_EQ(find_relationship(list, "t4"), nullptr);
}

TEST(Relationships, PackageRelationshipsResolveAgainstTheRoot) {
    // The package as a source is written "/", which makes the root folder the base.
    auto list = parse_relationships(rels("<Relationship Id=\"a\" Type=\"t\" Target=\"FixedDocumentSequence.fdseq\"/>"),
                                    "/_rels/.rels", "/");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].target_part, "/FixedDocumentSequence.fdseq");
}

TEST(Relationships, WrittenRelationshipsReadBackTheSame) {
    std::vector<Relationship> in(2);
    // The ampersand, angle bracket and quote would each break an attribute value if written raw,
    // so this entry comes back equal only if the writer escapes them and the parser undoes it.
    in[0] = {"R1", "type&<\"", "/a b&.xml", false, "/a b&.xml"};
    in[1] = {"R2", "t", "http://x/?a=1&b=2", true, ""};
    auto out = parse_relationships(relationships_to_xml(in), "/_rels/.rels", "/");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].type, in[0].type);
    EXPECT_EQ(out[0].target, in[0].target);
    EXPECT_EQ(out[1].target, in[1].target);
    EXPECT_TRUE(out[1].external);
}

// Types are values: the format's own and any other keep their text through copies, moves and
// the vectors that hold them.
TEST(Relationships, TypesKeepTheirTextThroughCopiesAndMoves) {
    std::vector<Relationship> list = parse_relationships(
        rels("<Relationship Id=\"a\" Type=\"http://schemas.microsoft.com/xps/2005/06/required-resource\" Target=\"/f\"/>"
             "<Relationship Id=\"b\" Type=\"urn:example:own-type\" Target=\"/g\"/>"),
        "/_rels/.rels", "/");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].type, reltype::kRequiredResourceXps);
    std::vector<Relationship> copies;
    for (int i = 0; i < 100; ++i) copies.push_back(list[i % 2]);  // grows, moving what it holds
    // Emptying the source first means the copies are compared after the strings they were made
    // from are gone.
    list.clear();
    EXPECT_EQ(copies[98].type, reltype::kRequiredResourceXps);
    EXPECT_EQ(copies[99].type, "urn:example:own-type");
    // The same check for a move: the text must outlive the vector element it was taken from.
    RelationshipType moved = std::move(copies[99].type);
    copies.clear();
    EXPECT_EQ(moved, "urn:example:own-type");
    EXPECT_TRUE(copies.empty());
    // Declarators are initialised left to right, so from is complete before to takes its text, and
    // moved stays untouched for the comparison below.
    RelationshipType from = moved, to = std::move(from);
    EXPECT_TRUE(from.empty());  // NOLINT: what a moved-from type holds is what this checks
    EXPECT_EQ(to, moved);
}

// One refused input: what labels the failure message and rule is the exact rule the error must
// carry.
struct BadRels {
    const char* what;
    std::string xml;
    PackageRule rule;
};

class RelationshipsRefusal : public ::testing::TestWithParam<BadRels> {};

// The part name passed in must come back in the error, so that a message can point at the part at
// fault.
TEST_P(RelationshipsRefusal, RefusesNamingTheRelationshipsPart) {
    try {
        parse_relationships(GetParam().xml, "/_rels/.rels", "/");
        FAIL() << GetParam().what << " was accepted";
    } catch (const PackageError& e) {
        EXPECT_EQ(e.rule(), GetParam().rule) << e.what();
        EXPECT_EQ(e.part(), "/_rels/.rels");
    }
}

// The duplicate entries differ in Type and Target, so the shared Id alone causes the refusal. In
// the entity case b would expand to 8 times 10, or 80 characters: even a small expansion is
// refused, and as malformed markup rather than as a bad Id.
INSTANTIATE_TEST_SUITE_P(
    Table, RelationshipsRefusal,
    ::testing::Values(BadRels{"not well-formed", rels("<Relationship Id=\"a\" Type=\"t\" Target=\"x\">"), PackageRule::MalformedMarkup},
                      BadRels{"wrong root", "<Relations xmlns=\"urn:x\"/>", PackageRule::MalformedMarkup},
                      BadRels{"unknown child", rels("<Other/>"), PackageRule::MalformedMarkup},
                      BadRels{"no Id", rels("<Relationship Type=\"t\" Target=\"x\"/>"), PackageRule::BadRelationship},
                      BadRels{"no Type", rels("<Relationship Id=\"a\" Target=\"x\"/>"), PackageRule::BadRelationship},
                      BadRels{"no Target", rels("<Relationship Id=\"a\" Type=\"t\"/>"), PackageRule::BadRelationship},
                      BadRels{"duplicate Id", rels("<Relationship Id=\"a\" Type=\"t\" Target=\"x\"/><Relationship Id=\"a\" Type=\"u\" Target=\"y\"/>"),
                              PackageRule::BadRelationship},
                      BadRels{"bad TargetMode", rels("<Relationship Id=\"a\" Type=\"t\" Target=\"x\" TargetMode=\"Elsewhere\"/>"),
                              PackageRule::BadRelationship},
                      BadRels{"entity expansion",
                              "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>" +
                                  rels("<Relationship Id=\"&b;\" Type=\"t\" Target=\"x\"/>"),
                              PackageRule::MalformedMarkup},
                      BadRels{"external entity",
                              "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + rels("<Relationship Id=\"&e;\" Type=\"t\" Target=\"x\"/>"),
                              PackageRule::MalformedMarkup}));

}  // namespace
}  // namespace xps
