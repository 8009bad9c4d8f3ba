// The feed-direction filter through the real host: pages turned, tickets, --explain.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "host_harness.h"

using namespace harness;

namespace {

/// The print ticket a page of the output package refers to, or empty.
std::string PageTicket(const std::map<std::string, std::string>& zip, const std::string& pageItem) {
  size_t slash = pageItem.rfind('/');
  std::string rels = pageItem.substr(0, slash) + "/_rels/" + pageItem.substr(slash + 1) + ".rels";
  auto it = zip.find(rels);
  if (it == zip.end()) return {};
  const std::string& xml = it->second;
  size_t type = xml.find("/printticket\" Target=\"");
  if (type == std::string::npos) return {};
  size_t start = type + std::string("/printticket\" Target=\"").size();
  if (xml[start] == '/') ++start;
  auto found = zip.find(xml.substr(start, xml.find('"', start) - start));
  return found == zip.end() ? std::string() : found->second;
}

bool SelectsOrientation(const std::string& ticket, const std::string& keyword) {
  // The writer of the new ticket uses the ticket's own prefixes: psf and psk in these jobs.
  return ticket.find("<psf:Feature name=\"psk:PageOrientation\"><psf:Option name=\"psk:" + keyword + "\"") != std::string::npos;
}

void ExpectEveryPageTurned(const fs::path& input, const fs::path& output, const fs::path& work, int documents = 1) {
  for (int renderer = 0; renderer < 2; ++renderer) {
    auto render = [&](const fs::path& job) {
      return renderer == 0 ? RenderWithMutool(job, work) : RenderWithXpstopng(job, work, documents);
    };
    auto before = render(input);
    auto after = render(output);
    ASSERT_EQ(before.size(), after.size());
    ASSERT_FALSE(before.empty());
    for (size_t i = 0; i < before.size(); ++i) {
      auto difference = raster::Compare(raster::TurnClockwise(before[i]), after[i]);
      EXPECT_TRUE(raster::Close(difference)) << "page " << i + 1 << ": " << raster::Describe(difference);
      // And the turned page is no copy of the original.
      EXPECT_FALSE(raster::Close(raster::Compare(before[i], after[i])));
    }
  }
}

}  // namespace

TEST(FeedDirection, InputBinTray5TurnsEveryPageAQuarterTurnClockwise) {
  Scratch scratch;
  fixture::JobSpec spec;
  spec.documents = 2;
  spec.pagesPerDocument = 2;
  fixture::WriteJob(scratch / "in.xps", spec);
  auto result = Host({"--input-bin", "Tray5", (scratch / "in.xps").string(), (scratch / "out.xps").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("2 documents, 4 pages, 4 rewritten"), std::string::npos) << result.err;
  ExpectEveryPageTurned(scratch / "in.xps", scratch / "out.xps", scratch.Dir(), 2);
  // The two renderers agree on the job, page for page: xpstopng's documents are taken in order.
  auto mutool = RenderWithMutool(scratch / "out.xps", scratch.Dir());
  auto gxps = RenderWithXpstopng(scratch / "out.xps", scratch.Dir(), 2);
  ASSERT_EQ(mutool.size(), gxps.size());
  for (size_t i = 0; i < mutool.size(); ++i)
    EXPECT_TRUE(raster::Close(raster::Compare(mutool[i], gxps[i]))) << "page " << i + 1 << ": "
                                                                    << raster::Describe(raster::Compare(mutool[i], gxps[i]));

  auto zip = fixture::ReadZip(scratch / "out.xps");
  for (const char* page : {"Documents/1/Pages/1.fpage", "Documents/1/Pages/2.fpage", "Documents/2/Pages/1.fpage",
                           "Documents/2/Pages/2.fpage"}) {
    ASSERT_TRUE(zip.count(page)) << page;
    EXPECT_TRUE(SelectsOrientation(PageTicket(zip, page), "Landscape")) << page << ": " << PageTicket(zip, page);
  }
  EXPECT_EQ(scratch.FilesExcept({"in.xps", "out.xps", "mutool-in", "mutool-out", "gxps-in", "gxps-out"}),
            std::vector<std::string>{});
}

TEST(FeedDirection, TheBundledExampleTurnsAsRunShRunsIt) {
  Scratch scratch;
  const fs::path example = FDF_SOURCE_DIR "/examples/example.xps";
  auto result = Host({"--ticket", FDF_SOURCE_DIR "/examples/tray5-ticket.xml", example.string(), (scratch / "out.xps").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("3 rewritten"), std::string::npos) << result.err;
  ExpectEveryPageTurned(example, scratch / "out.xps", scratch.Dir());
  // The output has the mode of any new file of the user, not that of a private temporary file.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(static_cast<unsigned>(fs::status(scratch / "out.xps").permissions()), 0666u & ~mask);
}

TEST(FeedDirection, PagesThatNeedNoTurnComeThroughByteIdentical) {
  Scratch scratch;
  fixture::JobSpec spec;
  spec.pageTickets[2] = fixture::Ticket({{"psk:PageInputBin", "psk:Manual"}});
  fixture::WriteJob(scratch / "in.xps", spec);
  auto result = Host({(scratch / "in.xps").string(), (scratch / "out.xps").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto in = fixture::ReadZip(scratch / "in.xps");
  auto out = fixture::ReadZip(scratch / "out.xps");
  for (const auto& [name, content] : in) {
    if (name == "[Content_Types].xml" || name.ends_with(".rels")) continue;  // generated for what was written
    ASSERT_TRUE(out.count(name)) << name << " is missing";
    EXPECT_EQ(out.at(name), content) << name << " changed";
  }
  EXPECT_EQ(RenderWithMutool(scratch / "in.xps", scratch.Dir()).size(), 2u);
}

// Nothing turns, so nothing is generated either: the relationships parts and the content types
// stream come through as they were, and the output holds exactly the input's entries.
TEST(FeedDirection, AJobInWhichNothingTurnsIsEntryForEntryItsInput) {
  Scratch scratch;
  fixture::JobSpec spec;
  spec.pageTickets[1] = fixture::Ticket({{"psk:PageInputBin", "psk:Manual"}});
  spec.pageTickets[2] = fixture::Ticket({{"psk:PageInputBin", "psk:Manual"}});
  fixture::WriteJob(scratch / "in.xps", spec);
  auto result = Host({"--input-bin", "Manual", (scratch / "in.xps").string(), (scratch / "out.xps").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto in = fixture::ReadZip(scratch / "in.xps");
  auto out = fixture::ReadZip(scratch / "out.xps");
  EXPECT_EQ(out, in);
}

TEST(FeedDirection, TicketsOfTheJobTheDocumentAndThePageReachTheFilter) {
  Scratch scratch;
  fixture::JobSpec spec;
  spec.pagesPerDocument = 3;
  spec.jobTicket = fixture::Ticket({{"psk:JobFeedDirection", "psk:ShortEdgeFirst"}});
  spec.documentTicket = fixture::Ticket({{"psk:PageInputBin", "ns0000:Tray5"}});
  spec.pageTickets[2] = fixture::Ticket({{"psk:PageOrientation", "psk:Landscape"}, {"psk:PageInputBin", "ns0000:Tray5"}});
  spec.pageTickets[3] = fixture::Ticket({{"psk:PageOrientation", "psk:Landscape"}});
  fixture::WriteJob(scratch / "in.xps", spec);
  // The user's ticket says Manual; the document's own ticket replaces it whole.
  auto result = Host({"--explain", "--input-bin", "Manual", (scratch / "in.xps").string(), (scratch / "out.xps").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string& err = result.err;
  EXPECT_NE(err.find("page 1: JobFeedDirection=ShortEdgeFirst PageInputBin=Tray5 PageOrientation=Portrait"), std::string::npos) << err;
  EXPECT_NE(err.find("page 2: JobFeedDirection=ShortEdgeFirst PageInputBin=Tray5 PageOrientation=Landscape"), std::string::npos) << err;
  EXPECT_NE(err.find("turned by rule 2 (ShortEdgeFirst, Landscape, Tray5)"), std::string::npos) << err;
  // Page 3's own ticket has no input bin: the default, whatever the wider scopes say.
  EXPECT_NE(err.find("page 3: JobFeedDirection=ShortEdgeFirst PageInputBin=AutoTray PageOrientation=Landscape"), std::string::npos) << err;
  EXPECT_NE(err.find("1 rewritten"), std::string::npos) << err;

  auto zip = fixture::ReadZip(scratch / "out.xps");
  std::string ticket = PageTicket(zip, "Documents/1/Pages/2.fpage");
  EXPECT_TRUE(SelectsOrientation(ticket, "ReversePortrait")) << ticket;
  // The page's old ticket was replaced by a new part named after it.
  std::string rels = zip.at("Documents/1/Pages/_rels/2.fpage.rels");
  EXPECT_NE(rels.find("/Documents/1/Metadata/fixedpagefeeddirectionvalidator_"), std::string::npos) << rels;
  EXPECT_NE(rels.find("_Page2_PT.xml"), std::string::npos) << rels;
  EXPECT_EQ(zip.at("Documents/1/Metadata/Page3_PT.xml"), spec.pageTickets[3]);
}

TEST(FeedDirection, ExplainNamesTheRuleForEveryPage) {
  Scratch scratch;
  fixture::WriteJob(scratch / "in.xps", {});
  auto result = Host({"--explain", "-q", "--ticket", FDF_SOURCE_DIR "/examples/tray5-ticket.xml",
                      (scratch / "in.xps").string(), (scratch / "out.xps").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::istringstream lines(result.err);
  std::vector<std::string> explained;
  for (std::string line; std::getline(lines, line);) explained.push_back(line);
  ASSERT_EQ(explained.size(), 2u) << result.err;
  for (size_t i = 0; i < explained.size(); ++i) {
    EXPECT_EQ(explained[i].rfind("xpsfilterpipe: page " + std::to_string(i + 1) + ": ", 0), 0u) << explained[i];
    EXPECT_TRUE(explained[i].ends_with(" -> turned by rule 1 (LongEdgeFirst, Portrait, Tray5)")) << explained[i];
  }
  EXPECT_EQ(result.err.find("document"), std::string::npos) << "--quiet still printed the summary: " << result.err;
}

TEST(FeedDirection, DriverPlatformAndOutputPaperSizeTurnPagesByRule3) {
  Scratch scratch;
  fixture::WriteJob(scratch / "in.xps", {});
  auto result = Host({"--explain", "--driver-property", "VP_Platform=DelvanB", "--output-paper-size", "SameAsPaperSize",
                      "--media-size", "NorthAmericaLetter", (scratch / "in.xps").string(), (scratch / "out.xps").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("turned by rule 3 (platform DelvanB"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("2 rewritten"), std::string::npos) << result.err;
}

TEST(FeedDirection, AnOpenXpsJobComesOutAsOpenXpsWithItsPagesTurned) {
  Scratch scratch;
  fixture::JobSpec spec;
  spec.openXps = true;
  fixture::WriteJob(scratch / "in.oxps", spec);
  auto result = Host({"--input-bin", "Tray5", (scratch / "in.oxps").string(), (scratch / "out.oxps").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto zip = fixture::ReadZip(scratch / "out.oxps");
  EXPECT_NE(zip.at("_rels/.rels").find("http://schemas.openxps.org/oxps/v1.0/fixedrepresentation"), std::string::npos);
  EXPECT_NE(zip.at("Documents/1/Pages/1.fpage").find("xmlns=\"http://schemas.openxps.org/oxps/v1.0\""), std::string::npos);
  EXPECT_NE(zip.at("Documents/1/Pages/_rels/1.fpage.rels").find("http://schemas.openxps.org/oxps/v1.0/printticket"),
            std::string::npos);
  auto before = RenderWithMutool(scratch / "in.oxps", scratch.Dir());
  auto after = RenderWithMutool(scratch / "out.oxps", scratch.Dir());
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_TRUE(raster::Close(raster::Compare(raster::TurnClockwise(before[i]), after[i]))) << "page " << i + 1;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers' own bookkeeping dwarfs what is measured
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST(FeedDirection, TurningAPageOfTensOfMegabytesKeepsMemoryBelowHalfThePageSize) {
  if (kSanitized) GTEST_SKIP() << "peak memory means nothing under a sanitizer";
  Scratch scratch;
  fixture::JobSpec spec;
  spec.pagesPerDocument = 1;
  spec.extraPathsPerPage = 800000;  // about 55 MB of markup
  fixture::WriteJob(scratch / "in.xps", spec);
  auto pageSize = fixture::ReadZip(scratch / "in.xps").at("Documents/1/Pages/1.fpage").size();
  ASSERT_GT(pageSize, 50u << 20);
  auto result = Host({"--input-bin", "Tray5", (scratch / "in.xps").string(), (scratch / "out.xps").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("1 rewritten"), std::string::npos) << result.err;
  // Neither the page read nor the page written is held whole.
  EXPECT_LT(result.maxResidentKb * 1024, static_cast<long>(pageSize / 2)) << result.maxResidentKb << " kB";
  std::cerr << "peak memory " << result.maxResidentKb << " kB for a page of " << pageSize / 1024 << " kB\n";
  EXPECT_GT(fs::file_size(scratch / "out.xps"), 100000u);
}

TEST(FeedDirection, TraceWritesTheFiltersEventsToAFileAndExplainKeepsItsOwnLines) {
  Scratch scratch;
  fixture::WriteJob(scratch / "in.xps", {});
  const fs::path trace = scratch / "trace.txt";
  auto result = Host({"--trace", "0x4:" + trace.string(), "--explain", "-q", "--input-bin", "Tray5",
                      (scratch / "in.xps").string(), (scratch / "out.xps").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::ifstream in(trace);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Call flow of the part loop (one event per page among them), and no decision event: 0x8 was not asked for.
  EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 5) << text;
  EXPECT_EQ(text.find("{5B1E7C52-3D0A-4F7E-9C61-2A8E4D7B90F3}"), std::string::npos) << text;
  EXPECT_EQ(text.find("xpsfilterpipe:"), std::string::npos);
  // The explanation went to stderr all the same.
  EXPECT_NE(result.err.find("page 2:"), std::string::npos) << result.err;
}

TEST(FeedDirection, APageTheFilterCannotReadFailsTheJobNamingThePageAndLeavesNoOutput) {
  Scratch scratch;
  fixture::JobSpec spec;
  spec.pagesPerDocument = 3;
  fixture::WriteJob(scratch / "good.xps", spec);
  auto entries = fixture::ReadZip(scratch / "good.xps");
  entries["Documents/1/Pages/2.fpage"] = "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"10\" Height=\"10\"><Path";
  fixture::WriteZip(scratch / "in.xps", {entries.begin(), entries.end()});
  fs::remove(scratch / "good.xps");
  auto result = Host({"--input-bin", "Tray5", (scratch / "in.xps").string(), (scratch / "out.xps").string()});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  ExpectOneFailureLine(result);
  EXPECT_NE(result.err.find("running filter \"Feed direction filter\" failed: 0x"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("/Documents/1/Pages/2.fpage"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(scratch / "out.xps"));
  EXPECT_EQ(scratch.FilesExcept({"in.xps"}), std::vector<std::string>{});
}

// A page written with a prefix, declaring names that hold an ampersand or are no URI: the job
// runs, and the turned page keeps every element in its namespace and every name as it was.
TEST(FeedDirection, APageOfUnusualButWellFormedNamesComesOutTurnedWithItsNamesIntact) {
  Scratch scratch;
  fixture::JobSpec spec;
  spec.pagesPerDocument = 2;
  fixture::WriteJob(scratch / "good.xps", spec);
  auto entries = fixture::ReadZip(scratch / "good.xps");
  entries["Documents/1/Pages/2.fpage"] =
      "<x:FixedPage xmlns:x=\"http://schemas.microsoft.com/xps/2005/06\" xmlns:v=\"http://example.com/ext?a=1&amp;b=2\" "
      "xmlns:u=\"urn:\xC3\xA9\" Width=\"816\" Height=\"1056\" xml:lang=\"en-US\"><x:FixedPage.Resources/>"
      "<x:Path Data=\"M 0,0 L 816,0 816,1056 Z\" Fill=\"#FF2255CC\" v:Tag=\"t\"/></x:FixedPage>";
  fixture::WriteZip(scratch / "in.xps", {entries.begin(), entries.end()});
  fs::remove(scratch / "good.xps");
  auto result = Host({"-q", "--input-bin", "Tray5", (scratch / "in.xps").string(), (scratch / "out.xps").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string page = fixture::ReadZip(scratch / "out.xps").at("Documents/1/Pages/2.fpage");
  EXPECT_EQ(page,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><x:FixedPage Height=\"816.00\" Width=\"1056.00\" xml:lang=\"en-US\" "
            "xmlns:u=\"urn:\xC3\xA9\" xmlns:v=\"http://example.com/ext?a=1&amp;b=2\" "
            "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06\">"
            "<x:Canvas RenderTransform=\"0.0000,1.0000,-1.0000,0.0000,1056.0000,0.0000\">"
            "<x:Canvas.Resources></x:Canvas.Resources>"
            "<x:Path Data=\"M 0,0 L 816,0 816,1056 Z\" Fill=\"#FF2255CC\" v:Tag=\"t\"></x:Path></x:Canvas></x:FixedPage>");
}

namespace {

pid_t ParentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');  // the command name may hold blanks and parentheses
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  char state;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

/// The host process started under `root` (by script(1), perhaps through a shell), or 0.
pid_t FindHost(pid_t root) {
  const fs::path host = fs::canonical(kHost);
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code linkError;
    if (fs::read_symlink(it->path() / "exe", linkError) != host) continue;
    pid_t pid = static_cast<pid_t>(std::stoi(name));
    for (pid_t up = ParentOf(pid), depth = 0; up > 1 && depth < 4; up = ParentOf(up), ++depth)
      if (up == root) return pid;
  }
  return 0;
}

}  // namespace

TEST(FeedDirection, OnATerminalAJobOfMoreThanASecondShowsAProgressLineThatItClearsAtTheEnd) {
  std::string script = Which("script");
  if (script.empty()) GTEST_SKIP() << "script(1) is not installed to give the host a terminal";
  Scratch scratch;
  fixture::JobSpec spec;
  spec.pagesPerDocument = 4;
  spec.extraPathsPerPage = 300000;
  fixture::WriteJob(scratch / "in.xps", spec);
  std::string command = kHost.string() + " --input-bin Tray5 " + (scratch / "in.xps").string() + " " + (scratch / "out.xps").string();
  // However fast the machine, the job takes more than a second: it is held still for one.
  auto result = tool::Run({script, "-qec", command, "/dev/null"}, std::chrono::minutes(2), [&](pid_t terminal) {
    pid_t host = 0;
    for (int i = 0; i < 2000 && !host; ++i) {
      host = FindHost(terminal);
      if (!host) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!host) return;
    // Under way (and its clock running) once it has the input open.
    WaitUntilOpen(host, scratch / "in.xps", std::chrono::seconds(2));
    kill(host, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    // script(1) stops itself when its child stops: both go on.
    kill(host, SIGCONT);
    kill(terminal, SIGCONT);
  });
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("\rxpsfilterpipe: "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("rewritten) after "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\r\033[Kxpsfilterpipe: 1 document, 4 pages, 4 rewritten"), std::string::npos) << result.out;
  // Without a terminal there is no progress line, only the summary.
  auto plain = Host({"--input-bin", "Tray5", (scratch / "in.xps").string(), (scratch / "out2.xps").string()});
  EXPECT_EQ(plain.err.find('\r'), std::string::npos);
}

// Pages of a job often carry the same ticket; each page must still get the new ticket and the
// settings its own ticket gives, also when the pages before it had the same ticket or another.
TEST(FeedDirection, EveryPageGetsTheNewTicketItsOwnTicketGivesWhateverThePagesBeforeItHad) {
  Scratch scratch;
  const std::string a = fixture::Ticket({{"psk:PageInputBin", "ns0000:Tray5"}});
  const std::string b = fixture::Ticket({{"psk:PageInputBin", "ns0000:Tray5"}, {"psk:PageOrientation", "psk:Landscape"}});
  const std::string c = fixture::Ticket({{"psk:PageInputBin", "ns0000:Tray1"}});
  const std::string d = fixture::Ticket({{"psk:PageInputBin", "ns0000:Tray5"}, {"psk:PageOutputColor", "psk:Color"}});
  const std::vector<std::string> tickets = {a, a, b, a, c, a, d, d};
  fixture::JobSpec spec;
  spec.pagesPerDocument = static_cast<int>(tickets.size());
  spec.jobTicket = fixture::Ticket({{"psk:JobFeedDirection", "psk:LongEdgeFirst"}});
  for (std::size_t i = 0; i < tickets.size(); ++i) spec.pageTickets[static_cast<int>(i + 1)] = tickets[i];
  fixture::WriteJob(scratch / "job.xps", spec);
  auto result = Host({"--explain", (scratch / "job.xps").string(), (scratch / "job-out.xps").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto zip = fixture::ReadZip(scratch / "job-out.xps");
  // Pages 1, 2, 4, 6, 7 and 8 turn (portrait, tray 5), 3 and 5 do not.
  EXPECT_TRUE(SelectsOrientation(PageTicket(zip, "Documents/1/Pages/2.fpage"), "Landscape"));
  EXPECT_TRUE(SelectsOrientation(PageTicket(zip, "Documents/1/Pages/8.fpage"), "Landscape"));
  EXPECT_EQ(PageTicket(zip, "Documents/1/Pages/3.fpage"), b);

  for (std::size_t i = 0; i < tickets.size(); ++i) {
    // The same page alone in a job of its own.
    fixture::JobSpec alone = spec;
    alone.pagesPerDocument = 1;
    alone.pageTickets = {{1, tickets[i]}};
    const fs::path in = scratch / ("alone" + std::to_string(i) + ".xps");
    const fs::path out = scratch / ("alone" + std::to_string(i) + "-out.xps");
    fixture::WriteJob(in, alone);
    auto single = Host({"--explain", in.string(), out.string()});
    ASSERT_EQ(single.exitCode, 0) << single.err;
    const auto aloneZip = fixture::ReadZip(out);
    const std::string page = "Documents/1/Pages/" + std::to_string(i + 1) + ".fpage";
    EXPECT_EQ(PageTicket(zip, page), PageTicket(aloneZip, "Documents/1/Pages/1.fpage")) << "page " << i + 1;
    // The settings and the decision, as --explain states them.
    const std::string line = "page 1: ";
    const auto at = single.err.find(line);
    ASSERT_NE(at, std::string::npos) << single.err;
    const std::string settings = single.err.substr(at + line.size(), single.err.find('\n', at) - at - line.size());
    EXPECT_NE(result.err.find("page " + std::to_string(i + 1) + ": " + settings), std::string::npos)
        << "page " << i + 1 << ": " << settings << "\n" << result.err;
  }
}
