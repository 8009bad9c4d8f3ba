// The module-wide paper size vocabularies: their built-in entries and their searches.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <stdexcept>
#include <string>

#include "oleaut/scoped_bstr.h"
#include "xps/printschema/MediaSizeSchema.h"
#include "xps/printschema/OutputPaperSchema.h"

namespace {

enum Vocabulary { kMedia, kOutput };

const PaperSizeVocabulary& Get(Vocabulary vocabulary) {
  if (vocabulary == kMedia) return MediaSizeSchema::Get();
  return OutputPaperSchema::Get();
}

struct Row {
  Vocabulary vocabulary;
  LONG code;
  const wchar_t* name;
  LONG width;
  LONG height;
  NamespacePrefixKind kind;
};

// The first and last entry of every run of consecutive codes of the built-in tables, and the
// entries the filter's decisions name.
const Row kBoundaryRows[] = {
    {kMedia, -1, L"OptionUnknown", -1, -1, KeywordsPrefix},
    {kOutput, -1, L"OptionUnknown", -1, -1, KeywordsPrefix},
    {kMedia, 0, L"CustomMediaSize", 0, 0, KeywordsPrefix},
    {kMedia, 2, L"UserForm", 0, 0, KeywordsPrefix},
    {kOutput, 1, L"SameAsPaperSize", 0, 0, KeywordsPrefix},
    {kOutput, 3, L"ReduceToA3", 0, 0, KeywordsPrefix},
    {kMedia, 3, L"ISOA0", 841000, 1189000, KeywordsPrefix},
    {kMedia, 18, L"ISOA7", 74000, 105000, KeywordsPrefix},
    {kOutput, 4, L"ISOA0", 841000, 1189000, KeywordsPrefix},
    {kOutput, 19, L"ISOA7", 74000, 105000, KeywordsPrefix},
    {kMedia, 19, L"ISOA8", 52000, 74000, KeywordsPrefix},
    {kMedia, 34, L"ISOC1", 648000, 917000, KeywordsPrefix},
    {kOutput, 20, L"ISOA8", 52000, 74000, KeywordsPrefix},
    {kOutput, 35, L"ISOC1", 648000, 917000, KeywordsPrefix},
    {kMedia, 35, L"ISOC10", 28000, 40000, KeywordsPrefix},
    {kMedia, 50, L"ISODLEnvelopeRotated", 220000, 110000, KeywordsPrefix},
    {kOutput, 36, L"ISOC10", 28000, 40000, KeywordsPrefix},
    {kOutput, 51, L"ISODLEnvelopeRotated", 220000, 110000, KeywordsPrefix},
    {kMedia, 51, L"ISOSRA3", 320000, 450000, KeywordsPrefix},
    {kMedia, 66, L"JISB9", 45000, 64000, KeywordsPrefix},
    {kOutput, 52, L"ISOSRA3", 320000, 450000, KeywordsPrefix},
    {kOutput, 67, L"JISB9", 45000, 64000, KeywordsPrefix},
    {kMedia, 67, L"JapanChou3Envelope", 120000, 235000, KeywordsPrefix},
    {kMedia, 82, L"NorthAmericaArchitectureASheet", 228600, 304800, KeywordsPrefix},
    {kOutput, 68, L"JapanChou3Envelope", 120000, 235000, KeywordsPrefix},
    {kOutput, 83, L"NorthAmericaArchitectureASheet", 228600, 304800, KeywordsPrefix},
    {kMedia, 83, L"NorthAmericaArchitectureBSheet", 304800, 457200, KeywordsPrefix},
    {kMedia, 98, L"NorthAmericaLetterPlus", 215900, 322326, KeywordsPrefix},
    {kOutput, 84, L"NorthAmericaArchitectureBSheet", 304800, 457200, KeywordsPrefix},
    {kOutput, 99, L"NorthAmericaLetterPlus", 215900, 322326, KeywordsPrefix},
    {kMedia, 99, L"NorthAmericaMonarchEnvelope", 98425, 177800, KeywordsPrefix},
    {kMedia, 114, L"OtherMetricA4Plus", 210000, 330000, KeywordsPrefix},
    {kOutput, 100, L"NorthAmericaMonarchEnvelope", 98425, 177800, KeywordsPrefix},
    {kOutput, 115, L"OtherMetricA4Plus", 210000, 330000, KeywordsPrefix},
    {kMedia, 115, L"OtherMetricA3Plus", 329000, 483000, KeywordsPrefix},
    {kMedia, 130, L"PRC3Envelope", 125000, 176000, KeywordsPrefix},
    {kOutput, 116, L"OtherMetricA3Plus", 329000, 483000, KeywordsPrefix},
    {kOutput, 131, L"PRC3Envelope", 125000, 176000, KeywordsPrefix},
    {kMedia, 131, L"PRC3EnvelopeRotated", 176000, 125000, KeywordsPrefix},
    {kMedia, 146, L"JapanLPhoto", 89000, 127000, KeywordsPrefix},
    {kOutput, 132, L"PRC3EnvelopeRotated", 176000, 125000, KeywordsPrefix},
    {kOutput, 147, L"JapanLPhoto", 89000, 127000, KeywordsPrefix},
    {kMedia, 147, L"Japan2LPhoto", 127000, 178000, KeywordsPrefix},
    {kMedia, 161, L"CreditCard", 54000, 86000, KeywordsPrefix},
    {kOutput, 148, L"Japan2LPhoto", 127000, 178000, KeywordsPrefix},
    {kOutput, 162, L"CreditCard", 54000, 86000, KeywordsPrefix},
    {kOutput, 163, L"PostCard", 100000, 148000, KeywordsPrefix},
    {kOutput, 178, L"Nagagata4Rotated", 205000, 90000, KeywordsPrefix},
    {kOutput, 179, L"Younaga3", 120000, 235000, KeywordsPrefix},
    {kOutput, 182, L"Kakugata3Rotated", 235000, 120000, KeywordsPrefix},
    {kMedia, 163, L"NorthAmerica15x11", 381000, 279400, DefaultPrivatePrefix},
    {kMedia, 178, L"NorthAmerica15x12_5", 381000, 317500, DefaultPrivatePrefix},
    {kOutput, 184, L"NorthAmerica15x11", 381000, 279400, DefaultPrivatePrefix},
    {kOutput, 199, L"NorthAmerica15x12_5", 381000, 317500, DefaultPrivatePrefix},
    {kMedia, 179, L"NorthAmerica15x13", 381000, 330200, DefaultPrivatePrefix},
    {kMedia, 181, L"NorthAmerica15x14", 381000, 355600, DefaultPrivatePrefix},
    {kOutput, 200, L"NorthAmerica15x13", 381000, 330200, DefaultPrivatePrefix},
    {kOutput, 202, L"NorthAmerica15x14", 381000, 355600, DefaultPrivatePrefix},
    {kMedia, 182, L"NorthAmerica15x3_5", 381000, 88900, DefaultPrivatePrefix},
    {kMedia, 188, L"NorthAmerica15x6_5", 381000, 165100, DefaultPrivatePrefix},
    {kMedia, 189, L"NorthAmerica18x12", 457200, 304800, DefaultPrivatePrefix},
    {kMedia, 204, L"FARCH30", 1066800, 1524000, KeywordsPrefix},
    {kOutput, 203, L"NorthAmerica18x12", 457200, 304800, DefaultPrivatePrefix},
    {kOutput, 218, L"FARCH30", 1066800, 1524000, KeywordsPrefix},
    {kMedia, 205, L"EARCH30", 762000, 1066800, KeywordsPrefix},
    {kMedia, 220, L"LongISOB4", 250000, 1000000, KeywordsPrefix},
    {kOutput, 219, L"EARCH30", 762000, 1066800, KeywordsPrefix},
    {kOutput, 234, L"LongISOB4", 250000, 1000000, KeywordsPrefix},
    {kMedia, 221, L"LongSPA0_1", 880000, 1000000, KeywordsPrefix},
    {kMedia, 228, L"LongSPA3_2", 310000, 1000000, KeywordsPrefix},
    {kOutput, 235, L"LongSPA0_1", 880000, 1000000, KeywordsPrefix},
    {kOutput, 242, L"LongSPA3_2", 310000, 1000000, KeywordsPrefix},
    {kMedia, 229, L"Long04Inch", 101600, 1000000, KeywordsPrefix},
    {kMedia, 231, L"Long08Inch", 203200, 1000000, KeywordsPrefix},
    {kOutput, 245, L"Long04Inch", 101600, 1000000, KeywordsPrefix},
    {kOutput, 247, L"Long08Inch", 203200, 1000000, KeywordsPrefix},
    {kMedia, 232, L"Long11Inch", 279400, 1000000, KeywordsPrefix},
    {kOutput, 244, L"Long11Inch", 279400, 1000000, KeywordsPrefix},
    {kMedia, 233, L"Long12Inch", 304800, 1000000, KeywordsPrefix},
    {kMedia, 234, L"Long15Inch", 381000, 1000000, KeywordsPrefix},
    {kOutput, 248, L"Long12Inch", 304800, 1000000, KeywordsPrefix},
    {kOutput, 249, L"Long15Inch", 381000, 1000000, KeywordsPrefix},
    {kMedia, 235, L"Long17Inch", 431800, 1000000, KeywordsPrefix},
    {kOutput, 243, L"Long17Inch", 431800, 1000000, KeywordsPrefix},
    {kMedia, 236, L"Long18Inch", 457200, 1000000, KeywordsPrefix},
    {kMedia, 251, L"A0Plus4", 841000, 2029000, KeywordsPrefix},
    {kOutput, 250, L"Long18Inch", 457200, 1000000, KeywordsPrefix},
    {kOutput, 265, L"A0Plus4", 841000, 2029000, KeywordsPrefix},
    {kMedia, 252, L"A0Plus5", 841000, 2239000, KeywordsPrefix},
    {kMedia, 262, L"A0Plus15", 841000, 4339000, KeywordsPrefix},
    {kOutput, 266, L"A0Plus5", 841000, 2239000, KeywordsPrefix},
    {kOutput, 276, L"A0Plus15", 841000, 4339000, KeywordsPrefix},
};

std::string Describe(const Row& row) {
  return std::string(row.vocabulary == kMedia ? "media " : "output ") + std::to_string(row.code);
}

TEST(PaperSizeVocabularyTables, EveryRunBoundaryHoldsItsNameSizeAndPrefixKind) {
  for (const Row& row : kBoundaryRows) {
    SCOPED_TRACE(Describe(row));
    const PaperSize* pEntry = Get(row.vocabulary).FindByCode(row.code);
    ASSERT_NE(pEntry, nullptr);
    EXPECT_EQ(pEntry->GetName(), row.name);
    EXPECT_EQ(pEntry->GetWidth(), row.width);
    EXPECT_EQ(pEntry->GetHeight(), row.height);
    EXPECT_EQ(pEntry->GetPrefixKind(), row.kind);
    ScopedBstr name(row.name);
    EXPECT_EQ(Get(row.vocabulary).FindCodeByName(name), row.code);
  }
}

TEST(PaperSizeVocabularyTables, CountsAndGapsMatchTheVocabularies) {
  const PaperSizeVocabulary& media = MediaSizeSchema::Get();
  const PaperSizeVocabulary& output = OutputPaperSchema::Get();
  EXPECT_EQ(media.GetCount(), 263u);
  EXPECT_EQ(output.GetCount(), 276u);
  for (LONG code = -1; code <= 262; ++code) {
    EXPECT_EQ(media.FindByCode(code) == nullptr, code == 162) << "media code " << code;
  }
  for (LONG code = -1; code <= 276; ++code) {
    EXPECT_EQ(output.FindByCode(code) == nullptr, code == 0 || code == 183) << "output code " << code;
  }
  EXPECT_EQ(media.FindByCode(-2), nullptr);
  EXPECT_EQ(media.FindByCode(263), nullptr);
  EXPECT_EQ(output.FindByCode(277), nullptr);
}

TEST(PaperSizeVocabularyTables, NoTwoCodesOfAVocabularyShareAName) {
  for (Vocabulary vocabulary : {kMedia, kOutput}) {
    const PaperSizeVocabulary& table = Get(vocabulary);
    std::set<std::wstring> names;
    for (LONG code = -1; code <= 276; ++code) {
      const PaperSize* pEntry = table.FindByCode(code);
      if (!pEntry) continue;
      EXPECT_TRUE(names.insert(pEntry->GetName()).second) << "duplicate name at code " << code;
      EXPECT_FALSE(pEntry->GetName().empty());
      EXPECT_EQ(pEntry->GetName().find(L"::"), std::wstring::npos) << "qualified name kept at " << code;
      ScopedBstr name(pEntry->GetName().c_str());
      EXPECT_EQ(table.FindCodeByName(name), code);
    }
  }
}

TEST(PaperSizeVocabularyTables, NamesInBothVocabulariesHaveTheSameSize) {
  const PaperSizeVocabulary& output = OutputPaperSchema::Get();
  int shared = 0;
  for (LONG code = -1; code <= 262; ++code) {
    const PaperSize* pMedia = MediaSizeSchema::Get().FindByCode(code);
    if (!pMedia) continue;
    ScopedBstr name(pMedia->GetName().c_str());
    const LONG outputCode = output.FindCodeByName(name);
    if (outputCode == -1 && code != -1) continue;
    ++shared;
    const PaperSize* pOutput = output.FindByCode(outputCode);
    ASSERT_NE(pOutput, nullptr);
    EXPECT_EQ(pOutput->GetWidth(), pMedia->GetWidth()) << code;
    EXPECT_EQ(pOutput->GetHeight(), pMedia->GetHeight()) << code;
  }
  // Everything but CustomMediaSize, PSCustomMediaSize, UserForm and NorthAmerica15x3_5..15x6_5.
  EXPECT_EQ(shared, 263 - 3 - 7);
}

TEST(PaperSizeVocabularyTables, OutputPrivateKindOnlyOnTheDriversNames) {
  const PaperSizeVocabulary& output = OutputPaperSchema::Get();
  for (LONG code = -1; code <= 276; ++code) {
    const PaperSize* pEntry = output.FindByCode(code);
    if (!pEntry) continue;
    const bool isPrivate = pEntry->GetName() == L"NorthAmerica10x11" || (code >= 184 && code <= 204) ||
                           (code >= 258 && code <= 261);
    EXPECT_EQ(pEntry->GetPrefixKind(), isPrivate ? DefaultPrivatePrefix : KeywordsPrefix) << code;
  }
}

TEST(PaperSizeVocabularyTables, NoFixedSizeEntriesAreZeroByZero) {
  for (const wchar_t* name : {L"CustomMediaSize", L"PSCustomMediaSize", L"UserForm"}) {
    ScopedBstr text(name);
    const PaperSize& entry = MediaSizeSchema::Get().FindByName(text);
    EXPECT_EQ(entry.GetName(), name);
    EXPECT_EQ(entry.GetWidth(), 0);
    EXPECT_EQ(entry.GetHeight(), 0);
  }
  for (const wchar_t* name : {L"SameAsPaperSize", L"FitToImageSize", L"ReduceToA3"}) {
    ScopedBstr text(name);
    const PaperSize& entry = OutputPaperSchema::Get().FindByName(text);
    EXPECT_EQ(entry.GetName(), name);
    EXPECT_EQ(entry.GetWidth(), 0);
    EXPECT_EQ(entry.GetHeight(), 0);
  }
}

struct NameCase {
  const wchar_t* name;  // null: a null system string
  LONG code;
};

TEST(OutputPaperSchemaSearch, FindCodeByNameIsExactAndCaseSensitive) {
  const NameCase cases[] = {
      {L"ISOA4", 11},        {L"SameAsPaperSize", 1},  {L"JISB5", 61},   {L"NorthAmericaLetter", 96},
      {L"_16KAI_GCO", 260},  {L"_16KAI", 261},         {L"None", -1},    {L"isoa4", -1},
      {L"CustomMediaSize", -1}, {L"psk:ISOA4", -1},    {L"ISOA4 ", -1},  {L"ISOA", -1},
      {L"", -1},             {nullptr, -1},            {L"OptionUnknown", -1},
  };
  for (const NameCase& c : cases) {
    ScopedBstr name(c.name);
    EXPECT_EQ(OutputPaperSchema::Get().FindCodeByName(name), c.code)
        << (c.name ? std::wstring(c.name).size() : 0);
  }
}

TEST(MediaSizeSchemaSearch, FindByNameFallsBackToOptionUnknown) {
  ScopedBstr letter(L"Letter");
  const PaperSize& unknown = MediaSizeSchema::Get().FindByName(letter);
  EXPECT_EQ(unknown.GetName(), L"OptionUnknown");
  EXPECT_EQ(unknown.GetWidth(), -1);
  EXPECT_EQ(unknown.GetHeight(), -1);
  EXPECT_EQ(MediaSizeSchema::Get().FindByName(nullptr).GetName(), L"OptionUnknown");

  ScopedBstr northAmericaLetter(L"NorthAmericaLetter");
  const PaperSize& entry = MediaSizeSchema::Get().FindByName(northAmericaLetter);
  EXPECT_EQ(&entry, MediaSizeSchema::Get().FindByCode(95));
  EXPECT_EQ(entry.GetWidth(), 215900);
  EXPECT_EQ(entry.GetHeight(), 279400);
}

struct SizeCase {
  const char* what;
  LONG width;
  LONG height;
  const wchar_t* name;
  NamespacePrefixKind kind;
};

TEST(MediaSizeSchemaSearch, FindBySizeTakesTheLowestCodeWithin500Microns) {
  const SizeCase cases[] = {
      {"exact", 210000, 297000, L"ISOA4", KeywordsPrefix},
      {"within 500 above", 210500, 297500, L"ISOA4", KeywordsPrefix},
      {"within 500 below", 209500, 296500, L"ISOA4", KeywordsPrefix},
      {"width just outside", 26000 + 501, 37000, L"OptionUnknown", KeywordsPrefix},
      {"height just outside", 26000, 37000 - 501, L"OptionUnknown", KeywordsPrefix},
      {"duplicate: Letter before Note", 215900, 279400, L"NorthAmericaLetter", KeywordsPrefix},
      {"duplicate: ISOB4 before its envelope", 250000, 353000, L"ISOB4", KeywordsPrefix},
      {"duplicate: ISOC3 before envelope and PRC10", 324000, 458000, L"ISOC3", KeywordsPrefix},
      {"rotated A4", 297000, 210000, L"ISOA4Rotated", DefaultPrivatePrefix},
      {"rotated A6 keeps the keywords kind", 148000, 105000, L"ISOA6Rotated", KeywordsPrefix},
      {"private 15x11", 381000, 279400, L"NorthAmerica15x11", DefaultPrivatePrefix},
      {"0 by 0 is OptionUnknown", 0, 0, L"OptionUnknown", KeywordsPrefix},
      {"499 by 499 is OptionUnknown", 499, 499, L"OptionUnknown", KeywordsPrefix},
      {"-501 by -501 is OptionUnknown", -501, -501, L"OptionUnknown", KeywordsPrefix},
      {"500 by 500 is CustomMediaSize", 500, 500, L"CustomMediaSize", KeywordsPrefix},
      {"custom size", 123456, 654321, L"OptionUnknown", KeywordsPrefix},
      {"extreme values do not overflow", INT_MAX, INT_MIN, L"OptionUnknown", KeywordsPrefix},
      {"extreme values do not overflow (2)", INT_MIN, INT_MAX, L"OptionUnknown", KeywordsPrefix},
  };
  for (const SizeCase& c : cases) {
    const PaperSize& entry = MediaSizeSchema::Get().FindBySize(c.width, c.height);
    EXPECT_EQ(entry.GetName(), c.name) << c.what;
    EXPECT_EQ(entry.GetPrefixKind(), c.kind) << c.what;
  }
}

TEST(PaperSizeVocabularyEntries, QualifiedNameWithoutThePrefixIsRefused) {
  PaperSizeVocabulary vocabulary(L"MediaSizeSchema::");
  try {
    vocabulary.AddEntry(KeywordsPrefix, L"OutputPaperSchema::ISOA4", 1, 1, 1);
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Encounterd unexpect state.");
  }
  EXPECT_THROW(vocabulary.AddEntry(KeywordsPrefix, nullptr, 1, 1, 1), std::logic_error);
  EXPECT_EQ(vocabulary.GetCount(), 0u);
}

TEST(PaperSizeVocabularyEntries, SameCodeReplacesAndOrderIsByCodeNotByInsertion) {
  PaperSizeVocabulary vocabulary(L"OutputPaperSchema::");
  vocabulary.AddEntry(KeywordsPrefix, L"OutputPaperSchema::Late", 7, 1000, 1000);
  vocabulary.AddEntry(KeywordsPrefix, L"OutputPaperSchema::Early", 3, 1000, 1000);
  vocabulary.AddEntry(DefaultPrivatePrefix, L"OutputPaperSchema::Replaced", 3, 1000, 1000);
  EXPECT_EQ(vocabulary.GetCount(), 2u);
  EXPECT_EQ(vocabulary.FindBySize(1000, 1000).GetName(), L"Replaced");
  ScopedBstr early(L"Early");
  EXPECT_EQ(vocabulary.FindCodeByName(early), -1);
  // Without an OptionUnknown entry the searches still give one.
  EXPECT_EQ(vocabulary.FindBySize(5, 5).GetName(), L"OptionUnknown");
}

}  // namespace
