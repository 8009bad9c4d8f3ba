/*
 * Checks the text the command line tool prints about a job: the failure line, the closing summary,
 * the explanation of a page's turn decision and the notes on tickets that override the user's
 * options. The functions under test turn plain structures into strings, so no pipeline is run.
 * DecisionEvent builds the trace event that ExplainLine decodes. The notes tests feed in a trail
 * of part names together with the options the user gave.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "cli/messages.h"
#include "cli/tracing.h"

using namespace std::chrono_literals;

TEST(FailureLine, NamesTheStepTheHresultInHexItsTextAndThePart) {
  pipeline::JobError error("running filter \"Feed direction filter\"", HRESULT_FROM_WIN32(ERROR_NOT_FOUND),
                           "the filter stopped the job", "/Documents/1/Pages/2.fpage");
  // ERROR_NOT_FOUND is 1168, or 0x490, and HRESULT_FROM_WIN32 puts 0x8007 in front of it. The
  // system text brings its own full stop, which is why ".:" appears before the detail.
  EXPECT_EQ(cli::FailureLine(error),
            "xpsfilterpipe: running filter \"Feed direction filter\" failed: 0x80070490 Element not found.: "
            "the filter stopped the job (part /Documents/1/Pages/2.fpage)");
}

TEST(FailureLine, StaysOneLineAndDoesNotRepeatAPartTheDetailNames) {
  // The detail already starts with "/a.fpage", so the "(part ...)" suffix has to be left out. The
  // line break inside the detail must not reach the output, where it would split the message.
  pipeline::JobError error("reading the input package", E_FAIL, "/a.fpage: markup is\nnot well-formed", "/a.fpage");
  std::string line = cli::FailureLine(error);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line.find("(part"), std::string::npos);
  EXPECT_NE(line.find("0x80004005 Unspecified error"), std::string::npos);
}

TEST(FailureLine, ACodeWithoutSystemTextSaysSo) {
  EXPECT_EQ(cli::HresultText(static_cast<HRESULT>(0x8BADF00Du)), "unknown error");
}

// One document and one part take the singular, three pages the plural, and 1500 ms is printed as
// 1.50 s with two decimals.
TEST(SummaryLine, CountsDocumentsPagesRewrittenPagesCopiedPartsAndTime) {
  pipeline::JobCounts counts;
  counts.documents = 1;
  counts.pages = 3;
  counts.pagesRewritten = 2;
  counts.partsCopied = 1;
  EXPECT_EQ(cli::SummaryLine(counts, 1500ms, "out.xps"),
            "xpsfilterpipe: 1 document, 3 pages, 2 rewritten, 1 part copied in 1.50 s -> out.xps");
}

namespace {

// The event's arguments point at memory they do not own, so the texts and the number are kept in
// statics that outlive the return. The next call overwrites them, so use one event at a time and
// not from several threads.
TraceEvent DecisionEvent(const std::vector<std::wstring>& texts, std::uint32_t decision) {
  static std::vector<std::wstring> keep;
  keep = texts;
  TraceEvent event{};
  event.messageGuid = cli::kDecisionMessageGuid;
  event.messageNumber = cli::kDecisionMessageNumber;
  // Loops over the kept copies, because the caller's vector may be a temporary. The size is in
  // bytes and includes the terminating zero: L"None" counts five characters, and an empty text
  // still counts one.
  for (const auto& text : keep) event.args.push_back({text.c_str(), (text.size() + 1) * sizeof(wchar_t)});
  static std::uint32_t value;
  value = decision;
  event.args.push_back({&value, sizeof value});
  return event;
}

}  // namespace

// The settings are listed in the event's order: feed direction, input bin, orientation, platform,
// paper size, output paper size. A decision of 1 means the page is turned and 0 that it is not.
struct ExplainCase {
  std::vector<std::wstring> settings;
  std::uint32_t decision;
  const char* ending;
};

class ExplainLine : public ::testing::TestWithParam<ExplainCase> {};

// The start and the end of the line are checked, and the settings between them are left open. The
// page number comes from the argument 4, not from the event.
TEST_P(ExplainLine, NamesTheSettingsAndTheRuleThatTurnedThePage) {
  std::string line = cli::ExplainLine(DecisionEvent(GetParam().settings, GetParam().decision), 4);
  EXPECT_EQ(line.rfind("xpsfilterpipe: page 4: JobFeedDirection=", 0), 0u) << line;
  EXPECT_TRUE(line.ends_with(GetParam().ending)) << line;
}

// The event says whether the page turned but not why, so ExplainLine has to work out the rule from
// the settings: the first two cases share decision 1 and differ in feed direction and orientation.
// In the third, SameAsPaperSize is resolved to the paper size, NorthAmericaLetter.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExplainLine,
    ::testing::Values(
        ExplainCase{{L"LongEdgeFirst", L"Tray5", L"Portrait", L"", L"ISOA4", L"None"}, 1,
                    "-> turned by rule 1 (LongEdgeFirst, Portrait, Tray5)"},
        ExplainCase{{L"ShortEdgeFirst", L"Tray5", L"Landscape", L"", L"ISOA4", L"None"}, 1,
                    "-> turned by rule 2 (ShortEdgeFirst, Landscape, Tray5)"},
        ExplainCase{{L"LongEdgeFirst", L"AutoTray", L"Portrait", L"DelvanB", L"NorthAmericaLetter", L"SameAsPaperSize"}, 1,
                    "-> turned by rule 3 (platform DelvanB with output paper size NorthAmericaLetter (same as paper size))"},
        ExplainCase{{L"LongEdgeFirst", L"Tray5", L"Landscape", L"", L"ISOA4", L"None"}, 0, "-> not turned (no rule holds)"}));

// The GUID and number match a decision event, but there are no arguments. The line then falls back
// to the general trace form, with the GUID and the number 10, instead of reading arguments that
// are not there.
TEST(ExplainLine, AnEventOfAnotherShapeIsShownAsTheTraceShowsIt) {
  TraceEvent event{};
  event.messageGuid = cli::kDecisionMessageGuid;
  event.messageNumber = cli::kDecisionMessageNumber;
  std::string line = cli::ExplainLine(event, 1);
  EXPECT_NE(line.find("{5B1E7C52-3D0A-4F7E-9C61-2A8E4D7B90F3} 10"), std::string::npos) << line;
}

TEST(ExplainLine, NamesItsFilterWhenThePipelineHasMoreThanOne) {
  std::string line = cli::ExplainLine(DecisionEvent({L"LongEdgeFirst", L"Tray5", L"Portrait", L"", L"ISOA4", L"None"}, 1), 3,
                                      "filter 2 \"Feed direction filter\"");
  EXPECT_EQ(line.rfind("xpsfilterpipe: filter 2 \"Feed direction filter\": page 3: JobFeedDirection=LongEdgeFirst ", 0), 0u) << line;
}

// The trail holds the page's name, then the page's, the document's and the job's own ticket, with
// nullopt where there is none. The sources pair a setting with the option that gave it.
struct NotesCase {
  const char* name;
  pipeline::TicketTrail trail;
  cli::SettingSources sources;
  const char* notes;
};

class OwnTicketNotes : public ::testing::TestWithParam<NotesCase> {};

// A part's own ticket replaces the user's whole; without a word, an option the user gave seemed
// ignored (--input-bin Tray5 showed AutoTray).
TEST_P(OwnTicketNotes, SayWhichOwnTicketDecidedASettingTheUserGave) {
  EXPECT_EQ(cli::OwnTicketNotes(GetParam().trail, GetParam().sources), GetParam().notes);
}

// A page setting is credited to the page's ticket or, without one, to the document's, even when
// the job has one too. JobFeedDirection looks at the job's ticket alone, so a page ticket yields
// no note. Settings from the same option share one clause: PageOrientation and PageMediaSize both
// came from --ticket t.xml.
INSTANTIATE_TEST_SUITE_P(
    Cases, OwnTicketNotes,
    ::testing::Values(
        NotesCase{"PageTicket", {"/p.fpage", "/p_PT.xml", std::nullopt, std::nullopt}, {{"PageInputBin", "--input-bin Tray5"}},
                  "; PageInputBin from the page's own ticket /p_PT.xml, not from --input-bin Tray5"},
        NotesCase{"DocumentTicketForPageSettings",
                  {"/p.fpage", std::nullopt, "/d_PT.xml", "/j_PT.xml"},
                  {{"PageInputBin", "--input-bin Tray5"}, {"PageOrientation", "--ticket t.xml"}, {"PageMediaSize", "--ticket t.xml"}},
                  "; PageInputBin from the document's own ticket /d_PT.xml, not from --input-bin Tray5; PageOrientation, "
                  "PageMediaSize from the document's own ticket /d_PT.xml, not from --ticket t.xml"},
        NotesCase{"JobTicketForJobSettingsOnly",
                  {"/p.fpage", "/p_PT.xml", std::nullopt, "/j_PT.xml"},
                  {{"JobFeedDirection", "--feed-direction ShortEdgeFirst"}},
                  "; JobFeedDirection from the job's own ticket /j_PT.xml, not from --feed-direction ShortEdgeFirst"},
        NotesCase{"PageTicketDoesNotDecideJobSettings",
                  {"/p.fpage", "/p_PT.xml", std::nullopt, std::nullopt},
                  {{"JobFeedDirection", "--feed-direction ShortEdgeFirst"}},
                  ""},
        NotesCase{"NoOwnTicket", {"/p.fpage", std::nullopt, std::nullopt, std::nullopt}, {{"PageInputBin", "--input-bin Tray5"}}, ""},
        NotesCase{"NothingTheUserGave", {"/p.fpage", "/p_PT.xml", "/d_PT.xml", "/j_PT.xml"}, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });
