#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "pipeline/job_error.h"
#include "pipeline/user_ticket.h"

using namespace pipeline;

namespace {

/// The texts an XPath query selects in a ticket (psf and psk bound to the Print Schema).
std::vector<std::string> Select(const std::string& ticket, const std::string& xpath) {
  std::vector<std::string> out;
  xmlDoc* doc = xmlReadMemory(ticket.data(), static_cast<int>(ticket.size()), nullptr, nullptr, XML_PARSE_NONET);
  EXPECT_NE(doc, nullptr) << ticket;
  if (!doc) return out;
  xmlXPathContext* context = xmlXPathNewContext(doc);
  xmlXPathRegisterNs(context, BAD_CAST "psf", BAD_CAST kFrameworkNamespace);
  xmlXPathObject* result = xmlXPathEvalExpression(BAD_CAST xpath.c_str(), context);
  if (result && result->nodesetval)
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
      xmlChar* text = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
      out.emplace_back(reinterpret_cast<const char*>(text));
      xmlFree(text);
    }
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(context);
  xmlFreeDoc(doc);
  return out;
}

const std::string kBase = std::string("<?xml version=\"1.0\"?>\n<p:PrintTicket xmlns:p=\"") + kFrameworkNamespace +
                          "\" xmlns:k=\"" + kKeywordsNamespace +
                          "\" version=\"1\"><p:Feature name=\"k:PageInputBin\"><p:Option name=\"k:Manual\"/></p:Feature>"
                          "<p:Feature name=\"k:PageOrientation\"><p:Option name=\"k:Landscape\"/></p:Feature></p:PrintTicket>";

}  // namespace

TEST(UserTicket, ATicketFileWithoutSettingsIsPassedOnByteForByte) {
  EXPECT_EQ(BuildUserTicket(kBase, "t.xml", {}, "ns0000"), kBase);
}

TEST(UserTicket, ASettingReplacesTheFeatureUsingTheFilesOwnPrefixes) {
  TicketSettings settings;
  settings.inputBin = "Tray5";
  std::string ticket = BuildUserTicket(kBase, "t.xml", settings, "ns0000");
  // The old PageInputBin is gone, the other feature kept; Tray5 is no keyword: private prefix.
  EXPECT_EQ(Select(ticket, "//psf:Feature[contains(@name,'PageInputBin')]/@name"), std::vector<std::string>{"k:PageInputBin"});
  EXPECT_EQ(Select(ticket, "//psf:Feature[@name='k:PageInputBin']/psf:Option/@name"), std::vector<std::string>{"ns0000:Tray5"});
  EXPECT_EQ(Select(ticket, "//psf:Feature[@name='k:PageOrientation']/psf:Option/@name"), std::vector<std::string>{"k:Landscape"});
  EXPECT_NE(ticket.find("xmlns:ns0000="), std::string::npos);
}

struct SettingCase {
  const char* feature;
  std::optional<std::string> TicketSettings::*field;
  const char* value;
  const char* option;
};

class UserTicketSetting : public ::testing::TestWithParam<SettingCase> {};

TEST_P(UserTicketSetting, KeywordsGetTheKeywordsPrefixAndOtherNamesTheDriverPrefix) {
  const SettingCase& c = GetParam();
  TicketSettings settings;
  settings.*(c.field) = c.value;
  std::string ticket = BuildUserTicket(std::nullopt, "", settings, "abc");
  EXPECT_EQ(Select(ticket, std::string("//psf:Feature[@name='psk:") + c.feature + "']/psf:Option/@name"),
            std::vector<std::string>{c.option})
      << ticket;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UserTicketSetting,
    ::testing::Values(SettingCase{"PageInputBin", &TicketSettings::inputBin, "Tray5", "abc:Tray5"},
                      SettingCase{"PageInputBin", &TicketSettings::inputBin, "Manual", "psk:Manual"},
                      SettingCase{"JobFeedDirection", &TicketSettings::feedDirection, "ShortEdgeFirst", "psk:ShortEdgeFirst"},
                      SettingCase{"PageOrientation", &TicketSettings::orientation, "ReverseLandscape", "psk:ReverseLandscape"},
                      SettingCase{"PageOrientation", &TicketSettings::orientation, "Diagonal", "abc:Diagonal"},
                      SettingCase{"JobOutputPaperSize", &TicketSettings::outputPaperSize, "ISOA4", "psk:ISOA4"},
                      SettingCase{"JobOutputPaperSize", &TicketSettings::outputPaperSize, "_16KAI", "abc:_16KAI"}));

TEST(UserTicket, AMediaSizeCarriesItsWidthAndHeightInMicrons) {
  for (auto [given, option, width, height] :
       {std::tuple{"ISOA4", "psk:ISOA4", "210000", "297000"}, std::tuple{"210300x297200", "psk:ISOA4", "210300", "297200"},
        std::tuple{"100000x100000", "psk:CustomMediaSize", "100000", "100000"},
        std::tuple{"ISOA2", "psk:ISOA2", "420000", "594000"}, std::tuple{"215900x279400", "psk:NorthAmericaLetter", "215900", "279400"},
        std::tuple{"381000x279400", "ns0000:NorthAmerica15x11", "381000", "279400"}}) {
    TicketSettings settings;
    settings.mediaSize = given;
    std::string ticket = BuildUserTicket(std::nullopt, "", settings, "ns0000");
    EXPECT_EQ(Select(ticket, "//psf:Feature[@name='psk:PageMediaSize']/psf:Option/@name"), std::vector<std::string>{option});
    EXPECT_EQ(Select(ticket, "//psf:ScoredProperty[@name='psk:MediaSizeWidth']/psf:Value"), std::vector<std::string>{width});
    EXPECT_EQ(Select(ticket, "//psf:ScoredProperty[@name='psk:MediaSizeHeight']/psf:Value"), std::vector<std::string>{height});
  }
}

TEST(UserTicket, AMediaSizeNameOfTheDriversOwnIsWrittenWithItsPrefixAndNoSize) {
  TicketSettings settings;
  settings.mediaSize = "MyPaper";
  std::string ticket = BuildUserTicket(std::nullopt, "", settings, "abc");
  EXPECT_EQ(Select(ticket, "//psf:Feature[@name='psk:PageMediaSize']/psf:Option/@name"), std::vector<std::string>{"abc:MyPaper"});
  EXPECT_TRUE(Select(ticket, "//psf:ScoredProperty").empty()) << ticket;
}

TEST(UserTicket, ParseMediaSizeRefusesWhatIsNeitherANameNorTwoSizes) {
  std::string name;
  long w = 0, h = 0;
  for (const char* bad : {"A4", "isoa4", "CustomMediaSize", "x297000", "210000x", "0x297000", "-1x5", "210000x297000x1", "1e5x1e5"})
    EXPECT_FALSE(ParseMediaSize(bad, &name, &w, &h)) << bad;
}

TEST(UserTicket, AFileThatIsNoPrintTicketIsRefusedNamingIt) {
  for (const std::string& bad :
       {std::string("<notXml"), std::string("<PrintTicket/>"),
        std::string("<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x>&e;</x>"),
        std::string("<PrintTicket xmlns=\"") + kFrameworkNamespace + "\"/>"}) {
    try {
      BuildUserTicket(bad, "mine.xml", {}, "ns0000");
      FAIL() << bad;
    } catch (const JobError& e) {
      EXPECT_NE(e.Detail().find("mine.xml"), std::string::npos);
    }
  }
}

namespace {

std::string Nested(int depth) {  // a ticket whose elements nest depth deep, the root included
  std::string body;
  for (int i = 1; i < depth; ++i) body += "<p:x>";
  for (int i = 1; i < depth; ++i) body += "</p:x>";
  return std::string("<p:PrintTicket xmlns:p=\"") + kFrameworkNamespace + "\" xmlns:k=\"" + kKeywordsNamespace + "\">" + body +
         "</p:PrintTicket>";
}

std::string WithRoot(const std::string& declarations, const std::string& body = "") {
  return std::string("<p:PrintTicket xmlns:p=\"") + kFrameworkNamespace + "\" " + declarations + ">" + body + "</p:PrintTicket>";
}

struct TicketMessageCase {
  const char* name;
  std::string ticket;
  const char* message;  // after the file's name
};

class UserTicketMessage : public ::testing::TestWithParam<TicketMessageCase> {};

}  // namespace

// Each was refused in words that did not say what was wrong ("Unspecified error", "not
// well-formed", "Catastrophic failure"), some only once the filter failed on them.
TEST_P(UserTicketMessage, SaysWhatIsWrongWithTheTicketBeforeTheJobStarts) {
  for (bool withSettings : {false, true}) {
    TicketSettings settings;
    if (withSettings) settings.inputBin = "Tray5";
    try {
      BuildUserTicket(GetParam().ticket, "mine.xml", settings, "ns0000");
      if (GetParam().message) ADD_FAILURE() << "accepted";
    } catch (const JobError& e) {
      if (!GetParam().message) {
        ADD_FAILURE() << e.Detail();
        continue;
      }
      EXPECT_EQ(e.Detail(), std::string("mine.xml ") + GetParam().message);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UserTicketMessage,
    ::testing::Values(
        TicketMessageCase{"InternalEntity", "<!DOCTYPE p:PrintTicket [<!ENTITY a \"b\">]>" + WithRoot("", "&a;"),
                          "has a document type declaration, which print tickets may not have (nor the entities one declares)"},
        TicketMessageCase{"EntityExpansion",
                          "<!DOCTYPE p:PrintTicket [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>" +
                              WithRoot("", "&b;&b;&b;&b;"),
                          "has a document type declaration, which print tickets may not have (nor the entities one declares)"},
        TicketMessageCase{"Nested256Deep", Nested(256), nullptr},
        TicketMessageCase{"Nested257Deep", Nested(257), "nests its elements more than 256 deep"},
        TicketMessageCase{"Nested300Deep", Nested(300), "nests its elements more than 256 deep"},
        TicketMessageCase{"HugeAttributeValue",
                          WithRoot(std::string("xmlns:k=\"") + kKeywordsNamespace + "\"",
                                   "<p:Feature name=\"k:X\"><p:Option name=\"k:" + std::string(12 << 20, 'v') + "\"/></p:Feature>"),
                          nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UserTicket, ATicketThatBindsItsKeywordsPrefixElsewhereIsRefusedSayingSoWhenNoSettingMendsIt) {
  const std::string ticket = WithRoot("xmlns:psk=\"urn:wrong\"");
  try {
    BuildUserTicket(ticket, "mine.xml", {}, "ns0000");
    FAIL() << "accepted a ticket the filter can read no setting of";
  } catch (const JobError& e) {
    EXPECT_NE(e.Detail().find("mine.xml does not declare the Print Schema keywords namespace " + std::string(kKeywordsNamespace)),
              std::string::npos)
        << e.Detail();
    EXPECT_NE(e.Detail().find("(it binds psk to urn:wrong)"), std::string::npos) << e.Detail();
  }
  // A setting written into it brings the declaration along.
  TicketSettings settings;
  settings.inputBin = "Tray5";
  EXPECT_NE(BuildUserTicket(ticket, "mine.xml", settings, "ns0000").find(kKeywordsNamespace), std::string::npos);
}

// The one check of a user's setting: a print queue that skipped the keyword check would put a
// name in the wrong letter case into the ticket, which the filter never matches.
TEST(SettingProblem, RefusesMarkupAndNamesThatDifferFromTheFeaturesOwnInLetterCaseOnly) {
  struct Case {
    TicketFeature feature;
    const char* value;
    const char* problem;  // a part of the refusal; nullptr: taken
  };
  const Case cases[] = {
      {TicketFeature::JobFeedDirection, "LongEdgeFirst", nullptr},
      {TicketFeature::JobFeedDirection, "longedgefirst", "did you mean LongEdgeFirst?"},
      {TicketFeature::JobFeedDirection, "Sideways", "is not a JobFeedDirection keyword (LongEdgeFirst, ShortEdgeFirst)"},
      {TicketFeature::PageOrientation, "ReverseLandscape", nullptr},
      {TicketFeature::PageInputBin, "Tray5", nullptr},
      {TicketFeature::PageInputBin, "manual", "did you mean Manual?"},
      {TicketFeature::PageInputBin, "tray5", "did you mean Tray5?"},
      {TicketFeature::PageInputBin, "TRAY5", "did you mean Tray5?"},
      {TicketFeature::PageInputBin, "Tray6", nullptr},
      {TicketFeature::PageInputBin, "Tray 5", "is not an option name"},
      {TicketFeature::PageInputBin, "\"/><x", "is not an option name"},
      {TicketFeature::JobOutputPaperSize, "SameAsPaperSize", nullptr},
      {TicketFeature::JobOutputPaperSize, "isoa4", "did you mean ISOA4?"},
      {TicketFeature::JobOutputPaperSize, "", "is not an option name"},
  };
  for (const auto& c : cases) {
    auto problem = SettingProblem(c.feature, c.value);
    if (!c.problem) {
      EXPECT_FALSE(problem) << c.value << ": " << *problem;
    } else {
      ASSERT_TRUE(problem) << c.value << " was taken";
      EXPECT_NE(problem->find(c.problem), std::string::npos) << c.value << ": " << *problem;
    }
  }
}

TEST(IsNamespacePrefix, TakesNamesButNotMarkupNorTheReservedXmlPrefixes) {
  for (const char* good : {"ns0000", "abc", "_p", "a.b-c"}) EXPECT_TRUE(IsNamespacePrefix(good)) << good;
  for (const char* bad : {"", "a b", "1ns", "-ns", "xmlns", "XML", "xMlfoo", "a:b", "a\"b"}) EXPECT_FALSE(IsNamespacePrefix(bad)) << bad;
}

// A ticket file is read as the command line is: an option the filter would never match for
// its letter case is refused with the name meant, unless a setting replaces the feature.
TEST(UserTicket, ATicketFileOptionInTheWrongLetterCaseIsRefusedUnlessASettingReplacesIt) {
  auto ticket = [](const std::string& feature, const std::string& option) {
    return std::string("<?xml version=\"1.0\"?>\n<p:PrintTicket xmlns:p=\"") + kFrameworkNamespace + "\" xmlns:k=\"" +
           kKeywordsNamespace + "\" xmlns:n=\"" + kDriverPrivateNamespace + "\" version=\"1\"><p:Feature name=\"k:" + feature +
           "\"><p:Option name=\"" + option + "\"/></p:Feature></p:PrintTicket>";
  };
  struct Case {
    const char* feature;
    const char* option;
    const char* problem;  // nullptr: taken
  };
  const Case cases[] = {
      {"PageInputBin", "n:tray5", "mine.xml selects PageInputBin option tray5, which is not a PageInputBin name: did you mean Tray5?"},
      {"PageInputBin", "n:TRAY5", "did you mean Tray5?"},
      {"PageInputBin", "n:Tray5", nullptr},
      {"PageInputBin", "n:Tray6", nullptr},
      {"JobOutputPaperSize", "n:_16kai", "did you mean _16KAI?"},
      {"PageOrientation", "k:portrait", "did you mean Portrait?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const std::string base = ticket(c.feature, c.option);
    if (!c.problem) {
      EXPECT_EQ(BuildUserTicket(base, "mine.xml", {}, "ns0000"), base);
      continue;
    }
    try {
      BuildUserTicket(base, "mine.xml", {}, "ns0000");
      ADD_FAILURE() << "taken";
    } catch (const JobError& e) {
      EXPECT_NE(e.Detail().find(c.problem), std::string::npos) << e.Detail();
    }
  }
  TicketSettings settings;
  settings.inputBin = "Tray5";
  EXPECT_NO_THROW(BuildUserTicket(ticket("PageInputBin", "n:tray5"), "mine.xml", settings, "ns0000"));
}
