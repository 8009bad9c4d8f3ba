#include <gtest/gtest.h>

#include "cli/options.h"

using cli::Action;
using cli::ParseCommandLine;

TEST(CommandLine, EveryOptionReachesItsSettingInBothSpellings) {
  auto result = ParseCommandLine({"--pipeline", "p.xml", "--modules=mods", "--ticket", "t.xml", "--feed-direction",
                                  "ShortEdgeFirst", "--orientation=Landscape", "--input-bin", "Tray5", "--media-size",
                                  "210000x297000", "--output-paper-size", "ISOA4", "--driver-property",
                                  "VP_Platform=DelvanA", "--driver-property=VP_OEMNsPrefix=abc", "--printer", "Office",
                                  "--trace", "0x5:trace.txt", "--explain", "-v", "--max-inflated", "64M",
                                  "--max-spooled=2G", "in.xps", "out.xps"});
  ASSERT_EQ(result.action, Action::Run) << result.error;
  const auto& o = result.options;
  EXPECT_EQ(o.input, "in.xps");
  EXPECT_EQ(o.output, "out.xps");
  EXPECT_EQ(o.pipeline, "p.xml");
  EXPECT_EQ(o.modules, "mods");
  EXPECT_EQ(o.ticket, "t.xml");
  EXPECT_EQ(o.settings.feedDirection, "ShortEdgeFirst");
  EXPECT_EQ(o.settings.orientation, "Landscape");
  EXPECT_EQ(o.settings.inputBin, "Tray5");
  EXPECT_EQ(o.settings.mediaSize, "210000x297000");
  EXPECT_EQ(o.settings.outputPaperSize, "ISOA4");
  EXPECT_EQ(o.driverProperties.at("VP_Platform"), "DelvanA");
  EXPECT_EQ(o.driverProperties.at("VP_OEMNsPrefix"), "abc");
  EXPECT_EQ(o.printer, "Office");
  ASSERT_TRUE(o.trace);
  EXPECT_EQ(o.trace->flags, 5u);
  EXPECT_EQ(o.trace->file, "trace.txt");
  EXPECT_TRUE(o.explain);
  EXPECT_TRUE(o.verbose);
  EXPECT_EQ(o.maxInflated, 64u << 20);
  EXPECT_EQ(o.maxSpooled, 2ull << 30);
}

TEST(CommandLine, DefaultsAreThePrinterNameAndNoTicketSettings) {
  auto result = ParseCommandLine({"in.xps", "out.xps"});
  ASSERT_EQ(result.action, Action::Run);
  EXPECT_EQ(result.options.printer, "XPS Printer");
  EXPECT_FALSE(result.options.settings.Any());
  EXPECT_FALSE(result.options.trace);
  EXPECT_FALSE(result.options.quiet);
}

TEST(CommandLine, ADriverPropertyValueMayItselfHoldAnEqualsSign) {
  auto result = ParseCommandLine({"--driver-property", "VP_Note=a=b", "in", "out"});
  ASSERT_EQ(result.action, Action::Run);
  EXPECT_EQ(result.options.driverProperties.at("VP_Note"), "a=b");
}

TEST(CommandLine, ADoubleDashEndsTheOptions) {
  auto result = ParseCommandLine({"--", "-in.xps", "--out.xps"});
  ASSERT_EQ(result.action, Action::Run);
  EXPECT_EQ(result.options.input, "-in.xps");
  EXPECT_EQ(result.options.output, "--out.xps");
}

TEST(CommandLine, HelpAndVersionAreAnsweredWithoutInputAndOutput) {
  EXPECT_EQ(ParseCommandLine({"in", "--help"}).action, Action::Help);
  EXPECT_EQ(ParseCommandLine({"-h"}).action, Action::Help);
  EXPECT_EQ(ParseCommandLine({"--version"}).action, Action::Version);
}

struct UsageCase {
  std::vector<std::string> args;
  const char* message;
};

class CommandLineUsageError : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CommandLineUsageError, IsAUsageErrorSayingWhatIsWrong) {
  auto result = ParseCommandLine(GetParam().args);
  EXPECT_EQ(result.action, Action::UsageError);
  EXPECT_NE(result.error.find(GetParam().message), std::string::npos) << result.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineUsageError,
    ::testing::Values(UsageCase{{}, "INPUT and OUTPUT are missing"}, UsageCase{{"in.xps"}, "OUTPUT is missing"},
                      UsageCase{{"a", "b", "c"}, "unexpected argument \"c\""},
                      UsageCase{{"--frobnicate", "a", "b"}, "unknown option --frobnicate"},
                      UsageCase{{"a", "b", "--ticket"}, "--ticket needs a value"},
                      UsageCase{{"--trace", "verbose", "a", "b"}, "FLAGS[:FILE]"},
                      UsageCase{{"--trace", "0x5:", "a", "b"}, "FLAGS[:FILE]"},
                      UsageCase{{"--trace", "0x1ffffffff", "a", "b"}, "FLAGS[:FILE]"},
                      UsageCase{{"--driver-property", "VP_Platform", "a", "b"}, "KEY=VALUE"},
                      UsageCase{{"--driver-property", "=x", "a", "b"}, "KEY=VALUE"},
                      // The prefix is declared in the user's ticket: markup or a taken prefix would break it.
                      UsageCase{{"--driver-property", "VP_OEMNsPrefix=a b", "a", "b"}, "VP_OEMNsPrefix is not a namespace prefix"},
                      UsageCase{{"--driver-property", "VP_OEMNsPrefix=psk", "a", "b"}, "a namespace of its own"},
                      UsageCase{{"--media-size", "210000x", "a", "b"}, "WxH"},
                      UsageCase{{"--input-bin", "Tray 5", "a", "b"}, "not an option name"},
                      UsageCase{{"--input-bin", "\"/><x", "a", "b"}, "not an option name"},
                      UsageCase{{"--printer", "", "a", "b"}, "must not be empty"},
                      UsageCase{{"-q", "-v", "a", "b"}, "exclude each other"},
                      UsageCase{{"--max-inflated", "lots", "a", "b"}, "such as 64M or 16G"},
                      UsageCase{{"--max-spooled", "0", "a", "b"}, "such as 64M or 16G"},
                      UsageCase{{"--max-spooled", "99999999999T", "a", "b"}, "such as 64M or 16G"}));

// Print Schema names are compared exactly: a misspelt keyword would be passed on and silently
// match nothing, so the pages would not turn.
INSTANTIATE_TEST_SUITE_P(
    MisspeltKeywords, CommandLineUsageError,
    ::testing::Values(UsageCase{{"--orientation", "landscape", "a", "b"}, "did you mean Landscape?"},
                      UsageCase{{"--orientation", "Potrait", "a", "b"},
                                "not a PageOrientation keyword (Portrait, Landscape, ReversePortrait, ReverseLandscape)"},
                      UsageCase{{"--feed-direction", "sideways", "a", "b"},
                                "not a JobFeedDirection keyword (LongEdgeFirst, ShortEdgeFirst)"},
                      UsageCase{{"--feed-direction", "longEdgeFirst", "a", "b"}, "did you mean LongEdgeFirst?"},
                      UsageCase{{"--input-bin", "manual", "a", "b"}, "did you mean Manual?"},
                      UsageCase{{"--input-bin", "tray5", "a", "b"}, "did you mean Tray5?"},
                      UsageCase{{"--input-bin", "TRAY5", "a", "b"}, "did you mean Tray5?"},
                      UsageCase{{"--driver-property", "VP_Platform=delvana", "a", "b"}, "did you mean DelvanA?"},
                      UsageCase{{"--media-size", "isoa4", "a", "b"}, "did you mean ISOA4?"},
                      UsageCase{{"--output-paper-size", "SameAsPapersize", "a", "b"}, "did you mean SameAsPaperSize?"},
                      UsageCase{{"--output-paper-size", "_16kai", "a", "b"}, "did you mean _16KAI?"},
                      UsageCase{{"--media-size", "CustomMediaSize", "a", "b"}, "WxH in microns"},
                      UsageCase{{"--media-size", "0x297000", "a", "b"},
                                "a Print Schema name such as ISOA4 or NorthAmericaLetter, a name of the driver's own, or WxH"}));

struct AcceptedCase {
  std::vector<std::string> args;
};

class CommandLineAccepted : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(CommandLineAccepted, TakesKeywordsAndTheDriversOwnNamesWhereTheFeatureHasThem) {
  auto args = GetParam().args;
  args.insert(args.end(), {"in.xps", "out.xps"});
  auto result = ParseCommandLine(args);
  EXPECT_EQ(result.action, Action::Run) << result.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineAccepted,
    ::testing::Values(AcceptedCase{{"--input-bin", "Tray5"}}, AcceptedCase{{"--input-bin", "AutoSelect"}},
                      AcceptedCase{{"--input-bin", "AutoTray"}}, AcceptedCase{{"--media-size", "ISOA2"}},
                      AcceptedCase{{"--media-size", "NorthAmerica4x6"}}, AcceptedCase{{"--media-size", "MyPaper"}},
                      AcceptedCase{{"--media-size", "_16KAI"}}, AcceptedCase{{"--output-paper-size", "_16KAI"}},
                      AcceptedCase{{"--output-paper-size", "Tabloid"}}, AcceptedCase{{"--output-paper-size", "None"}},
                      AcceptedCase{{"--orientation", "ReverseLandscape"}},
                      AcceptedCase{{"--feed-direction", "ShortEdgeFirst"}}));

// A value of 120 KB echoed whole is a line no one reads.
TEST(CommandLine, ARefusedLongValueIsCutInTheMessageWithItsSize) {
  for (const char* option : {"--input-bin", "--feed-direction", "--driver-property"}) {
    SCOPED_TRACE(option);
    const std::string value = std::string(option) == "--driver-property" ? "VP_OEMNsPrefix=" + std::string(120 * 1024, '<')
                                                                           : std::string(120 * 1024, '<');
    auto result = ParseCommandLine({option, value, "a", "b"});
    ASSERT_EQ(result.action, Action::UsageError);
    EXPECT_LT(result.error.size(), 300u) << result.error.substr(0, 300);
    EXPECT_NE(result.error.find("(" + std::to_string(value.size()) + " bytes)"), std::string::npos) << result.error;
  }
}

TEST(UsageText, SaysThatAFailedJobLeavesAnExistingOutputAsItWas) {
  EXPECT_NE(cli::UsageText().find("an existing OUTPUT is left as it was"), std::string::npos) << cli::UsageText();
}

TEST(TraceRequest, AcceptsDecimalAndHexadecimalFlags) {
  cli::TraceRequest request;
  ASSERT_TRUE(cli::ParseTraceRequest("13", &request));
  EXPECT_EQ(request.flags, 13u);
  EXPECT_TRUE(request.file.empty());
  ASSERT_TRUE(cli::ParseTraceRequest("0xD:/tmp/t.log", &request));
  EXPECT_EQ(request.flags, 13u);
  EXPECT_EQ(request.file, "/tmp/t.log");
}
