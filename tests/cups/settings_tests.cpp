// The mapping from a job's IPP attributes and the queue's PPD to the user's print ticket.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cups/ipp_settings.h"
#include "cups/queue_settings.h"
#include "cups/setting_error.h"
#include "cups_support.h"
#include "pipeline/print_schema_keywords.h"
#include "pipeline/user_ticket.h"

using namespace cupsfilter;

namespace {

struct ValueCase {
  const char* value;
  const char* expected;  // nullptr: no setting; "!": refused
};

std::string Describe(const std::optional<std::string>& value) { return value ? *value : "(none)"; }

/// The installed PPD with these lines added before its options (and the lines naming `remove` left out).
std::string PpdWith(const std::string& extra, const std::string& remove = "") {
  std::ifstream in(cupstest::kPpdSource);
  std::ostringstream out;
  std::string line;
  bool added = false;
  while (std::getline(in, line)) {
    if (!remove.empty() && line.find(remove) != std::string::npos) continue;
    if (!added && line.starts_with("*OpenUI")) {
      out << extra << "\n";
      added = true;
    }
    out << line << "\n";
  }
  return out.str();
}

class QueueSettingsTest : public ::testing::Test {
 protected:
  QueueSettings With(const char* options, const std::string& ppdText = PpdWith("")) {
    auto path = m_dir.Path() / "queue.ppd";
    std::ofstream(path) << ppdText;
    CupsOptions parsed(options);
    QueuePpd ppd(path.string(), parsed);
    return SettingsOf(parsed, &ppd);
  }
  std::string RefusalOf(const char* options, const std::string& ppdText = PpdWith("")) {
    try {
      With(options, ppdText);
    } catch (const SettingError& error) {
      return error.what();
    }
    return "(accepted)";
  }
  cupstest::TempDir m_dir;
};

}  // namespace

TEST(IppSettings, FeedOrientationKeywordsAndNothingElseBecomeFeedDirections) {
  const ValueCase cases[] = {{"long-edge-first", "LongEdgeFirst"}, {"short-edge-first", "ShortEdgeFirst"},
                             {"Long-Edge-First", "!"},             {"sideways", "!"},
                             {"", "!"}};
  for (const auto& c : cases) {
    if (std::string(c.expected) == "!") {
      EXPECT_THROW(FeedDirectionOf(c.value), SettingError) << c.value;
    } else {
      EXPECT_EQ(FeedDirectionOf(c.value), c.expected) << c.value;
    }
  }
}

TEST(IppSettings, OrientationRequestedThreeToSixAndTheirKeywordsNoneAsksForNothing) {
  const ValueCase cases[] = {{"3", "Portrait"},          {"4", "Landscape"},        {"5", "ReverseLandscape"},
                             {"6", "ReversePortrait"},   {"landscape", "Landscape"}, {"reverse-portrait", "ReversePortrait"},
                             {"7", nullptr},             {"none", nullptr},          {"2", "!"},
                             {"8", "!"},                 {"04", "!"},                {"Portrait", "!"}};
  for (const auto& c : cases) {
    if (c.expected && std::string(c.expected) == "!") {
      EXPECT_THROW(OrientationOf(c.value), SettingError) << c.value;
    } else {
      EXPECT_EQ(Describe(OrientationOf(c.value)), Describe(c.expected ? std::optional<std::string>(c.expected) : std::nullopt))
          << c.value;
    }
  }
}

TEST(IppSettings, MediaSourceTraysAutoManualAndOtherKeywordsByNameUnknownOnesRefused) {
  const ValueCase cases[] = {{"tray-5", "Tray5"},       {"tray-12", "Tray12"},
                             {"auto", "AutoSelect"},    {"manual", "Manual"},
                             {"by-pass-tray", "ByPassTray"}, {"large-capacity", "LargeCapacity"},
                             {"roll-2", "Roll2"},       {"main", "Main"},
                             {"tray-0", "!"},           {"tray-05", "!"},
                             {"tray-", "!"},            {"Tray5", "!"},
                             {"tray-5x", "!"},          {"", "!"}};
  for (const auto& c : cases) {
    if (std::string(c.expected) == "!") {
      EXPECT_FALSE(IsMediaSource(c.value)) << c.value;
      EXPECT_THROW(InputBinOf(c.value), SettingError) << c.value;
    } else {
      EXPECT_EQ(InputBinOf(c.value), c.expected) << c.value;
    }
  }
}

// The IPP tables and the keywords the command line checks its options against are two lists;
// a name that parted from its keyword (a typo, a keyword renamed) would pass unseen into the
// ticket, where the filter never matches it.
TEST(IppSettings, EveryIppValueBecomesANameTheCommandLineTakesForTheSameFeature) {
  using pipeline::TicketFeature;
  struct Case {
    TicketFeature feature;
    std::string name;
    bool keyword;  // must be a Print Schema keyword, not a name of the driver's own
  };
  std::vector<Case> cases;
  for (const char* value : {"long-edge-first", "short-edge-first"})
    cases.push_back({TicketFeature::JobFeedDirection, FeedDirectionOf(value), true});
  for (const char* value : {"3", "4", "5", "6", "portrait", "landscape", "reverse-landscape", "reverse-portrait"})
    cases.push_back({TicketFeature::PageOrientation, *OrientationOf(value), true});
  cases.push_back({TicketFeature::PageOrientation, *OrientationOfLandscape("true"), true});
  for (const char* value : {"auto", "manual"}) cases.push_back({TicketFeature::PageInputBin, InputBinOf(value), true});
  for (const char* value : {"tray-1", "tray-5", "tray-9999", "roll-2", "alternate", "alternate-roll", "bottom", "by-pass-tray",
                            "center", "disc", "envelope", "hagaki", "large-capacity", "left", "main", "main-roll", "middle",
                            "photo", "rear", "right", "side", "top"})
    cases.push_back({TicketFeature::PageInputBin, InputBinOf(value), false});
  for (const auto& c : cases) {
    auto problem = pipeline::SettingProblem(c.feature, c.name);
    EXPECT_FALSE(problem) << c.name << " " << problem.value_or("");
    EXPECT_EQ(pipeline::KindOf(c.feature, c.name) == pipeline::NameKind::Keyword, c.keyword) << c.name;
  }
}

TEST(IppSettings, MediaNamesGiveTheirDimensionsInMicronsNamesWithoutAUnitAreNotSizes) {
  struct SizeCase {
    const char* name;
    long width, height;  // 0: not a size
  };
  const SizeCase cases[] = {{"iso_a4_210x297mm", 210000, 297000}, {"na_letter_8.5x11in", 215900, 279400},
                            {"jis_b5_182x257mm", 182000, 257000}, {"custom_card_100x150mm", 100000, 150000},
                            {"iso-a4", 210000, 297000},           {"A4", 210000, 297000},
                            {"Letter", 215900, 279400},           {"iso_a4_210x297", 0, 0},
                            {"na_letter_8.5x11", 0, 0},           {"oe_empty_0x0in", 0, 0},
                            {"tray-5", 0, 0},                     {"", 0, 0}};
  for (const auto& c : cases) {
    auto size = MediaSizeOfName(c.name);
    if (c.width == 0) {
      EXPECT_FALSE(size) << c.name;
    } else {
      ASSERT_TRUE(size) << c.name;
      EXPECT_EQ(size->width, c.width) << c.name;
      EXPECT_EQ(size->height, c.height) << c.name;
    }
  }
}

TEST_F(QueueSettingsTest, AJobThatSaysNothingGetsThePpdsDefaultsAndDriverAttributes) {
  QueueSettings s = With("");
  EXPECT_EQ(Describe(s.ticket.inputBin), "AutoSelect");
  EXPECT_EQ(Describe(s.ticket.mediaSize), "215900x279400");  // Letter, 612 by 792 points
  EXPECT_EQ(Describe(s.ticket.outputPaperSize), "SameAsPaperSize");
  EXPECT_FALSE(s.ticket.feedDirection);
  EXPECT_FALSE(s.ticket.orientation);
  EXPECT_EQ(s.driverProperties, (std::map<std::string, std::string>{{"VP_OEMNsPrefix", "ns0000"}}));
  EXPECT_EQ(s.driverPrefix, "ns0000");
}

TEST_F(QueueSettingsTest, IppAttributesWinOverPpdOptionsAndPpdOptionsOverPpdDefaults) {
  struct Case {
    const char* options;
    const char* bin;
    const char* size;
    const char* orientation;
  };
  const Case cases[] = {
      {"InputSlot=Tray5", "Tray5", "215900x279400", nullptr},
      {"InputSlot=Tray5 media-source=tray-2", "Tray2", "215900x279400", nullptr},
      {"media-source=manual", "Manual", "215900x279400", nullptr},
      {"PageSize=A4", "AutoSelect", "209903x297039", nullptr},         // the PPD's 595 by 842 points
      {"media=a4", "AutoSelect", "209903x297039", nullptr},            // the PPD's size, named in any case
      {"media=iso_a3_297x420mm PageSize=A4", "AutoSelect", "297000x420000", nullptr},
      {"media=na_legal_8.5x14in", "AutoSelect", "215900x355600", nullptr},
      {"media=A5,tray-5", "Tray5", "148167x209903", nullptr},
      {"media=Tray4", "Tray4", "215900x279400", nullptr},               // an InputSlot of the PPD
      {"media=custom_tag_50x90mm", "AutoSelect", "50000x90000", nullptr},
      {"landscape", "AutoSelect", "215900x279400", "Landscape"},
      {"nolandscape", "AutoSelect", "215900x279400", nullptr},
      {"orientation-requested=3 landscape", "AutoSelect", "215900x279400", "Portrait"},
      {"orientation-requested=none landscape", "AutoSelect", "215900x279400", nullptr},
  };
  for (const auto& c : cases) {
    QueueSettings s = With(c.options);
    EXPECT_EQ(Describe(s.ticket.inputBin), c.bin) << c.options;
    EXPECT_EQ(Describe(s.ticket.mediaSize), c.size) << c.options;
    EXPECT_EQ(Describe(s.ticket.orientation), c.orientation ? c.orientation : "(none)") << c.options;
  }
}

TEST_F(QueueSettingsTest, ValuesTheFilterDoesNotKnowAreRefusedNamingOptionAndValue) {
  struct Case {
    const char* options;
    const char* named;
  };
  const Case cases[] = {
      {"feed-orientation=sideways", "feed-orientation \"sideways\""},
      {"orientation-requested=9", "orientation-requested \"9\""},
      {"media-source=drawer", "media-source \"drawer\""},
      {"media=iso_a4_210x297", "media \"iso_a4_210x297\""},
      {"media=Letter,Legal", "names two sizes"},
      {"InputSlot=Tray9", "InputSlot \"Tray9\" is not a choice of the queue's PPD (AutoSelect, Manual, Tray1"},
      {"PageSize=Tabloid", "PageSize \"Tabloid\""},
      {"landscape=maybe", "landscape \"maybe\""},
  };
  for (const auto& c : cases) EXPECT_NE(RefusalOf(c.options).find(c.named), std::string::npos) << c.options << ": " << RefusalOf(c.options);
}

TEST_F(QueueSettingsTest, DriverAttributesOfThePpdFillTheBagAndTheTicketPrefix) {
  QueueSettings s = With("", PpdWith("*xpsDriverProperty VP_Platform: \"DelvanA\"\n*xpsDriverProperty VP_OEMNsPrefix: \"abc\"",
                                     "VP_OEMNsPrefix"));
  EXPECT_EQ(s.driverProperties, (std::map<std::string, std::string>{{"VP_OEMNsPrefix", "abc"}, {"VP_Platform", "DelvanA"}}));
  EXPECT_EQ(s.driverPrefix, "abc");
  // A ticket made from them names the driver's bins with that prefix.
  std::string ticket = pipeline::BuildUserTicket(std::nullopt, "", With("InputSlot=Tray5").ticket, s.driverPrefix);
  EXPECT_NE(ticket.find("\"abc:Tray5\""), std::string::npos) << ticket;
}

TEST_F(QueueSettingsTest, APpdWithoutTheFiltersAttributesLeavesBagAndOutputPaperSizeEmpty) {
  QueueSettings s = With("", PpdWith("", "*xps"));
  EXPECT_TRUE(s.driverProperties.empty());
  EXPECT_FALSE(s.ticket.outputPaperSize);
  EXPECT_EQ(s.driverPrefix, "ns0000");
}

TEST_F(QueueSettingsTest, DriverAttributesThatCannotStandInATicketAreRefused) {
  struct Case {
    const char* lines;
    const char* named;
  };
  const Case cases[] = {
      {"*xpsDriverProperty VP_OEMNsPrefix: \"a b\"", "VP_OEMNsPrefix \"a b\""},
      {"*xpsDriverProperty VP_OEMNsPrefix: \"xmlns\"", "VP_OEMNsPrefix \"xmlns\""},
      {"*xpsDriverProperty VP_OEMNsPrefix: \"psk\"", "VP_OEMNsPrefix \"psk\" of the queue's PPD is the prefix the user's ticket"},
      {"*xpsOutputPaperSize: \"ISO A4\"", "*xpsOutputPaperSize \"ISO A4\""},
      // Would never match the rules' ISOA4, as --output-paper-size isoa4 would not.
      {"*xpsOutputPaperSize: \"isoa4\"", "*xpsOutputPaperSize \"isoa4\" of the queue's PPD is not a JobOutputPaperSize name: did you mean ISOA4?"},
      // The rules compare the platform exactly, as they do the paper sizes.
      {"*xpsDriverProperty VP_Platform: \"delvana\"",
       "VP_Platform \"delvana\" of the queue's PPD is not a platform the filter knows: did you mean DelvanA?"},
  };
  for (const auto& c : cases) {
    std::string refusal = RefusalOf("", PpdWith(c.lines, c.lines[4] == 'D' ? "VP_OEMNsPrefix" : "xpsOutputPaperSize"));
    EXPECT_NE(refusal.find(c.named), std::string::npos) << c.lines << ": " << refusal;
  }
  // A PPD's own input slot that is the rules' Tray5 in another letter case.
  std::string ppd = PpdWith("");
  ppd.replace(ppd.find("*InputSlot Tray3/"), 17, "*InputSlot tray5/");
  EXPECT_NE(RefusalOf("InputSlot=tray5", ppd).find("InputSlot \"tray5\" of the queue's PPD is not a PageInputBin name: did you mean Tray5?"),
            std::string::npos)
      << RefusalOf("InputSlot=tray5", ppd);
}

TEST_F(QueueSettingsTest, APpdThatIsNoPpdOrIsMissingIsRefusedNamingTheFile) {
  auto broken = m_dir.Path() / "broken.ppd";
  std::ofstream(broken) << "a print ticket, not a PPD\n";
  CupsOptions none("");
  try {
    QueuePpd ppd(broken.string(), none);
    ADD_FAILURE() << "a broken PPD was read";
  } catch (const SettingError& error) {
    EXPECT_NE(std::string(error.what()).find(broken.string() + " is not a PPD file"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("on line"), std::string::npos) << error.what();
  }
  auto missing = m_dir.Path() / "missing.ppd";
  try {
    QueuePpd ppd(missing.string(), none);
    ADD_FAILURE() << "a missing PPD was read";
  } catch (const SettingError& error) {
    EXPECT_NE(std::string(error.what()).find(missing.string() + " cannot be opened"), std::string::npos) << error.what();
  }
}

TEST(QueueSettings, WithoutAPpdOnlyTheIppAttributesCount) {
  CupsOptions options("media-source=tray-5 feed-orientation=short-edge-first orientation-requested=4 InputSlot=Tray2");
  QueueSettings s = SettingsOf(options, nullptr);
  EXPECT_EQ(Describe(s.ticket.inputBin), "Tray5");
  EXPECT_EQ(Describe(s.ticket.feedDirection), "ShortEdgeFirst");
  EXPECT_EQ(Describe(s.ticket.orientation), "Landscape");
  EXPECT_FALSE(s.ticket.mediaSize);
  EXPECT_TRUE(s.driverProperties.empty());
}

TEST_F(QueueSettingsTest, EachSettingSaysOnceWhereItCameFrom) {
  QueueSettings s = With("InputSlot=Tray2 media-source=tray-5 feed-orientation=long-edge-first");
  std::vector<std::string> bins;
  for (const auto& line : s.origins)
    if (line.starts_with("PageInputBin ")) bins.push_back(line);
  EXPECT_EQ(bins, std::vector<std::string>{"PageInputBin Tray5 (media-source=tray-5)"});
  EXPECT_NE(std::find(s.origins.begin(), s.origins.end(), "JobFeedDirection LongEdgeFirst (feed-orientation=long-edge-first)"),
            s.origins.end());
}
