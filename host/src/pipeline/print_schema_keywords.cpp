#include "pipeline/print_schema_keywords.h"

#include <cstdlib>

namespace pipeline {
namespace {

constexpr NameKind kNone = NameKind::None;
constexpr NameKind kKeyword = NameKind::Keyword;
constexpr NameKind kPrivate = NameKind::Private;

// The filter's two paper size vocabularies in one table, PageMediaSize's in its search order.
constexpr PaperSizeName kPaperSizes[] = {
    {"CustomMediaSize", 0, 0, kKeyword, kNone},
    {"PSCustomMediaSize", 0, 0, kKeyword, kNone},
    {"UserForm", 0, 0, kKeyword, kNone},
    {"ISOA0", 841000, 1189000, kKeyword, kKeyword},
    {"ISOA1", 594000, 841000, kKeyword, kKeyword},
    {"ISOA10", 26000, 37000, kKeyword, kKeyword},
    {"ISOA2", 420000, 594000, kKeyword, kKeyword},
    {"ISOA3", 297000, 420000, kKeyword, kKeyword},
    {"ISOA3Rotated", 420000, 297000, kPrivate, kKeyword},
    {"ISOA3Extra", 322000, 445000, kKeyword, kKeyword},
    {"ISOA4", 210000, 297000, kKeyword, kKeyword},
    {"ISOA4Rotated", 297000, 210000, kPrivate, kKeyword},
    {"ISOA4Extra", 235500, 322300, kKeyword, kKeyword},
    {"ISOA5", 148000, 210000, kKeyword, kKeyword},
    {"ISOA5Rotated", 210000, 148000, kPrivate, kKeyword},
    {"ISOA5Extra", 174000, 235000, kKeyword, kKeyword},
    {"ISOA6", 105000, 148000, kKeyword, kKeyword},
    {"ISOA6Rotated", 148000, 105000, kKeyword, kKeyword},
    {"ISOA7", 74000, 105000, kKeyword, kKeyword},
    {"ISOA8", 52000, 74000, kKeyword, kKeyword},
    {"ISOA9", 37000, 52000, kKeyword, kKeyword},
    {"ISOB0", 1000000, 1414000, kKeyword, kKeyword},
    {"ISOB1", 707000, 1000000, kKeyword, kKeyword},
    {"ISOB10", 31000, 44000, kKeyword, kKeyword},
    {"ISOB2", 500000, 707000, kKeyword, kKeyword},
    {"ISOB3", 353000, 500000, kKeyword, kKeyword},
    {"ISOB4", 250000, 353000, kKeyword, kKeyword},
    {"ISOB4Envelope", 250000, 353000, kKeyword, kKeyword},
    {"ISOB5Envelope", 176000, 250000, kKeyword, kKeyword},
    {"ISOB5Extra", 201000, 276000, kKeyword, kKeyword},
    {"ISOB7", 88000, 125000, kKeyword, kKeyword},
    {"ISOB8", 62000, 88000, kKeyword, kKeyword},
    {"ISOB9", 44000, 62000, kKeyword, kKeyword},
    {"ISOC0", 917000, 1297000, kKeyword, kKeyword},
    {"ISOC1", 648000, 917000, kKeyword, kKeyword},
    {"ISOC10", 28000, 40000, kKeyword, kKeyword},
    {"ISOC2", 458000, 648000, kKeyword, kKeyword},
    {"ISOC3", 324000, 458000, kKeyword, kKeyword},
    {"ISOC3Envelope", 324000, 458000, kKeyword, kKeyword},
    {"ISOC4", 229000, 324000, kKeyword, kKeyword},
    {"ISOC4Envelope", 229000, 324000, kKeyword, kKeyword},
    {"ISOC5", 162000, 229000, kKeyword, kKeyword},
    {"ISOC5Envelope", 162000, 229000, kKeyword, kKeyword},
    {"ISOC6", 114000, 162000, kKeyword, kKeyword},
    {"ISOC6Envelope", 114000, 162000, kKeyword, kKeyword},
    {"ISOC6C5Envelope", 114000, 229000, kKeyword, kKeyword},
    {"ISOC7", 81000, 114000, kKeyword, kKeyword},
    {"ISOC8", 57000, 81000, kKeyword, kKeyword},
    {"ISOC9", 40000, 57000, kKeyword, kKeyword},
    {"ISODLEnvelope", 110000, 220000, kKeyword, kKeyword},
    {"ISODLEnvelopeRotated", 220000, 110000, kKeyword, kKeyword},
    {"ISOSRA3", 320000, 450000, kKeyword, kKeyword},
    {"JapanQuadrupleHagakiPostcard", 200000, 296000, kKeyword, kKeyword},
    {"JISB0", 1030000, 1456000, kKeyword, kKeyword},
    {"JISB1", 728000, 1030000, kKeyword, kKeyword},
    {"JISB10", 32000, 45000, kKeyword, kKeyword},
    {"JISB2", 515000, 728000, kKeyword, kKeyword},
    {"JISB3", 364000, 515000, kKeyword, kKeyword},
    {"JISB4", 257000, 364000, kKeyword, kKeyword},
    {"JISB4Rotated", 364000, 257000, kPrivate, kKeyword},
    {"JISB5", 182000, 257000, kKeyword, kKeyword},
    {"JISB5Rotated", 257000, 182000, kPrivate, kKeyword},
    {"JISB6", 128000, 182000, kKeyword, kKeyword},
    {"JISB6Rotated", 182000, 128000, kKeyword, kKeyword},
    {"JISB7", 91000, 128000, kKeyword, kKeyword},
    {"JISB8", 64000, 91000, kKeyword, kKeyword},
    {"JISB9", 45000, 64000, kKeyword, kKeyword},
    {"JapanChou3Envelope", 120000, 235000, kKeyword, kKeyword},
    {"JapanChou3EnvelopeRotated", 235000, 120000, kKeyword, kKeyword},
    {"JapanChou4Envelope", 90000, 205000, kKeyword, kKeyword},
    {"JapanChou4EnvelopeRotated", 205000, 90000, kKeyword, kKeyword},
    {"JapanHagakiPostcard", 100000, 148000, kKeyword, kKeyword},
    {"JapanHagakiPostcardRotated", 148000, 100000, kPrivate, kKeyword},
    {"JapanKaku2Envelope", 240000, 332000, kKeyword, kKeyword},
    {"JapanKaku2EnvelopeRotated", 332000, 240000, kKeyword, kKeyword},
    {"JapanKaku3Envelope", 216000, 277000, kKeyword, kKeyword},
    {"JapanKaku3EnvelopeRotated", 277000, 216000, kKeyword, kKeyword},
    {"JapanYou4Envelope", 105000, 235000, kKeyword, kKeyword},
    {"NorthAmerica10x11", 254000, 279400, kPrivate, kPrivate},
    {"NorthAmerica10x14", 254000, 355600, kKeyword, kKeyword},
    {"NorthAmerica11x17", 279400, 431800, kKeyword, kKeyword},
    {"NorthAmerica9x11", 228600, 279400, kKeyword, kKeyword},
    {"NorthAmericaArchitectureASheet", 228600, 304800, kKeyword, kKeyword},
    {"NorthAmericaArchitectureBSheet", 304800, 457200, kKeyword, kKeyword},
    {"NorthAmericaArchitectureCSheet", 457200, 609600, kKeyword, kKeyword},
    {"NorthAmericaArchitectureDSheet", 609600, 914400, kKeyword, kKeyword},
    {"NorthAmericaArchitectureESheet", 914400, 1219200, kKeyword, kKeyword},
    {"NorthAmericaCSheet", 431800, 558800, kKeyword, kKeyword},
    {"NorthAmericaDSheet", 558800, 863600, kKeyword, kKeyword},
    {"NorthAmericaESheet", 863600, 1117600, kKeyword, kKeyword},
    {"NorthAmericaExecutive", 184150, 266700, kKeyword, kKeyword},
    {"NorthAmericaGermanLegalFanfold", 215900, 330200, kKeyword, kKeyword},
    {"NorthAmericaGermanStandardFanfold", 215900, 304800, kKeyword, kKeyword},
    {"NorthAmericaLegal", 215900, 355600, kKeyword, kKeyword},
    {"NorthAmericaLegalExtra", 241300, 381000, kKeyword, kKeyword},
    {"NorthAmericaLetter", 215900, 279400, kKeyword, kKeyword},
    {"NorthAmericaLetterRotated", 279400, 215900, kPrivate, kKeyword},
    {"NorthAmericaLetterExtra", 241300, 304800, kKeyword, kKeyword},
    {"NorthAmericaLetterPlus", 215900, 322326, kKeyword, kKeyword},
    {"NorthAmericaMonarchEnvelope", 98425, 177800, kKeyword, kKeyword},
    {"NorthAmericaNote", 215900, 279400, kKeyword, kKeyword},
    {"NorthAmericaNumber10Envelope", 104775, 241300, kKeyword, kKeyword},
    {"NorthAmericaNumber10EnvelopeRotated", 241300, 104775, kKeyword, kKeyword},
    {"NorthAmericaNumber9Envelope", 98425, 225425, kKeyword, kKeyword},
    {"NorthAmericaNumber11Envelope", 114300, 263525, kKeyword, kKeyword},
    {"NorthAmericaNumber12Envelope", 120650, 279400, kKeyword, kKeyword},
    {"NorthAmericaNumber14Envelope", 127000, 292100, kKeyword, kKeyword},
    {"NorthAmericaPersonalEnvelope", 92075, 165100, kKeyword, kKeyword},
    {"NorthAmericaQuarto", 215000, 275000, kKeyword, kKeyword},
    {"NorthAmericaStatement", 139700, 215900, kKeyword, kKeyword},
    {"NorthAmericaSuperA", 227000, 356000, kKeyword, kKeyword},
    {"NorthAmericaSuperB", 305000, 487000, kKeyword, kKeyword},
    {"NorthAmericaTabloid", 279400, 431800, kKeyword, kKeyword},
    {"NorthAmericaTabloidExtra", 296926, 457200, kKeyword, kKeyword},
    {"OtherMetricA4Plus", 210000, 330000, kKeyword, kKeyword},
    {"OtherMetricA3Plus", 329000, 483000, kKeyword, kKeyword},
    {"OtherMetricFolio", 215900, 330200, kKeyword, kKeyword},
    {"OtherMetricInviteEnvelope", 220000, 220000, kKeyword, kKeyword},
    {"OtherMetricItalianEnvelope", 110000, 230000, kKeyword, kKeyword},
    {"PRC1Envelope", 102000, 165000, kKeyword, kKeyword},
    {"PRC1EnvelopeRotated", 165000, 102000, kKeyword, kKeyword},
    {"PRC10Envelope", 324000, 458000, kKeyword, kKeyword},
    {"PRC10EnvelopeRotated", 458000, 324000, kKeyword, kKeyword},
    {"PRC16K", 146000, 215000, kKeyword, kKeyword},
    {"PRC16KRotated", 215000, 146000, kKeyword, kKeyword},
    {"PRC2Envelope", 102000, 176000, kKeyword, kKeyword},
    {"PRC2EnvelopeRotated", 176000, 102000, kKeyword, kKeyword},
    {"PRC32K", 97000, 151000, kKeyword, kKeyword},
    {"PRC32KRotated", 151000, 97000, kKeyword, kKeyword},
    {"PRC32KBig", 97000, 151000, kKeyword, kKeyword},
    {"PRC3Envelope", 125000, 176000, kKeyword, kKeyword},
    {"PRC3EnvelopeRotated", 176000, 125000, kKeyword, kKeyword},
    {"PRC4Envelope", 110000, 208000, kKeyword, kKeyword},
    {"PRC4EnvelopeRotated", 208000, 110000, kKeyword, kKeyword},
    {"PRC5Envelope", 110000, 220000, kKeyword, kKeyword},
    {"PRC5EnvelopeRotated", 220000, 110000, kKeyword, kKeyword},
    {"PRC6Envelope", 120000, 230000, kKeyword, kKeyword},
    {"PRC6EnvelopeRotated", 230000, 120000, kKeyword, kKeyword},
    {"PRC7Envelope", 160000, 230000, kKeyword, kKeyword},
    {"PRC7EnvelopeRotated", 230000, 160000, kKeyword, kKeyword},
    {"PRC8Envelope", 120000, 309000, kKeyword, kKeyword},
    {"PRC8EnvelopeRotated", 309000, 120000, kKeyword, kKeyword},
    {"PRC9Envelope", 229000, 324000, kKeyword, kKeyword},
    {"PRC9EnvelopeRotated", 324000, 229000, kKeyword, kKeyword},
    {"JapanDoubleHagakiPostcard", 200000, 148000, kPrivate, kKeyword},
    {"JapanDoubleHagakiPostcardRotated", 148000, 200000, kPrivate, kKeyword},
    {"JapanLPhoto", 89000, 127000, kKeyword, kKeyword},
    {"Japan2LPhoto", 127000, 178000, kKeyword, kKeyword},
    {"JapanYou1Envelope", 120000, 176000, kKeyword, kKeyword},
    {"JapanYou2Envelope", 114000, 162000, kKeyword, kKeyword},
    {"JapanYou3Envelope", 98000, 148000, kKeyword, kKeyword},
    {"JapanYou4EnvelopeRotated", 235000, 105000, kKeyword, kKeyword},
    {"JapanYou6Envelope", 98000, 190000, kKeyword, kKeyword},
    {"JapanYou6EnvelopeRotated", 190000, 98000, kKeyword, kKeyword},
    {"NorthAmerica4x6", 101600, 152400, kKeyword, kKeyword},
    {"NorthAmerica4x8", 101600, 203200, kKeyword, kKeyword},
    {"NorthAmerica5x7", 127000, 177800, kKeyword, kKeyword},
    {"NorthAmerica8x10", 203200, 254000, kKeyword, kKeyword},
    {"NorthAmerica10x12", 254000, 304800, kKeyword, kKeyword},
    {"NorthAmerica14x17", 355600, 431800, kKeyword, kKeyword},
    {"BusinessCard", 55000, 91000, kKeyword, kKeyword},
    {"CreditCard", 54000, 86000, kKeyword, kKeyword},
    {"NorthAmerica15x11", 381000, 279400, kPrivate, kPrivate},
    {"NorthAmerica9_5x11", 241300, 279400, kPrivate, kPrivate},
    {"NorthAmerica16x11", 406400, 279400, kPrivate, kPrivate},
    {"NorthAmerica17x11", 431800, 279400, kPrivate, kPrivate},
    {"NorthAmerica18x11", 457200, 279400, kPrivate, kPrivate},
    {"NorthAmerica15x7", 381000, 177800, kPrivate, kPrivate},
    {"NorthAmerica15x7_5", 381000, 190500, kPrivate, kPrivate},
    {"NorthAmerica15x8", 381000, 203200, kPrivate, kPrivate},
    {"NorthAmerica15x8_5", 381000, 215900, kPrivate, kPrivate},
    {"NorthAmerica15x9", 381000, 228600, kPrivate, kPrivate},
    {"NorthAmerica15x9_5", 381000, 241300, kPrivate, kPrivate},
    {"NorthAmerica15x10", 381000, 254000, kPrivate, kPrivate},
    {"NorthAmerica15x10_5", 381000, 266700, kPrivate, kPrivate},
    {"NorthAmerica15x11_5", 381000, 292100, kPrivate, kPrivate},
    {"NorthAmerica15x12", 381000, 304800, kPrivate, kPrivate},
    {"NorthAmerica15x12_5", 381000, 317500, kPrivate, kPrivate},
    {"NorthAmerica15x13", 381000, 330200, kPrivate, kPrivate},
    {"NorthAmerica15x13_5", 381000, 342900, kPrivate, kPrivate},
    {"NorthAmerica15x14", 381000, 355600, kPrivate, kPrivate},
    {"NorthAmerica15x3_5", 381000, 88900, kPrivate, kNone},
    {"NorthAmerica15x4", 381000, 101600, kPrivate, kNone},
    {"NorthAmerica15x4_5", 381000, 114300, kPrivate, kNone},
    {"NorthAmerica15x5", 381000, 127000, kPrivate, kNone},
    {"NorthAmerica15x5_5", 381000, 139700, kPrivate, kNone},
    {"NorthAmerica15x6", 381000, 152400, kPrivate, kNone},
    {"NorthAmerica15x6_5", 381000, 165100, kPrivate, kNone},
    {"NorthAmerica18x12", 457200, 304800, kPrivate, kPrivate},
    {"NorthAmerica18x14", 457200, 355600, kPrivate, kPrivate},
    {"SPA0_1", 880000, 1240000, kKeyword, kKeyword},
    {"SPA0_2", 880000, 1230000, kKeyword, kKeyword},
    {"SPA0_3", 860000, 1210000, kKeyword, kKeyword},
    {"SPA1_1", 625000, 880000, kKeyword, kKeyword},
    {"SPA1_2", 620000, 880000, kKeyword, kKeyword},
    {"SPA1_3", 620000, 871000, kKeyword, kKeyword},
    {"SPA2_1", 440000, 625000, kKeyword, kKeyword},
    {"SPA2_2", 440000, 620000, kKeyword, kKeyword},
    {"SPA2_3", 435000, 620000, kKeyword, kKeyword},
    {"SPA3_1", 312000, 440000, kKeyword, kKeyword},
    {"SPA3_2", 310000, 440000, kKeyword, kKeyword},
    {"SPA3_3", 310000, 435000, kKeyword, kKeyword},
    {"SPA4", 220000, 310000, kKeyword, kKeyword},
    {"FARCH30", 1066800, 1524000, kKeyword, kKeyword},
    {"EARCH30", 762000, 1066800, kKeyword, kKeyword},
    {"DARCH30", 533400, 762000, kKeyword, kKeyword},
    {"CARCH30", 381000, 533400, kKeyword, kKeyword},
    {"BARCH30", 266700, 381000, kKeyword, kKeyword},
    {"LongISOA0", 841000, 1000000, kKeyword, kKeyword},
    {"LongISOA1", 594000, 1000000, kKeyword, kKeyword},
    {"LongISOA2", 420000, 1000000, kKeyword, kKeyword},
    {"LongISOA3", 297000, 1000000, kKeyword, kKeyword},
    {"LongJISB1", 728000, 1000000, kKeyword, kKeyword},
    {"LongJISB2", 515000, 1000000, kKeyword, kKeyword},
    {"LongJISB3", 364000, 1000000, kKeyword, kKeyword},
    {"LongJISB4", 257000, 1000000, kKeyword, kKeyword},
    {"LongISOB1", 707000, 1000000, kKeyword, kKeyword},
    {"LongISOB2", 500000, 1000000, kKeyword, kKeyword},
    {"LongISOB3", 353000, 1000000, kKeyword, kKeyword},
    {"LongISOB4", 250000, 1000000, kKeyword, kKeyword},
    {"LongSPA0_1", 880000, 1000000, kKeyword, kKeyword},
    {"LongSPA0_2", 860000, 1000000, kKeyword, kKeyword},
    {"LongSPA1_1", 625000, 1000000, kKeyword, kKeyword},
    {"LongSPA1_2", 620000, 1000000, kKeyword, kKeyword},
    {"LongSPA2_1", 440000, 1000000, kKeyword, kKeyword},
    {"LongSPA2_2", 435000, 1000000, kKeyword, kKeyword},
    {"LongSPA3_1", 312000, 1000000, kKeyword, kKeyword},
    {"LongSPA3_2", 310000, 1000000, kKeyword, kKeyword},
    {"Long04Inch", 101600, 1000000, kKeyword, kKeyword},
    {"Long06Inch", 152400, 1000000, kKeyword, kKeyword},
    {"Long08Inch", 203200, 1000000, kKeyword, kKeyword},
    {"Long11Inch", 279400, 1000000, kKeyword, kKeyword},
    {"Long12Inch", 304800, 1000000, kKeyword, kKeyword},
    {"Long15Inch", 381000, 1000000, kKeyword, kKeyword},
    {"Long17Inch", 431800, 1000000, kKeyword, kKeyword},
    {"Long18Inch", 457200, 1000000, kKeyword, kKeyword},
    {"Long22Inch", 558800, 1000000, kKeyword, kKeyword},
    {"Long24Inch", 609600, 1000000, kKeyword, kKeyword},
    {"Long30Inch", 762000, 1000000, kKeyword, kKeyword},
    {"Long34Inch", 863600, 1000000, kKeyword, kKeyword},
    {"Long36Inch", 914400, 1000000, kKeyword, kKeyword},
    {"Long42Inch", 1066800, 1000000, kKeyword, kKeyword},
    {"Long54Inch", 1371600, 1000000, kKeyword, kKeyword},
    {"_8KAI_GCO", 270000, 390000, kPrivate, kPrivate},
    {"_8KAI", 267000, 388000, kPrivate, kPrivate},
    {"_16KAI_GCO", 195000, 270000, kPrivate, kPrivate},
    {"_16KAI", 194000, 267000, kPrivate, kPrivate},
    {"A0Plus1", 841000, 1399000, kKeyword, kKeyword},
    {"A0Plus2", 841000, 1609000, kKeyword, kKeyword},
    {"A0Plus3", 841000, 1819000, kKeyword, kKeyword},
    {"A0Plus4", 841000, 2029000, kKeyword, kKeyword},
    {"A0Plus5", 841000, 2239000, kKeyword, kKeyword},
    {"A0Plus6", 841000, 2449000, kKeyword, kKeyword},
    {"A0Plus7", 841000, 2659000, kKeyword, kKeyword},
    {"A0Plus8", 841000, 2869000, kKeyword, kKeyword},
    {"A0Plus9", 841000, 3079000, kKeyword, kKeyword},
    {"A0Plus10", 841000, 3289000, kKeyword, kKeyword},
    {"A0Plus11", 841000, 3499000, kKeyword, kKeyword},
    {"A0Plus12", 841000, 3709000, kKeyword, kKeyword},
    {"A0Plus13", 841000, 3919000, kKeyword, kKeyword},
    {"A0Plus14", 841000, 4129000, kKeyword, kKeyword},
    {"A0Plus15", 841000, 4339000, kKeyword, kKeyword},
    {"SameAsPaperSize", 0, 0, kNone, kKeyword},
    {"FitToImageSize", 0, 0, kNone, kKeyword},
    {"ReduceToA3", 0, 0, kNone, kKeyword},
    {"PostCard", 100000, 148000, kNone, kKeyword},
    {"PostCardRotated", 148000, 100000, kNone, kKeyword},
    {"WPostCard", 148000, 200000, kNone, kKeyword},
    {"WPostCardRotated", 200000, 148000, kNone, kKeyword},
    {"Yougata2", 114000, 162000, kNone, kKeyword},
    {"Yougata2Rotated", 162000, 114000, kNone, kKeyword},
    {"Yougata3", 98000, 148000, kNone, kKeyword},
    {"Yougata3Rotated", 148000, 98000, kNone, kKeyword},
    {"Yougata4", 105000, 235000, kNone, kKeyword},
    {"Yougata4Rotated", 235000, 105000, kNone, kKeyword},
    {"Yougata6", 98000, 190000, kNone, kKeyword},
    {"Yougata6Rotated", 190000, 98000, kNone, kKeyword},
    {"Nagagata3", 120000, 235000, kNone, kKeyword},
    {"Nagagata3Rotated", 235000, 120000, kNone, kKeyword},
    {"Nagagata4", 90000, 205000, kNone, kKeyword},
    {"Nagagata4Rotated", 205000, 90000, kNone, kKeyword},
    {"Younaga3", 120000, 235000, kNone, kKeyword},
    {"Younaga3Rotated", 235000, 120000, kNone, kKeyword},
    {"Kakugata3", 120000, 235000, kNone, kKeyword},
    {"Kakugata3Rotated", 235000, 120000, kNone, kKeyword},
};

constexpr std::string_view kFeedDirections[] = {"LongEdgeFirst", "ShortEdgeFirst"};
constexpr std::string_view kOrientations[] = {"Portrait", "Landscape", "ReversePortrait", "ReverseLandscape"};
constexpr std::string_view kInputBins[] = {"AutoSelect", "Manual", "Cassette", "Tractor", "AutoSheetFeeder"};
/// The input bin of the driver's own that the filter's first two rules compare with.
constexpr std::string_view kPrivateInputBins[] = {"Tray5"};
/// The platforms ("VP_Platform") the filter's third rule compares with.
constexpr std::string_view kPlatforms[] = {"DelvanA", "DelvanB"};

/// The filter's answer when a ticket names no output paper size; a user may give it too.
constexpr std::string_view kNoOutputPaperSize = "None";

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

NameKind PaperSizeKind(const PaperSizeName& size, TicketFeature feature) {
  return feature == TicketFeature::PageMediaSize ? size.media : size.output;
}

/// The feature's name that equals option in another letter case.
std::optional<std::string_view> NameInOtherCase(TicketFeature feature, std::string_view option) {
  for (std::string_view keyword : FewKeywords(feature))
    if (EqualsIgnoringCase(keyword, option)) return keyword;
  if (feature == TicketFeature::PageInputBin)
    for (std::string_view bin : kPrivateInputBins)
      if (EqualsIgnoringCase(bin, option)) return bin;
  if (feature == TicketFeature::PageMediaSize || feature == TicketFeature::JobOutputPaperSize) {
    for (const auto& size : kPaperSizes)
      if (PaperSizeKind(size, feature) != kNone && EqualsIgnoringCase(size.name, option)) return size.name;
    if (feature == TicketFeature::JobOutputPaperSize && EqualsIgnoringCase(kNoOutputPaperSize, option))
      return kNoOutputPaperSize;
  }
  return std::nullopt;
}

std::string ListOf(std::span<const std::string_view> names) {
  std::string text;
  for (std::string_view name : names) text += (text.empty() ? "" : ", ") + std::string(name);
  return text;
}

}  // namespace

std::string_view FeatureName(TicketFeature feature) {
  switch (feature) {
    case TicketFeature::JobFeedDirection:
      return "JobFeedDirection";
    case TicketFeature::PageOrientation:
      return "PageOrientation";
    case TicketFeature::PageInputBin:
      return "PageInputBin";
    case TicketFeature::PageMediaSize:
      return "PageMediaSize";
    case TicketFeature::JobOutputPaperSize:
      return "JobOutputPaperSize";
  }
  return {};
}

std::span<const PaperSizeName> PaperSizeNames() { return kPaperSizes; }

const PaperSizeName* MediaSizeNear(long width, long height) {
  for (const auto& size : kPaperSizes) {
    if (size.media == kNone || size.width <= 0) continue;
    if (std::labs(size.width - width) <= 500 && std::labs(size.height - height) <= 500) return &size;
  }
  return nullptr;
}

std::span<const std::string_view> FewKeywords(TicketFeature feature) {
  switch (feature) {
    case TicketFeature::JobFeedDirection:
      return kFeedDirections;
    case TicketFeature::PageOrientation:
      return kOrientations;
    case TicketFeature::PageInputBin:
      return kInputBins;
    default:
      return {};
  }
}

bool TakesPrivateNames(TicketFeature feature) {
  return feature != TicketFeature::JobFeedDirection && feature != TicketFeature::PageOrientation;
}

NameKind KindOf(TicketFeature feature, std::string_view option) {
  for (std::string_view keyword : FewKeywords(feature))
    if (keyword == option) return kKeyword;
  if (feature == TicketFeature::PageInputBin)
    for (std::string_view bin : kPrivateInputBins)
      if (bin == option) return kPrivate;
  if (feature == TicketFeature::PageMediaSize || feature == TicketFeature::JobOutputPaperSize) {
    if (feature == TicketFeature::JobOutputPaperSize && option == kNoOutputPaperSize) return kKeyword;
    for (const auto& size : kPaperSizes)
      if (size.name == option) return PaperSizeKind(size, feature);
  }
  return kNone;
}

std::optional<std::string> LetterCaseProblem(TicketFeature feature, std::string_view value) {
  if (KindOf(feature, value) != kNone) return std::nullopt;
  if (auto other = NameInOtherCase(feature, value))
    return "is not a " + std::string(FeatureName(feature)) + " name: did you mean " + std::string(*other) +
           "? (Print Schema names are compared with their letter case)";
  return std::nullopt;
}

std::optional<std::string> OptionProblem(TicketFeature feature, std::string_view value) {
  if (auto problem = LetterCaseProblem(feature, value)) return problem;
  if (KindOf(feature, value) != kNone || TakesPrivateNames(feature)) return std::nullopt;  // else a name of the driver's own
  return "is not a " + std::string(FeatureName(feature)) + " keyword (" + ListOf(FewKeywords(feature)) + ")";
}

std::optional<std::string> PlatformProblem(std::string_view value) {
  for (std::string_view platform : kPlatforms) {
    if (platform == value) return std::nullopt;
    if (EqualsIgnoringCase(platform, value))
      return "is not a platform the filter knows: did you mean " + std::string(platform) +
             "? (platform names are compared with their letter case)";
  }
  return std::nullopt;
}

}  // namespace pipeline
