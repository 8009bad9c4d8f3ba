#include "package/entry_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "package/package_error.h"
#include "package_fixtures.h"

namespace xps {
namespace {

// A deflated entry whose stored bytes or declared figures are broken after the fact: whatever
// the inflate of ISA-L makes of it, the reader refuses it by name instead of handing it on.
struct Breakage {
    const char* name;
    std::function<void(std::string& zip, std::size_t local, std::size_t central)> apply;
    const char* says;
};

void add_u32(std::string& bytes, std::size_t at, std::int64_t delta) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    v = static_cast<std::uint32_t>(v + delta);
    std::memcpy(bytes.data() + at, &v, 4);
}

void PrintTo(const Breakage& breakage, std::ostream* out) { *out << breakage.name; }

class EntryReaderBreakage : public testing::TestWithParam<Breakage> {};

std::string content() {
    std::mt19937 rng(11);
    std::string s;
    while (s.size() < 300000) s += "<Path Data=\"M " + std::to_string(rng() % 1000) + " 0\"/>";
    return s;
}

TEST_P(EntryReaderBreakage, IsRefusedNamingThePart) {
    fixture::TempDir dir;
    const auto path = dir / "x.zip";
    const std::string data = content();
    fixture::write_zip(path, {{"page.fpage", data, true}});
    std::string bytes = fixture::file_bytes(path);
    const std::size_t local = bytes.find("PK\x03\x04", 0, 4), central = bytes.find("PK\x01\x02", 0, 4);
    ASSERT_NE(local, std::string::npos);
    ASSERT_NE(central, std::string::npos);
    GetParam().apply(bytes, local, central);
    fixture::write_file(path, bytes);

    ZipReader zip = ZipReader::open(path);
    try {
        EntryReader reader(zip, 0, "/page.fpage");
        std::string out(64 * 1024, '\0');
        std::size_t total = 0;
        while (std::size_t n = reader.read(out.data(), out.size(), "/page.fpage")) total += n;
        ADD_FAILURE() << "delivered " << total << " bytes of a broken entry without a word";
    } catch (const PackageError& e) {
        EXPECT_EQ(e.rule(), PackageRule::CorruptZip) << e.what();
        EXPECT_EQ(e.part(), "/page.fpage");
        EXPECT_NE(std::string(e.what()).find(GetParam().says), std::string::npos) << e.what();
    }
}

const Breakage kBreakages[] = {
    {"WrongCrc", [](std::string& z, std::size_t l, std::size_t c) { add_u32(z, l + 14, 1), add_u32(z, c + 16, 1); }, "CRC"},
    {"DeclaredLarger", [](std::string& z, std::size_t l, std::size_t c) { add_u32(z, l + 22, 1), add_u32(z, c + 24, 1); },
     "shorter"},
    {"DeclaredSmaller", [](std::string& z, std::size_t l, std::size_t c) { add_u32(z, l + 22, -1), add_u32(z, c + 24, -1); },
     "longer"},
    {"DeflateDataDamaged",
     [](std::string& z, std::size_t l, std::size_t) {
         const std::size_t data = l + 30 + 10;  // past the local header and the name
         for (std::size_t i = 200; i < 260; ++i) z[data + i] = static_cast<char>(z[data + i] ^ 0x55);
     },
     ""},
};

INSTANTIATE_TEST_SUITE_P(Entries, EntryReaderBreakage, testing::ValuesIn(kBreakages),
                         [](const testing::TestParamInfo<Breakage>& info) { return std::string(info.param.name); });

TEST(EntryReader, AnIntactEntryReadsBackWholeInAnyPieces) {
    fixture::TempDir dir;
    const auto path = dir / "x.zip";
    const std::string data = content();
    fixture::write_zip(path, {{"a", data, true}, {"b", data.substr(0, 1000), false}, {"c", "", true}});
    ZipReader zip = ZipReader::open(path);
    for (std::uint64_t index : {0u, 1u, 2u}) {
        EntryReader reader(zip, index, "/x");
        std::string out;
        char piece[777];
        while (std::size_t n = reader.read(piece, sizeof piece, "/x")) out.append(piece, n);
        EXPECT_TRUE(out == (index == 0 ? data : index == 1 ? data.substr(0, 1000) : std::string())) << index;
    }
}

}  // namespace
}  // namespace xps
