#include "package/compact_key_map.h"

#include <gtest/gtest.h>

#include <string>

namespace xps {
namespace {

// Enough keys to make the table grow many times, keys that are prefixes of one another and an
// empty key: each is found with its own value after all the growth, a second insert of any is
// refused without changing it, and keys never inserted are not found.
TEST(CompactKeyMap, EveryKeyKeepsItsValueThroughGrowthAndRefusesASecondInsert) {
    CompactKeyMap<int> map;
    const int n = 5000;
    auto key = [](int i) { return "/documents/1/pages/" + std::to_string(i) + (i % 3 == 0 ? "" : ".fpage"); };
    for (int i = 0; i < n; ++i) ASSERT_TRUE(map.insert(key(i), i)) << key(i);
    ASSERT_TRUE(map.insert("", -1));
    EXPECT_EQ(map.size(), static_cast<std::size_t>(n + 1));
    for (int i = 0; i < n; ++i) {
        const int* v = map.find(key(i));
        ASSERT_NE(v, nullptr) << key(i);
        EXPECT_EQ(*v, i) << key(i);
        EXPECT_FALSE(map.insert(key(i), -2)) << key(i);
        EXPECT_EQ(*map.find(key(i)), i);
    }
    EXPECT_EQ(*map.find(""), -1);
    for (const char* absent : {"/documents/1/pages/", "/documents/1/pages/1", "/documents/1/pages/3.fpage", "x"})
        EXPECT_FALSE(map.contains(absent)) << absent;
}

}  // namespace
}  // namespace xps
