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
