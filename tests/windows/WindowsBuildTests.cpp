// The Windows build under Wine, checked against the Linux build: the DLL's exports, imports and
// class factory, and jobs run through both whose outputs must agree part for part (pages and
// every other part byte for byte, print tickets as XML). These need build-windows/ (made by
// scripts/build-windows.sh) and Wine; ./test.sh runs them in its windows stage.
#include <gtest/gtest.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host_harness.h"

using namespace harness;

namespace {

const fs::path kWindowsJob = FDF_SOURCE_DIR "/scripts/windows-job.sh";

// FDF_WINDOWS_ARCH=x86 checks the 32-bit build, else the 64-bit one is checked.
bool X86() {
  const char* arch = std::getenv("FDF_WINDOWS_ARCH");
  return arch && std::string(arch) == "x86";
}
fs::path WindowsBuildDir() { return X86() ? FDF_WINDOWS_X86_BUILD_DIR : FDF_WINDOWS_BUILD_DIR; }
fs::path Dll() { return WindowsBuildDir() / "bin" / "FeedDirectionFilter.dll"; }
std::string Objdump() { return Which(X86() ? "i686-w64-mingw32-objdump" : "x86_64-w64-mingw32-objdump"); }

// The Windows job runs on the programs of this build tree, as the Linux one does.
tool::Result RunWindowsJob(const std::vector<std::string>& args) {
  setenv("FDF_BUILD_DIR", FDF_BUILD_DIR, 1);
  setenv("FDF_WINDOWS_BUILD_DIR", WindowsBuildDir().c_str(), 1);
  std::vector<std::string> argv{kWindowsJob.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return tool::Run(argv, std::chrono::minutes(3));
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The inclusive canonical form of an XML text (attributes in order, namespace declarations
// where they take effect), or empty when it is not well-formed XML.
std::string CanonicalXml(const std::string& text) {
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET);
  if (!doc) return {};
  xmlChar* out = nullptr;
  const int size = xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_1_0, nullptr, 0, &out);
  std::string canonical = size >= 0 ? std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(size)) : std::string();
  xmlFree(out);
  xmlFreeDoc(doc);
  return canonical;
}

bool IsPrintTicket(const std::string& text) {
  return text.find("PrintTicket") != std::string::npos &&
         text.find("http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework") != std::string::npos;
}

std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const size_t from = i < 40 ? 0 : i - 40;
  return "first difference at byte " + std::to_string(i) + ": Linux \"" + a.substr(from, 100) + "\", Windows \"" +
         b.substr(from, 100) + "\"";
}

// Every part the same in both packages: byte for byte, print tickets equal as XML.
void ExpectSamePackages(const fs::path& fromLinux, const fs::path& fromWindows) {
  const auto expected = fixture::ReadZip(fromLinux);
  const auto got = fixture::ReadZip(fromWindows);
  std::set<std::string> names, otherNames;
  for (const auto& [name, content] : expected) names.insert(name);
  for (const auto& [name, content] : got) otherNames.insert(name);
  EXPECT_EQ(names, otherNames);
  for (const auto& [name, content] : expected) {
    auto it = got.find(name);
    if (it == got.end() || it->second == content) continue;
    if (IsPrintTicket(content)) {
      EXPECT_EQ(CanonicalXml(content), CanonicalXml(it->second)) << name << " differs as XML";
      EXPECT_FALSE(CanonicalXml(content).empty()) << name << " is no XML";
    } else {
      ADD_FAILURE() << name << " differs, " << FirstDifference(content, it->second);
    }
  }
}

struct JobCase {
  const char* name;
  fixture::JobSpec spec;
  std::vector<std::string> options;
  std::string linuxSummary;  // what the Linux run must say, so that the case is what it claims
};

fixture::JobSpec Pages(int pages) {
  fixture::JobSpec spec;
  spec.pagesPerDocument = pages;
  return spec;
}

fixture::JobSpec TicketsAtEveryScope() {
  fixture::JobSpec spec = Pages(3);
  spec.jobTicket = fixture::Ticket({{"psk:JobFeedDirection", "psk:ShortEdgeFirst"}});
  spec.documentTicket = fixture::Ticket({{"psk:PageInputBin", "ns0000:Tray5"}});
  spec.pageTickets[2] = fixture::Ticket({{"psk:PageOrientation", "psk:Landscape"}, {"psk:PageInputBin", "ns0000:Tray5"}});
  spec.pageTickets[3] = fixture::Ticket({{"psk:PageOrientation", "psk:Landscape"}});
  return spec;
}

fixture::JobSpec OpenXps() {
  fixture::JobSpec spec;
  spec.openXps = true;
  return spec;
}

constexpr const char* kXps = "http://schemas.microsoft.com/xps/2005/06";

std::string PageMarkup(const std::string& attributes, const std::string& content, const std::string& element = "FixedPage",
                       const std::string& declaration = std::string(" xmlns=\"") + kXps + "\"") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<" + element + declaration + " " + attributes + ">" + content +
         "</" + element + ">";
}

// Pages whose rewrite exercises each thing the page writer does: numbers and boxes, escaping
// and text beyond ASCII, resources, namespaces, a prefixed page, long values.
fixture::JobSpec RewriteFixtures() {
  fixture::JobSpec spec;
  const std::string longData = [] {
    std::string data = "M 0,0";
    for (int i = 0; data.size() < 100000; ++i) data += " L " + std::to_string(i % 800) + "," + std::to_string((i * 7) % 1000);
    return data;
  }();
  const std::vector<std::string> pages = {
      PageMarkup("Width=\"816.5\" Height=\"1056.25\" BleedBox=\"-10,-10,836.5,1076.25\" ContentBox=\"10.5,10,795,1036\"",
                 "<Path Data=\"M 0,0 L 816,0 816,1056 Z\" Fill=\"#FF000000\"/>"),
      PageMarkup("Width=\"600\" Height=\"800\" xml:lang=\"fr-FR\"",
                 "<Glyphs OriginX=\"10\" OriginY=\"20\" FontRenderingEmSize=\"12\" FontUri=\"/Resources/f.odttf\" "
                 "UnicodeString=\"A&amp;B &lt;c&gt; &quot;q&quot; &apos;s&apos; \xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80 and a long "
                 "run of plain ASCII text well beyond sixteen characters\" Fill=\"#FF000000\"/>"
                 "<Path Data=\"M 1,1 L 2,2\" Fill=\"#FF00FF00\" Name=\"tab&#9;lf&#10;cr&#13;&amp;&lt;&gt;&quot;\" "
                 "FixedPage.NavigateUri=\"http://example.com/?a=1&amp;b=\xc3\xbc\"/>"),
      PageMarkup("Width=\"500\" Height=\"700\"",
                 "<FixedPage.Resources><ResourceDictionary xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\">"
                 "<SolidColorBrush x:Key=\"B\" Color=\"#FF123456\"/></ResourceDictionary></FixedPage.Resources>"
                 "<Canvas RenderTransform=\"1,0,0,1,5,5\" Clip=\"M 0,0 L 10,0 10,10 Z\" xmlns:v=\"urn:vendor\" v:Note=\"n\">"
                 "<Canvas><Path Data=\"M 0,0 L 5,5\" Fill=\"{StaticResource B}\"/></Canvas></Canvas>"),
      PageMarkup("Width=\"400\" Height=\"300\"", "<x:Path Data=\"M 0,0 L 400,300\" Fill=\"#FF0000FF\"/>", "x:FixedPage",
                 std::string(" xmlns:x=\"") + kXps + "\""),
      PageMarkup("Width=\"1000\" Height=\"500\" BleedBox=\"5,5,990,490\" ContentBox=\"a,b\"",
                 "\n  <!-- a comment -->\n  <Path Data=\"" + longData + "\" Stroke=\"#FF000000\"/>\n"),
      // White space in a UnicodeString, and page attribute names whose order differs between
      // code points and UTF-16 units (U+1F600 is a surrogate pair, which sorts before U+F900).
      // Left out, since Wine's SAX reader differs there from MSXML and the Linux build: namespace
      // names that hold an ampersand (Wine hands them on as "&#38;") or are no URI (Wine
      // refuses urn:\xc3\xa9).
      PageMarkup("Width=\"600\" Height=\"800\" xmlns:v=\"urn:vendor\" v:\xef\xa4\x80=\"1\" v:\xf0\x9f\x98\x80=\"2\"",
                 "<Glyphs OriginX=\"10\" OriginY=\"20\" FontRenderingEmSize=\"12\" FontUri=\"/Resources/f.odttf\" "
                 "UnicodeString=\"a&#9;b&#xA;c&#xD;d\" Fill=\"#FF000000\" v:Tag=\"t\"/>"),
  };
  spec.pagesPerDocument = static_cast<int>(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) spec.pageMarkup[static_cast<int>(i) + 1] = pages[i];
  return spec;
}

// Pages whose boxes turn with them: on the page's edges, beyond it, with unequal margins, on
// portrait and landscape pages. GDI+ turns in single precision, the Linux stand-in must too.
fixture::JobSpec TurnedBoxFixtures() {
  fixture::JobSpec spec;
  const std::string content = "<Path Data=\"M 0,0 L 800,0 800,800 Z\" Fill=\"#FF000000\"/>";
  const std::vector<std::string> pages = {
      PageMarkup("Width=\"816\" Height=\"1056\" BleedBox=\"-20,-30,866,1096\" ContentBox=\"141,160,535,396\"", content),
      PageMarkup("Width=\"816\" Height=\"1056\" BleedBox=\"0,0,816,1056\" ContentBox=\"0,100,816,800\"", content),
      PageMarkup("Width=\"816\" Height=\"1056\" ContentBox=\"10.5,20.25,700,1000\"", content),
      PageMarkup("Width=\"1056\" Height=\"816\" BleedBox=\"-12,-8,1090,834\" ContentBox=\"656,0,400,816\"", content),
  };
  spec.pagesPerDocument = static_cast<int>(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) spec.pageMarkup[static_cast<int>(i) + 1] = pages[i];
  return spec;
}

// A letter page (816 by 1056) with the given box attributes, turned as a page from Tray5 is.
fixture::JobSpec PageWithBoxes(const std::string& boxes) {
  fixture::JobSpec spec = Pages(1);
  spec.pageMarkup[1] = PageMarkup("Width=\"816\" Height=\"1056\" " + boxes, "<Path Data=\"M 0,0 L 816,1056\" Stroke=\"#FF000000\"/>");
  return spec;
}

const JobCase kJobs[] = {
    {"Rule1LongEdgeFirstPortraitTray5Turns", Pages(2), {"--input-bin", "Tray5"}, "2 rewritten"},
    {"Rule1LandscapeDoesNotTurn", Pages(2), {"--input-bin", "Tray5", "--orientation", "Landscape"}, "0 rewritten"},
    {"Rule2ShortEdgeFirstLandscapeTray5Turns", Pages(2),
     {"--feed-direction", "ShortEdgeFirst", "--orientation", "Landscape", "--input-bin", "Tray5"}, "2 rewritten"},
    {"Rule2PortraitDoesNotTurn", Pages(2), {"--feed-direction", "ShortEdgeFirst", "--input-bin", "Tray5"}, "0 rewritten"},
    {"Rule3PlatformAndOutputPaperTurn", Pages(2),
     {"--driver-property", "VP_Platform=DelvanA", "--output-paper-size", "ISOA4"}, "2 rewritten"},
    {"Rule3SameAsPaperSizeTakesTheMediaSize", Pages(2),
     {"--driver-property", "VP_Platform=DelvanB", "--output-paper-size", "SameAsPaperSize", "--media-size",
      "NorthAmericaLetter"},
     "2 rewritten"},
    {"Rule3OtherPlatformDoesNotTurn", Pages(2),
     {"--driver-property", "VP_Platform=DelvanC", "--output-paper-size", "ISOA4"}, "0 rewritten"},
    {"Rule3OtherPaperDoesNotTurn", Pages(2),
     {"--driver-property", "VP_Platform=DelvanA", "--output-paper-size", "ISOA3"}, "0 rewritten"},
    {"Rule3DoesNotApplyFromTray5", Pages(1),
     {"--driver-property", "VP_Platform=DelvanA", "--output-paper-size", "ISOA4", "--input-bin", "Tray5",
      "--orientation", "Landscape"},
     "0 rewritten"},
    {"TicketsOfTheJobTheDocumentAndThePage", TicketsAtEveryScope(), {"--input-bin", "Manual"}, "1 rewritten"},
    {"DriverPrefixAndPrinterName", Pages(1),
     {"--driver-property", "VP_OEMNsPrefix=abc", "--printer", "Printer \xc3\xa9 2", "--input-bin", "Tray5"},
     "1 rewritten"},
    {"OpenXpsJob", OpenXps(), {"--input-bin", "Tray5"}, "2 rewritten"},
    {"PageRewriteFixtures", RewriteFixtures(), {"--input-bin", "Tray5"}, "6 rewritten"},
    {"TurnedBoxFixtures", TurnedBoxFixtures(), {"--input-bin", "Tray5"}, "4 rewritten"},
    {"ContentBoxAsWideAsThePage", PageWithBoxes("ContentBox=\"0,0,816,1056\""), {"--input-bin", "Tray5"}, "1 rewritten"},
    {"ContentBoxWithUnequalMargins", PageWithBoxes("ContentBox=\"12,24,768,1000\" BleedBox=\"-6,-3,828,1065\""),
     {"--input-bin", "Tray5"}, "1 rewritten"},
};

void PrintTo(const JobCase& job, std::ostream* out) { *out << job.name; }

class WindowsJob : public ::testing::TestWithParam<JobCase> {};

TEST_P(WindowsJob, OutputEqualsTheLinuxBuildsPartForPart) {
  const JobCase& job = GetParam();
  Scratch scratch;
  fixture::WriteJob(scratch / "in.xps", job.spec);
  std::vector<std::string> linuxArgs = job.options, windowsArgs = job.options;
  linuxArgs.insert(linuxArgs.end(), {(scratch / "in.xps").string(), (scratch / "linux.xps").string()});
  windowsArgs.insert(windowsArgs.end(), {(scratch / "in.xps").string(), (scratch / "windows.xps").string()});

  const tool::Result onLinux = Host(linuxArgs);
  ASSERT_EQ(onLinux.exitCode, 0) << onLinux.err;
  ASSERT_NE(onLinux.err.find(job.linuxSummary), std::string::npos) << onLinux.err;
  const tool::Result onWindows = RunWindowsJob(windowsArgs);
  ASSERT_EQ(onWindows.exitCode, 0) << onWindows.err;
  EXPECT_NE(onWindows.err.find(job.linuxSummary), std::string::npos) << onWindows.err;
  ExpectSamePackages(scratch / "linux.xps", scratch / "windows.xps");
}

INSTANTIATE_TEST_SUITE_P(Jobs, WindowsJob, ::testing::ValuesIn(kJobs),
                         [](const ::testing::TestParamInfo<JobCase>& info) { return std::string(info.param.name); });

struct FailingCase {
  const char* name;
  std::string page;           // the markup of the job's one page
  std::string pageTicket;     // its ticket, when it has one
  bool sameCode;              // whether both builds must fail with the same HRESULT
  const char* linuxCode;      // the code the Linux build must name, when it is given
};

const std::string kPageStart = std::string("<?xml version=\"1.0\"?><FixedPage xmlns=\"") + kXps + "\" Width=\"600\" Height=\"800\"";

// Wine's SAX reader answers every page that is not well-formed with E_FAIL, where MSXML 6 and
// the Linux platform have a code for each kind: both must fail, and the codes are named.
const FailingCase kFailing[] = {
    {"PageWithoutHeight", PageMarkup("Width=\"600\"", "<Path Data=\"M 0,0 L 1,1\"/>"), "", true, nullptr},
    {"PageWithATagMismatch", kPageStart + "><Path></FixedPage>", "", false, "0xC00CE56D"},
    {"PageThatEndsEarly", kPageStart + "><Canvas><Path Data=\"M 0,0\"/>", "", false, "0xC00CE559"},
    {"PageWithAnInvalidCharacter", kPageStart + "><Canvas>\x01</Canvas></FixedPage>", "", false, "0xC00CE508"},
    {"PageWithADuplicateAttribute", kPageStart + " Width=\"601\"></FixedPage>", "", false, "0xC00CE554"},
    {"PageWithAnUndeclaredPrefix", kPageStart + "><v:Path/></FixedPage>", "", false, "0xC00CE01D"},
    {"PageTicketThatIsNotWellFormed", PageMarkup("Width=\"600\" Height=\"800\"", ""), "<psf:PrintTicket", true, nullptr},
};

void PrintTo(const FailingCase& job, std::ostream* out) { *out << job.name; }

class FailingWindowsJob : public ::testing::TestWithParam<FailingCase> {};

// The code a failure line of xpsfilterpipe names ("... failed: 0x80004005 ...").
std::string FailureCode(const std::string& err) {
  const size_t at = err.find("failed: 0x");
  return at == std::string::npos ? std::string() : err.substr(at + 8, 10);
}

// What the failure line says after its code and the code's text ("... failed: 0x80004005
// Unspecified error: the filter stopped the job ..."), to the end of the line.
std::string FailureMessage(const std::string& err) {
  const size_t at = err.find("failed: 0x");
  if (at == std::string::npos) return {};
  const size_t from = err.find(": ", at + 8);
  if (from == std::string::npos) return {};
  const size_t end = err.find('\n', from);
  return err.substr(from + 2, end == std::string::npos ? std::string::npos : end - from - 2);
}

TEST_P(FailingWindowsJob, FailsAsTheLinuxBuildDoesAndLeavesNoOutput) {
  const FailingCase& job = GetParam();
  Scratch scratch;
  fixture::JobSpec spec = Pages(1);
  spec.pageMarkup[1] = job.page;
  if (!job.pageTicket.empty()) spec.pageTickets[1] = job.pageTicket;
  fixture::WriteJob(scratch / "in.xps", spec);

  const tool::Result onLinux =
      Host({"--input-bin", "Tray5", (scratch / "in.xps").string(), (scratch / "linux.xps").string()});
  const tool::Result onWindows =
      RunWindowsJob({"--input-bin", "Tray5", (scratch / "in.xps").string(), (scratch / "windows.xps").string()});
  ASSERT_EQ(onLinux.exitCode, 1) << onLinux.err;
  EXPECT_EQ(onWindows.exitCode, 1) << onWindows.err;
  EXPECT_FALSE(fs::exists(scratch / "linux.xps"));
  EXPECT_FALSE(fs::exists(scratch / "windows.xps"));
  ASSERT_FALSE(FailureCode(onLinux.err).empty()) << onLinux.err;
  if (job.linuxCode) {
    EXPECT_EQ(FailureCode(onLinux.err), job.linuxCode) << onLinux.err;
  }
  // The same message; the Windows run names no part, since the bridge hands the DLL the whole job.
  const std::string linuxMessage = FailureMessage(onLinux.err), windowsMessage = FailureMessage(onWindows.err);
  EXPECT_FALSE(windowsMessage.empty()) << onWindows.err;
  EXPECT_EQ(linuxMessage.rfind(windowsMessage, 0), 0u) << "Linux: " << onLinux.err << "Windows: " << onWindows.err;
  if (job.sameCode) {
    EXPECT_EQ(FailureCode(onWindows.err), FailureCode(onLinux.err)) << onWindows.err;
  } else if (FailureCode(onWindows.err) != FailureCode(onLinux.err)) {
    RecordProperty("codes", "Linux " + FailureCode(onLinux.err) + ", Windows " + FailureCode(onWindows.err));
    std::cout << job.name << ": Linux " << FailureCode(onLinux.err) << ", Windows " << FailureCode(onWindows.err) << "\n";
  }
  EXPECT_EQ(scratch.FilesExcept({"in.xps"}), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Jobs, FailingWindowsJob, ::testing::ValuesIn(kFailing),
                         [](const ::testing::TestParamInfo<FailingCase>& info) { return std::string(info.param.name); });

// Runs a job of many large pages through the Windows build and sends the host SIGINT once
// waitForIt(pid) returns; the job must end cancelled, leaving nothing.
tool::Result CancelledJob(int pagesPerDocument, const std::function<void(pid_t)>& waitForIt) {
  Scratch scratch;
  fixture::JobSpec spec;
  spec.documents = 2;
  spec.pagesPerDocument = pagesPerDocument;
  spec.extraPathsPerPage = 3000;
  fixture::WriteJob(scratch / "in.xps", spec);
  setenv("FDF_BUILD_DIR", FDF_BUILD_DIR, 1);
  setenv("FDF_WINDOWS_BUILD_DIR", WindowsBuildDir().c_str(), 1);
  // windows-job.sh becomes xpsfilterpipe itself, so the signal reaches the host.
  const tool::Result result = tool::Run(
      {kWindowsJob.string(), "--input-bin", "Tray5", (scratch / "in.xps").string(), (scratch / "out.xps").string()},
      std::chrono::minutes(2), [&](pid_t pid) {
        waitForIt(pid);
        kill(pid, SIGINT);
      });
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.err.find("cancelled by SIGINT"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(scratch / "out.xps"));
  EXPECT_EQ(scratch.FilesExcept({"in.xps"}), std::vector<std::string>{});
  return result;
}

TEST(WindowsJobSignal, SigintMidJobEndsTheRunnerAndLeavesNoOutput) {
  CancelledJob(50, [](pid_t) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
}

// Whether a process has a child of its own (the bridge's runner, for xpsfilterpipe).
bool HasChild(pid_t pid) {
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream children(task.path() / "children");
    std::string first;
    if (children >> first) return true;
  }
  return false;
}

// A cancel that reaches the DLL while it runs ends the job through its ShutdownOperation, as the
// pipeline manager would, and the job still ends cancelled with nothing left.
TEST(WindowsJobSignal, SigintWhileTheDllRunsEndsTheJobThroughShutdownOperation) {
  bool runnerSeen = false;
  const tool::Result result = CancelledJob(100, [&](pid_t pid) {
    for (int i = 0; i < 6000 && !(runnerSeen = HasChild(pid)); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Time for Wine to start the runner and the DLL to be at work on the pages.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  });
  ASSERT_TRUE(runnerSeen) << result.err;
  EXPECT_NE(result.err.find("the job was cancelled through ShutdownOperation: 00000000"), std::string::npos) << result.err;
}

// The reference documents beside the project, one folder a test: whatever the Linux build makes
// of each, the Windows build must make too.
const fs::path kCorpus = fs::path(FDF_SOURCE_DIR) / ".." / "shared" / "corpus";
constexpr const char kDtdProhibited[] = "0xC00CE5F1";  // as xpsfilterpipe names it
// Wine's answer to any page that is not well-formed.
constexpr const char kWineMarkupFailure[] = "0x80004005";

// Codes of XML that does not parse ("0xC00CE...").
bool IsMarkupFailureCode(const std::string& code) { return code.rfind("0xC00CE", 0) == 0; }

class WindowsCorpus : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowsCorpus, EveryDocumentComesOutAsFromTheLinuxBuild) {
  const fs::path folder = kCorpus / GetParam();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) GTEST_SKIP() << "no corpus at " << folder;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const auto ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".xps" || ext == ".oxps")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    Scratch scratch;
    const std::string linuxOut = (scratch / ("linux" + file.extension().string())).string();
    const std::string windowsOut = (scratch / ("windows" + file.extension().string())).string();
    const tool::Result onLinux = Host({"-q", "--input-bin", "Tray5", file.string(), linuxOut});
    const tool::Result onWindows = RunWindowsJob({"-q", "--input-bin", "Tray5", file.string(), windowsOut});
    // MSXML 6's SAX reader prohibits DTDs by default, as the Linux platform does; Wine's reads
    // them. Such a page is the one thing the two may tell apart.
    if (onLinux.exitCode == 1 && FailureCode(onLinux.err) == kDtdProhibited) {
      continue;
    }
    ASSERT_EQ(onWindows.exitCode, onLinux.exitCode) << "Linux: " << onLinux.err << "Windows: " << onWindows.err;
    if (onLinux.exitCode == 0) {
      ExpectSamePackages(linuxOut, windowsOut);
    } else if (!(IsMarkupFailureCode(FailureCode(onLinux.err)) && FailureCode(onWindows.err) == kWineMarkupFailure)) {
      EXPECT_EQ(FailureCode(onWindows.err), FailureCode(onLinux.err)) << onWindows.err;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, WindowsCorpus, ::testing::Values("QualityLogicMinBar", "oxps", "ConformanceViolations"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(WindowsDll, ExportsExactlyTheTwoEntryPointsAndImportsOnlySystemDlls) {
  const std::string objdump = Objdump();
  ASSERT_FALSE(objdump.empty()) << "MinGW-w64's objdump is not installed";
  const tool::Result dump = tool::Run({objdump, "-p", Dll().string()});
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  std::set<std::string> imports, exports;
  std::istringstream lines(dump.out);
  bool inNames = false;
  for (std::string line; std::getline(lines, line);) {
    if (const size_t at = line.find("DLL Name: "); at != std::string::npos) imports.insert(Lower(line.substr(at + 10)));
    if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) {
      inNames = true;
      continue;
    }
    if (inNames) {
      const size_t close = line.find("] ");
      if (line.empty() || close == std::string::npos) {
        inNames = false;
      } else {
        exports.insert(line.substr(close + 2));
      }
    }
  }
  EXPECT_EQ(exports, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject"}));
  const std::set<std::string> system = {"kernel32.dll", "advapi32.dll", "ole32.dll",  "oleaut32.dll",
                                        "gdiplus.dll",  "prntvpt.dll",  "msvcrt.dll", "ucrtbase.dll"};
  for (const std::string& dll : imports) EXPECT_TRUE(system.count(dll) || dll.starts_with("api-ms-win-crt-")) << dll;
  for (const char* needed : {"ole32.dll", "oleaut32.dll", "gdiplus.dll", "prntvpt.dll"}) EXPECT_TRUE(imports.count(needed)) << needed;
}

// The DLL a driver package ships has no debug information; it lies beside it, named by a debug link.
TEST(WindowsDll, ShipsStrippedWithItsDebugInformationBeside) {
  const std::string objdump = Objdump();
  ASSERT_FALSE(objdump.empty()) << "MinGW-w64's objdump is not installed";
  const tool::Result shipped = tool::Run({objdump, "-h", Dll().string()});
  ASSERT_EQ(shipped.exitCode, 0) << shipped.err;
  EXPECT_EQ(shipped.out.find(".debug_"), std::string::npos) << shipped.out;
  EXPECT_NE(shipped.out.find(".gnu_debuglink"), std::string::npos) << shipped.out;
  const fs::path debug = Dll().string() + ".debug";
  ASSERT_TRUE(fs::exists(debug)) << debug;
  const tool::Result beside = tool::Run({objdump, "-h", debug.string()});
  ASSERT_EQ(beside.exitCode, 0) << beside.err;
  EXPECT_NE(beside.out.find(".debug_info"), std::string::npos) << beside.out;
}

TEST(WindowsDll, VersionResourceStatesTheProjectsVersion) {
  const tool::Result check = RunWindowsJob({"--check"});
  // Lines of a Windows program end in CR LF.
  EXPECT_NE(check.out.find("ok the version resource states FileVersion: " FDF_VERSION "\r\n"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("ok the version resource states ProductVersion: " FDF_VERSION "\r\n"), std::string::npos) << check.out;
}

TEST(WindowsDll, ClassFactoryAndEntryPointsAnswerUnderWine) {
  const tool::Result check = RunWindowsJob({"--check"});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_EQ(check.out.find("FAIL"), std::string::npos) << check.out;
  size_t passed = 0;
  for (size_t at = check.out.find("ok "); at != std::string::npos; at = check.out.find("\nok ", at + 1)) ++passed;
  EXPECT_GE(passed, 15u) << check.out;
}

}  // namespace
