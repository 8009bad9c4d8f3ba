#include "package/content_types.h"

#include <gtest/gtest.h>

#include "package/package_error.h"

namespace xps {
namespace {

constexpr const char* kNs = "http://schemas.openxmlformats.org/package/2006/content-types";

std::string types(const std::string& body) { return std::string("<Types xmlns=\"") + kNs + "\">" + body + "</Types>"; }

TEST(ContentTypes, OverrideWinsOverDefaultAndLookupIgnoresCase) {
    auto ct = ContentTypes::parse(types("<Default Extension=\"XML\" ContentType=\"application/xml\"/>"
                                        "<Override PartName=\"/Metadata/Job_PT.xml\" ContentType=\"application/vnd.ms-printing.printticket+xml\"/>"));
    EXPECT_EQ(ct.find("/other.xml").value(), "application/xml");
    EXPECT_EQ(ct.find("/metadata/JOB_PT.XML").value(), "application/vnd.ms-printing.printticket+xml");
    EXPECT_EQ(ct.find("/Metadata/Job%5FPT.xml").value(), "application/vnd.ms-printing.printticket+xml");
    EXPECT_FALSE(ct.find("/noext"));
    EXPECT_FALSE(ct.find("/a.png"));
}

TEST(ContentTypes, AcceptsByteOrderMarkAndDeclaration) {
    auto ct = ContentTypes::parse("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>" +
                                  types("<Default Extension=\"png\" ContentType=\"image/png\"/>"));
    EXPECT_EQ(ct.find("/a.png").value(), "image/png");
}

struct BadCase {
    const char* what;
    std::string xml;
};

class ContentTypesRefusal : public ::testing::TestWithParam<BadCase> {};

TEST_P(ContentTypesRefusal, RefusesWithAMessageNamingTheStream) {
    try {
        ContentTypes::parse(GetParam().xml);
        FAIL() << GetParam().what << " was accepted";
    } catch (const PackageError& e) {
        EXPECT_EQ(e.part(), "/[Content_Types].xml");
        EXPECT_TRUE(e.rule() == PackageRule::BadContentTypes || e.rule() == PackageRule::MalformedMarkup) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ContentTypesRefusal,
    ::testing::Values(BadCase{"not xml", "this is not xml"}, BadCase{"unclosed", types("<Default").substr(0, 40)},
                      BadCase{"wrong root", "<Typez xmlns=\"" + std::string(kNs) + "\"/>"},
                      BadCase{"wrong namespace", "<Types xmlns=\"urn:x\"/>"},
                      BadCase{"no slash", types("<Default Extension=\"a\" ContentType=\"text\"/>")},
                      BadCase{"empty subtype", types("<Default Extension=\"a\" ContentType=\"text/\"/>")},
                      BadCase{"space in type", types("<Default Extension=\"a\" ContentType=\"text /xml\"/>")},
                      BadCase{"comment", types("<Default Extension=\"a\" ContentType=\"text/xml (c)\"/>")},
                      BadCase{"bad parameter", types("<Default Extension=\"a\" ContentType=\"text/xml;charset\"/>")},
                      BadCase{"no content type", types("<Default Extension=\"a\"/>")},
                      BadCase{"no extension", types("<Default ContentType=\"text/xml\"/>")},
                      BadCase{"duplicate default", types("<Default Extension=\"a\" ContentType=\"text/xml\"/>"
                                                         "<Default Extension=\"A\" ContentType=\"text/plain\"/>")},
                      BadCase{"duplicate override", types("<Override PartName=\"/a\" ContentType=\"text/xml\"/>"
                                                          "<Override PartName=\"/A\" ContentType=\"text/xml\"/>")},
                      BadCase{"bad override name", types("<Override PartName=\"a/b\" ContentType=\"text/xml\"/>")},
                      BadCase{"unknown element", types("<Other/>")},
                      BadCase{"doctype", "<!DOCTYPE Types [<!ENTITY a \"b\">]>" + types("")}));

TEST(MediaType, ParametersAndQuotedStrings) {
    EXPECT_TRUE(is_valid_media_type("text/xml"));
    EXPECT_TRUE(is_valid_media_type("text/xml;charset=utf-8"));
    EXPECT_TRUE(is_valid_media_type("text/xml; charset=\"utf-8\""));
    EXPECT_FALSE(is_valid_media_type("text/xml;"));
    EXPECT_FALSE(is_valid_media_type("text/xml;a=\"open"));
    EXPECT_TRUE(same_media_type("Application/VND.ms-package.xps-fixedpage+xml;x=1", "application/vnd.ms-package.xps-fixedpage+xml"));
    EXPECT_TRUE(is_signature_media_type("application/vnd.openxmlformats-package.digital-signature-origin"));
    EXPECT_FALSE(is_signature_media_type("image/png"));
}

TEST(ContentTypesForParts, DefaultsOnlyWhereTheExtensionIsUnambiguous) {
    auto ct = ContentTypes::for_parts({{"/a.png", "image/png"},
                                       {"/b.PNG", "image/png"},
                                       {"/t1.xml", "application/vnd.ms-printing.printticket+xml"},
                                       {"/meta.xml", "application/xml"},
                                       {"/noext", "application/octet-stream"}});
    EXPECT_EQ(ct.defaults().size(), 1u);
    EXPECT_EQ(ct.defaults().count("png"), 1u);
    EXPECT_EQ(ct.overrides().size(), 3u);
    // What is written reads back to the same types.
    auto back = ContentTypes::parse(ct.to_xml());
    EXPECT_EQ(back.find("/b.PNG").value(), "image/png");
    EXPECT_EQ(back.find("/t1.xml").value(), "application/vnd.ms-printing.printticket+xml");
    EXPECT_EQ(back.find("/meta.xml").value(), "application/xml");
    EXPECT_EQ(back.find("/noext").value(), "application/octet-stream");
    EXPECT_FALSE(back.find("/other.xml"));
}

}  // namespace
}  // namespace xps
