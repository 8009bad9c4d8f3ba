// The files of a job: none it reads may be one it writes, and an input that can only be read
// once (standard input, a FIFO, a process substitution) is read as a job all the same.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "host_harness.h"

using namespace harness;

namespace {

// Reads without newline translation, so two results are equal only if the files are equal byte for
// byte. A file that cannot be opened gives an empty string.
std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// The command run by bash with the temporary directory in the scratch directory's tmp/.
tool::Result Shell(const Scratch& scratch, const std::string& command) {
  // Bash is named outright because process substitution is not part of plain sh. The steps are
  // joined with &&, so the command does not run in the wrong directory if cd fails. TMPDIR points
  // to a directory of its own, so a test can demand that it is empty afterwards.
  fs::create_directories(scratch / "tmp");
  return tool::Run({"/bin/bash", "-c",
                    "cd '" + scratch.Dir().string() + "' && export TMPDIR='" + (scratch / "tmp").string() + "' && " + command});
}

size_t Pages(const fs::path& job) {
  size_t pages = 0;
  // Each comparison adds 1 or 0, so this counts the entries whose name ends in .fpage.
  for (const auto& entry : fixture::ReadZip(job)) pages += entry.first.ends_with(".fpage");
  return pages;
}

}  // namespace

// Each of these ran before: the trace emptied the input, or wrote its lines over the ticket.
TEST(JobFiles, AFileTheJobWritesThatItAlsoReadsIsAUsageErrorAndBothStayAsTheyWere) {
  Scratch scratch;
  fixture::WriteJob(scratch / "in.xps", {});
  // The unnamed stream is destroyed at the end of the statement, which writes the ticket out
  // before Bytes and the host read it.
  std::ofstream(scratch / "t.xml") << fixture::Ticket({{"psk:PageInputBin", "ns0000:Tray5"}});
  const std::string in = (scratch / "in.xps").string(), ticket = (scratch / "t.xml").string();
  const std::string jobBytes = Bytes(in), ticketBytes = Bytes(ticket);
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The four cases pair input with trace, ticket with trace, ticket with output, and input with
  // output. The --trace value carries its file after the colon, so the host has to compare that
  // part and not the whole argument. The message must name both roles, which shows that the
  // intended pair was caught.
  for (const Case& c : std::vector<Case>{
           {{"--trace", "0x1:" + in, in, (scratch / "out.xps").string()}, "INPUT and the --trace FILE are the same file"},
           {{"--trace", "0xd:" + ticket, "--ticket", ticket, in, (scratch / "out.xps").string()},
            "the --ticket FILE and the --trace FILE are the same file"},
           {{"--ticket", ticket, in, ticket}, "the --ticket FILE and OUTPUT are the same file"},
           {{in, in}, "INPUT and OUTPUT are the same file"}}) {
    auto result = Host(c.args);
    // Exit code 2 is the usage error, told apart from 1 for a job that failed. The byte
    // comparisons then show that the refusal came before any file was opened for writing.
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(Bytes(in), jobBytes) << "the input was changed";
    EXPECT_EQ(Bytes(ticket), ticketBytes) << "the ticket was changed";
    EXPECT_FALSE(fs::exists(scratch / "out.xps"));
  }
}

TEST(JobInput, StandardInputAFifoAndAProcessSubstitutionAreEachReadAsTheJob) {
  Scratch scratch;
  fixture::WriteJob(scratch / "in.xps", {});
  const std::string host = kHost.string() + " -q --input-bin Tray5 ";
  // Bash returns the status of a pipeline's last command, here the host. In the FIFO case cat runs
  // in the background, because opening a FIFO for writing waits for a reader. The host's status is
  // saved before rm, whose own success would otherwise hide a failure.
  for (const auto& [command, output] :
       {std::pair{"cat in.xps | " + host + "- stdin.xps", "stdin.xps"},
        std::pair{host + "<(cat in.xps) substituted.xps", "substituted.xps"},
        std::pair{"mkfifo job.fifo && { cat in.xps > job.fifo & } && " + host + "job.fifo fifo.xps; status=$?; rm -f job.fifo; "
                  "exit $status",
                  "fifo.xps"}}) {
    SCOPED_TRACE(command);
    auto result = Shell(scratch, command);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // A job written from the default spec has two pages, so a count of 2 shows that the piped
    // input was read to its end.
    EXPECT_EQ(Pages(scratch / output), 2u);
    EXPECT_TRUE(fs::is_empty(scratch / "tmp")) << "the spooled input was left in the temporary directory";
  }
}

TEST(JobInput, AnInputFromAPipeIsNamedAsTheUserGaveIt) {
  Scratch scratch;
  auto result = Shell(scratch, "echo 'not a package' | " + kHost.string() + " - out.xps");
  EXPECT_EQ(result.exitCode, 1) << result.err;
  ExpectOneFailureLine(result);
  EXPECT_NE(result.err.find(": standard input: not a zip archive"), std::string::npos) << result.err;
  // A piped input may be opened through a descriptor path, and that path must not show up in the
  // message in place of "standard input".
  EXPECT_EQ(result.err.find("/proc/self/fd"), std::string::npos) << result.err;
}

TEST(JobInput, ADirectoryAsInputSaysItIsADirectory) {
  Scratch scratch;
  fs::create_directories(scratch / "folder");
  auto result = Host({(scratch / "folder").string(), (scratch / "out.xps").string()});
  // A directory as INPUT fails the job with 1. A directory as OUTPUT is a usage error with 2, as
  // the output tests expect.
  EXPECT_EQ(result.exitCode, 1) << result.err;
  ExpectOneFailureLine(result);
  EXPECT_NE(result.err.find("is a directory, not an XPS package"), std::string::npos) << result.err;
}
