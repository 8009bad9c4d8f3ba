#include <gtest/gtest.h>

#include "package/byte_size.h"

using xps::byte_size_text;
using xps::parse_byte_size;

TEST(ByteSize, LimitsReadInTheUnitsTheyWereGivenIn) {
  EXPECT_EQ(byte_size_text(16ull << 30), "16 GiB");
  EXPECT_EQ(byte_size_text(64ull << 20), "64 MiB");
  EXPECT_EQ(byte_size_text(1536), "1536 bytes (1.5 KiB)");
  // Never the rounded unit alone, which reads as the limit it is over.
  EXPECT_EQ(byte_size_text((16ull << 20) + 1), "16777217 bytes (16.0 MiB)");
  EXPECT_EQ(byte_size_text(1000), "1000 bytes");
  EXPECT_EQ(byte_size_text(1), "1 byte");
  EXPECT_EQ(byte_size_text(3ull << 40), "3 TiB");
  EXPECT_EQ(byte_size_text(5ull << 50), "5120 TiB");
}

TEST(ByteSize, ParsesBytesAndBinaryUnitsAndRefusesWhatOverflows) {
  EXPECT_EQ(parse_byte_size("4096"), 4096u);
  EXPECT_EQ(parse_byte_size("64M"), 64u << 20);
  EXPECT_EQ(parse_byte_size("16GiB"), 16ull << 30);
  EXPECT_EQ(parse_byte_size("2tb"), 2ull << 40);
  EXPECT_EQ(parse_byte_size("1k"), 1024u);
  for (const char* bad : {"", "M", "-1", "1.5G", "64 M", "64MiBs", "64X", "16777216T", "99999999999999999999"})
    EXPECT_FALSE(parse_byte_size(bad)) << bad;
}
