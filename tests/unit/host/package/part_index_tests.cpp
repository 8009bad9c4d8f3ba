#include "package/part_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xps {
namespace {

struct Indexed {
    std::vector<std::string> names;
    PartIndex index;
    explicit Indexed(std::vector<std::string> parts) : names(std::move(parts)) {
        index.build(names.size(), [&](std::size_t i) -> std::string_view { return names[i]; });
    }
    std::optional<std::size_t> find(std::string_view name) const {
        return index.find(name, [&](std::size_t i) -> std::string_view { return names[i]; });
    }
};

TEST(PartIndex, FindsEveryPartByItsSpellingAndByAnyEqualName) {
    std::vector<std::string> names;
    for (int i = 0; i < 5000; ++i) names.push_back("/Documents/1/Pages/Page " + std::to_string(i) + ".fpage");
    names.push_back("/Resources/Fonts/%C3%A9.ODTTF");
    Indexed parts(names);
    for (std::size_t i = 0; i + 1 < names.size(); ++i) ASSERT_EQ(parts.find(names[i]), i) << names[i];
    EXPECT_EQ(parts.find("/documents/1/PAGES/page 4999.FPAGE"), 4999u);
    EXPECT_EQ(parts.find("/Documents/1/Pages/Page%204999.fpage"), 4999u);
    EXPECT_EQ(parts.find("/Resources/Fonts/%C3%A9.ODTTF"), 5000u);
    EXPECT_EQ(parts.find("/resources/fonts/\xC3\xA9.odttf"), 5000u);
}

TEST(PartIndex, FindsNothingForANameNotThere) {
    Indexed parts({"/a.xml", "/b.xml"});
    for (const char* name : {"/c.xml", "/a.xm", "/a.xml/", "", "/"}) EXPECT_FALSE(parts.find(name)) << name;
    Indexed none({});
    EXPECT_FALSE(none.find("/a.xml"));
}

}  // namespace
}  // namespace xps
