// xpsfeeddirection: the CUPS filter that runs an XPS print job through the feed-direction
// filter, as xpsfilterpipe does, with the user's ticket made from the job's IPP attributes and
// the queue's PPD.
//   xpsfeeddirection job user title copies options [file]
// The job comes from the file or standard input, the turned job goes to standard output, and
// what the filter has to say goes to standard error in CUPS's ERROR:, INFO:, DEBUG: and PAGE:
// lines. Exit status 0 when the job was written, 1 otherwise.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "cli/console.h"
#include "cli/input_source.h"
#include "cli/job_process.h"
#include "cli/tracing.h"
#include "cups/cancel_watch.h"
#include "cups/cups_options.h"
#include "cups/filter_messages.h"
#include "cups/queue_ppd.h"
#include "cups/queue_settings.h"
#include "cups/setting_error.h"
#include "pipeline/feed_direction_pipeline.h"
#include "pipeline/job.h"
#include "pipeline/job_error.h"
#include "pipeline/spool_budget.h"
#include "pipeline/text.h"
#include "pipeline/user_ticket.h"

namespace {

using namespace cupsfilter;

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

/// The copies argument: a positive number.
int CopiesOf(const char* text) {
  char* end = nullptr;
  long copies = std::strtol(text, &end, 10);
  if (!*text || *end || copies < 1 || copies > 99999)
    throw SettingError(std::string("copies \"") + text + "\" is not a number of copies");
  return static_cast<int>(copies);
}

int Run(int argc, char** argv, CancelWatch& cancel) {
  int copies = CopiesOf(argv[4]);
  CupsOptions options(argv[5]);
  std::unique_ptr<QueuePpd> ppd;
  if (const char* path = std::getenv("PPD"); path && *path) ppd = std::make_unique<QueuePpd>(path, options);
  QueueSettings settings = SettingsOf(options, ppd.get());
  for (const auto& origin : settings.origins) Say(CupsLine("DEBUG", origin));
  if (copies > 1)
    Say(CupsLine("DEBUG", std::to_string(copies) + " copies asked for: the job is written once, copies are the printer's to make"));

  pipeline::JobOptions job;
  // Standard input that is a file is read in place; a pipe is kept in a file without a name,
  // since a package needs random access.
  // A file argument that is a FIFO or a device is read as standard input is; a folder is refused.
  const cli::InputSource input(argc == 7 ? argv[6] : "-", pipeline::kDefaultSpoolLimit, &cancel.Flag());
  job.input = input.Path();
  job.spooledBefore = input.Spooled();
  // The finished package goes to standard output only once the job has succeeded; until then
  // it and every spool file of the job are files without names in TMPDIR.
  job.output = "-";
  job.configText = pipeline::FeedDirectionPipelineConfig();
  // Installed as lib/cups/filter/xpsfeeddirection beside the module and the platform in lib/.
  job.modulesDir = pipeline::ExecutableDirectory() / ".." / "..";
  job.userTicket = pipeline::BuildUserTicket(std::nullopt, "", settings.ticket, settings.driverPrefix);
  for (const auto& [key, value] : settings.driverProperties)
    job.driverProperties[pipeline::Utf8ToWide(key)] = pipeline::Utf8ToWide(value);
  if (const char* printer = std::getenv("PRINTER"); printer && *printer) job.printerName = pipeline::Utf8ToWide(printer);
  job.userName = argv[2];
  job.cancel = &cancel.Flag();

  pipeline::JobResult result;
  try {
    // The decision on every page, as xpsfilterpipe --explain prints it, in DEBUG: lines.
    cli::Console console(stderr, [](const std::string& line) { return WithPrefix("DEBUG", line); });
    cli::TraceSession decisions(0, nullptr, true, &console, settings.sources);
    result = pipeline::RunJob(job);
  } catch (const pipeline::JobError& error) {
    throw input.InUsersTerms(error);
  }
  // Cancelled once the package was written: the job's end is the scheduler's to report.
  if (cancel.Cancelled()) return 1;
  std::fputs(SuccessLines(result.counts).c_str(), stderr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argc > 0 ? argv[0] : "xpsfeeddirection");
    return 1;
  }
  const cli::ClosedStandardDescriptors standard = cli::PrepareJobProcess();
  if (standard.Output()) {
    Say(CupsLine("ERROR", "standard output, where the job is written, is closed"));
    return 1;
  }
  // A closed output is an error the job reports, not a signal that ends the filter unseen.
  signal(SIGPIPE, SIG_IGN);
  CancelWatch cancel;
  try {
    return Run(argc, argv, cancel);
  } catch (const SettingError& error) {
    Say(CupsLine("ERROR", error.what()));
  } catch (const pipeline::JobError& error) {
    // A cancelled job has said so already and writes nothing more.
    if (!cancel.Cancelled()) Say(ErrorLine(error));
  } catch (const std::bad_alloc&) {
    Say(ErrorLine(pipeline::JobError("running the job", E_OUTOFMEMORY, "out of memory")));
  } catch (const std::exception& error) {
    Say(ErrorLine(pipeline::JobError("running the job", E_FAIL, error.what())));
  }
  return 1;
}
