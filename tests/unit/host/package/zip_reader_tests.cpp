#include "package/zip_reader.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <functional>
#include <map>

#include "package/package_error.h"
#include "package_fixtures.h"
#include "zip_bytes.h"
#include "zip_readings.h"

namespace xps {
namespace {

using fixture::RawEntry;
using fixture::RawLayout;

const std::string kText = "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"816\" Height=\"1056\"/>";

std::vector<RawEntry> two(RawEntry a = {"a.txt", kText}, RawEntry b = {"Pages/b.bin", std::string(3000, 'b'), false}) {
    return {std::move(a), std::move(b)};
}

// Libzip (in its strict mode) refuses the archive too, or reads it where the rule is ours alone:
// where readers could disagree on what the archive holds, we refuse.
enum class Libzip { Agrees, Laxer };

struct Case {
    const char* name;
    std::function<std::string()> bytes;
    const char* refusal;  ///< nullptr: read whole; else a text the refusal holds
    Libzip libzip = Libzip::Agrees;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::string mutated(std::vector<RawEntry> entries, const std::function<void(std::string&, const RawLayout&)>& change,
                    bool zip64_end = false, const std::string& comment = "") {
    RawLayout layout;
    std::string bytes = fixture::build_zip(entries, &layout, zip64_end, comment);
    change(bytes, layout);
    return bytes;
}

// The overlap: b's central record points into a's stored data, which holds a whole local
// header and data of b.
std::string overlapping() {
    RawEntry b{"b", "hidden", false};
    std::string inner = fixture::build_zip({b});
    inner.resize(30 + 1 + 6);
    RawEntry a{"a", inner, false};
    RawEntry b_central = b;
    b_central.central_only = true;
    b_central.central_offset = 30 + 1;  // a's data
    return fixture::build_zip({a, b_central});
}

std::string end_record_in_comment() {
    // A comment that is itself a valid end record of no entries, reaching to the end too.
    std::string fake;
    fixture::le(fake, 0x06054b50, 4);
    fake.append(16, '\0');
    fixture::le(fake, 0, 2);
    return fixture::build_zip(two(), nullptr, false, fake);
}

const Case kCases[] = {
    {"StoredAndDeflated", [] { return fixture::build_zip(two()); }, nullptr},
    {"Empty", [] { return fixture::build_zip({}); }, nullptr},
    {"Zip64EveryField",
     [] {
         RawEntry a{"a.txt", kText, true, false, true, true}, b{"b.bin", std::string(5000, 'x'), false, false, true, true};
         return fixture::build_zip({a, b}, nullptr, true);
     },
     nullptr},
    {"Zip64EndRecordOnly", [] { return fixture::build_zip(two(), nullptr, true); }, nullptr},
    {"SignedDataDescriptors",
     [] { return fixture::build_zip(two({"a.txt", kText, true, true, true}, {"b.bin", "bbb", false, true, true})); }, nullptr},
    {"UnsignedDataDescriptor", [] { return fixture::build_zip(two({"a.txt", kText, true, true, false})); }, nullptr},
    {"Zip64DataDescriptor", [] { return fixture::build_zip(two({"a.txt", kText, true, true, true, true}), nullptr, true); },
     nullptr},
    {"ArchiveComment", [] { return fixture::build_zip(two(), nullptr, false, "printed by a test"); }, nullptr},
    {"NotAZip", [] { return std::string("just some text, long enough to have an end: ") + std::string(100, '.'); },
     "not a zip archive"},
    {"CutShort", [] { std::string b = fixture::build_zip(two()); b.resize(b.size() - 10); return b; }, "truncated"},
    {"DirectoryOutsideTheFile",
     [] { return mutated(two(), [](std::string& z, const RawLayout& l) { fixture::set_le(z, l.end + 16, l.directory + 5000, 4); }); },
     "does not end where"},
    {"LocalHeaderOutsideTheFile",
     [] { return mutated(two(), [](std::string& z, const RawLayout& l) { fixture::set_le(z, l.central[1] + 42, 1u << 30, 4); }); },
     "lies outside the entries"},
    {"NoLocalHeaderWhereTheDirectoryPoints",
     [] { return mutated(two(), [](std::string& z, const RawLayout& l) { fixture::set_le(z, l.central[1] + 42, 3, 4); }); },
     "no local header"},
    {"LocalHeaderNamesAnotherEntry",
     [] { return mutated(two(), [](std::string& z, const RawLayout& l) { z[l.local[0] + 30] = 'A'; }); }, "local header names"},
    {"LocalHeaderGivesAnotherMethod",
     [] { return mutated(two(), [](std::string& z, const RawLayout& l) { fixture::set_le(z, l.local[1] + 8, 8, 2); }); },
     "compression method"},
    {"LocalHeaderGivesAnotherCrc",
     [] { return mutated(two(), [](std::string& z, const RawLayout& l) { z[l.local[0] + 14] ^= 1; }); }, "disagree on the CRC"},
    {"LocalHeaderGivesAnotherSize",
     [] { return mutated(two(), [](std::string& z, const RawLayout& l) { z[l.local[0] + 22] ^= 1; }); },
     "disagree on the sizes"},
    {"LocalHeaderDisagreesOnEncryption",
     [] { return mutated(two(), [](std::string& z, const RawLayout& l) { z[l.local[0] + 6] |= 1; }); }, "flags", Libzip::Laxer},
    {"OverlappingEntries", overlapping, "overlap", Libzip::Laxer},
    {"NameHoldingANulByte", [] { return fixture::build_zip(two({std::string("a\0.txt", 6), kText})); }, "NUL byte", Libzip::Laxer},
    {"DuplicateNames", [] { return fixture::build_zip(two({"same", "1"}, {"same", "2", false})); }, "two zip entries are named"},
    {"EncryptedEntry",
     [] { return fixture::build_zip(two({"a.txt", kText, true, false, true, false, 1})); }, "encrypted"},
    {"UnsupportedMethod",
     [] {
         return mutated(two(), [](std::string& z, const RawLayout& l) {
             fixture::set_le(z, l.local[0] + 8, 12, 2);
             fixture::set_le(z, l.central[0] + 10, 12, 2);
         });
     },
     "unsupported compression method 12"},
    {"InflatesPastItsDeclaredSize",
     [] {
         return mutated(two(), [](std::string& z, const RawLayout& l) {
             fixture::set_le(z, l.local[0] + 22, kText.size() - 5, 4);
             fixture::set_le(z, l.central[0] + 24, kText.size() - 5, 4);
         });
     },
     "longer than its declared size", Libzip::Laxer},
    {"InflatesShortOfItsDeclaredSize",
     [] {
         return mutated(two(), [](std::string& z, const RawLayout& l) {
             fixture::set_le(z, l.local[0] + 22, kText.size() + 5, 4);
             fixture::set_le(z, l.central[0] + 24, kText.size() + 5, 4);
         });
     },
     "shorter than its declared size", Libzip::Laxer},
    {"WrongCrc",
     [] {
         return mutated(two(), [](std::string& z, const RawLayout& l) {
             z[l.local[1] + 14] ^= 4;
             z[l.central[1] + 16] ^= 4;
         });
     },
     "CRC"},
    {"StoredSizesDiffer",
     [] {
         return mutated(two(), [](std::string& z, const RawLayout& l) {
             fixture::set_le(z, l.local[1] + 22, 2999, 4);
             fixture::set_le(z, l.central[1] + 24, 2999, 4);
         });
     },
     "stored entry whose compressed and uncompressed sizes differ"},
    {"DataRunsIntoTheDirectory",
     [] {
         return mutated(two(), [](std::string& z, const RawLayout& l) {
             fixture::set_le(z, l.local[1] + 18, 3100, 4);
             fixture::set_le(z, l.central[1] + 20, 3100, 4);
             fixture::set_le(z, l.local[1] + 22, 3100, 4);
             fixture::set_le(z, l.central[1] + 24, 3100, 4);
         });
     },
     "runs past the entries"},
    {"Zip64RecordDisagreesWithTheEndRecord",
     [] {
         return mutated(two(), [](std::string& z, const RawLayout& l) { fixture::set_le(z, l.end + 10, 1, 2); }, true);
     },
     "disagree on the number of entries", Libzip::Laxer},
    {"Zip64LocatorPointsElsewhere",
     [] { return mutated(two(), [](std::string& z, const RawLayout& l) { fixture::set_le(z, l.locator + 8, 0, 8); }, true); },
     "does not point at a ZIP64 end record"},
    {"MoreEntriesDeclaredThanTheDirectoryHolds",
     [] {
         return mutated(two(), [](std::string& z, const RawLayout& l) {
             fixture::set_le(z, l.end + 8, 3, 2);
             fixture::set_le(z, l.end + 10, 3, 2);
         });
     },
     "more than the central directory holds"},
    {"FewerEntriesDeclaredThanTheDirectoryHolds",
     [] {
         return mutated(two(), [](std::string& z, const RawLayout& l) {
             fixture::set_le(z, l.end + 8, 1, 2);
             fixture::set_le(z, l.end + 10, 1, 2);
         });
     },
     "holds more than"},
    {"SeveralDisks", [] { return mutated(two(), [](std::string& z, const RawLayout& l) { fixture::set_le(z, l.end + 4, 1, 2); }); },
     "several disks"},
    {"TwoEndRecordsBothEndingTheFile", end_record_in_comment, "two end of central directory records", Libzip::Laxer},
    {"EndRecordCommentLengthWrong",
     [] { return mutated(two(), [](std::string& z, const RawLayout& l) { fixture::set_le(z, l.end + 20, 7, 2); }); },
     "comment length"},
    {"DataDescriptorDisagrees",
     [] {
         return mutated(two({"a.txt", kText, true, true, true}), [](std::string& z, const RawLayout& l) {
             z[l.local[1] - 16 + 4] ^= 1;  // the descriptor's CRC, just before b's local header
         });
     },
     "data descriptor", Libzip::Laxer},
    {"ExtraFieldRunsPastItsRecord",
     [] {
         RawEntry a{"a.txt", kText, true, false, true, true};
         return mutated({a}, [](std::string& z, const RawLayout& l) { fixture::set_le(z, l.central[0] + 46 + 5 + 2, 200, 2); }, true);
     },
     "extra field"},
};

class ZipReaderTable : public testing::TestWithParam<Case> {};

TEST_P(ZipReaderTable, ReadsWhatLibzipReadsAndRefusesByRule) {
    fixture::TempDir dir;
    const auto path = dir / "case.zip";
    fixture::write_file(path, GetParam().bytes());
    const Reading ours = read_ours(path), theirs = read_libzip(path);
    if (!GetParam().refusal) {
        EXPECT_EQ(ours.refusal.value_or(""), "");
        EXPECT_EQ(theirs.refusal.value_or(""), "");
        EXPECT_EQ(ours.parts, theirs.parts);
        return;
    }
    ASSERT_TRUE(ours.refusal) << "read without a word";
    EXPECT_NE(ours.refusal->find(GetParam().refusal), std::string::npos) << *ours.refusal;
    if (GetParam().libzip == Libzip::Agrees) {
        EXPECT_TRUE(theirs.refusal) << "libzip reads what we refuse";
    }
}

INSTANTIATE_TEST_SUITE_P(Archives, ZipReaderTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace xps
