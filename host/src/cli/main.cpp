// xpsfilterpipe: runs an XPS print job through a filter pipeline.
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <tuple>

#include "cli/console.h"
#include "cli/input_source.h"
#include "cli/job_process.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/same_file.h"
#include "cli/signals.h"
#include "cli/tracing.h"
#include "filterpipeline/filterpipeline.h"
#include "package/output_target.h"
#include "pipeline/feed_direction_pipeline.h"
#include "pipeline/filter_module.h"
#include "pipeline/job.h"
#include "pipeline/job_error.h"
#include "pipeline/pipeline_config.h"
#include "pipeline/text.h"
#include "pipeline/user_ticket.h"
#include "pipeline/whole_file.h"

namespace {

constexpr const char* kVersion = "xpsfilterpipe 1.0.0";
constexpr int kExitTraceNotWritten = 3;

/// A usage error in OUTPUT itself (empty, a directory, a name ending in "/"), found before any
/// work; empty when it can be written.
std::string OutputUsageError(const std::string& output) { return xps::output_refusal(output).value_or(""); }

std::string UserName() {
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name && *entry->pw_name) return entry->pw_name;
  if (const char* user = std::getenv("USER"); user && *user) return user;
  return "user";
}

int UsageError(const std::string& message) {
  std::cerr << "xpsfilterpipe: " << message << "\nTry 'xpsfilterpipe --help'.\n";
  return 2;
}

/// Every file the job reads and writes, by its role, for the check that none is both.
std::pair<std::vector<cli::JobFile>, std::vector<cli::JobFile>> JobFiles(const cli::Options& options,
                                                                        const pipeline::PipelineConfig& config,
                                                                        const std::filesystem::path& modulesDir) {
  std::vector<cli::JobFile> reads{{"INPUT", options.input}};
  if (options.ticket) reads.push_back({"the --ticket FILE", *options.ticket});
  if (options.pipeline) reads.push_back({"the --pipeline FILE", *options.pipeline});
  for (const auto& filter : config.filters) {
    std::string module = pipeline::ResolveModulePath(filter.dll, modulesDir).string();
    reads.push_back({"the module " + module, module});
  }
  std::vector<cli::JobFile> writes{{"OUTPUT", options.output}};
  if (options.trace && !options.trace->file.empty()) writes.push_back({"the --trace FILE", options.trace->file});
  return {reads, writes};
}

/// The trace file, created or emptied; JobError saying what stands in the way.
std::unique_ptr<std::FILE, int (*)(std::FILE*)> OpenTraceFile(const std::string& path) {
  // Emptied by name, as OUTPUT is replaced: a link in a shared folder is followed by the same rule.
  if (auto why = xps::protected_link_refusal(path))
    throw pipeline::JobError("opening the trace file", HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), "the --trace FILE " + *why);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "w"), std::fclose);
  if (file) return file;
  const int error = errno;
  const char* step = "opening the trace file";
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (error == ENOENT)
    throw pipeline::JobError(step, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND),
                             "cannot write " + path + ": the folder " + (folder.empty() ? "." : folder) + " does not exist");
  if (error == ENOTDIR)
    throw pipeline::JobError(step, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND),
                             "cannot write " + path + ": " + folder + " is not a folder");
  if (error == EISDIR)
    throw pipeline::JobError(step, HRESULT_FROM_WIN32(ERROR_DIRECTORY_NOT_SUPPORTED), "cannot write " + path + ": it is a folder");
  throw pipeline::JobError(step, error == EACCES || error == EPERM || error == EROFS ? HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) : STG_E_WRITEFAULT,
                           "cannot write " + path + ": " + std::strerror(error));
}

/// Where the user's default ticket got each setting: the command line's options, else the
/// --ticket file.
cli::SettingSources SettingSourcesOf(const cli::Options& options, const std::optional<std::string>& ticketFile) {
  cli::SettingSources sources;
  if (ticketFile)
    for (const auto& feature : pipeline::SelectedFeatures(*ticketFile)) sources[feature] = "--ticket " + *options.ticket;
  const pipeline::TicketSettings& s = options.settings;
  for (const auto& [feature, option, value] :
       {std::tuple{"JobFeedDirection", "--feed-direction ", &s.feedDirection}, std::tuple{"PageOrientation", "--orientation ", &s.orientation},
        std::tuple{"PageInputBin", "--input-bin ", &s.inputBin}, std::tuple{"PageMediaSize", "--media-size ", &s.mediaSize},
        std::tuple{"JobOutputPaperSize", "--output-paper-size ", &s.outputPaperSize}})
    if (*value) sources[feature] = option + **value;
  return sources;
}

int Run(const cli::Options& options) {
  pipeline::JobOptions job;
  job.output = options.output;
  if (options.pipeline) {
    job.configText = pipeline::ReadPipelineConfig(*options.pipeline, &cli::CancelSignal());
    job.configName = *options.pipeline;
  } else {
    job.configText = pipeline::FeedDirectionPipelineConfig();
  }
  job.modulesDir = options.modules ? std::filesystem::path(*options.modules) : pipeline::ExecutableDirectory() / ".." / "lib";
  {
    const pipeline::PipelineConfig config = pipeline::ParsePipelineConfig(job.configText, job.configName);
    auto [reads, writes] = JobFiles(options, config, job.modulesDir);
    if (auto conflict = cli::SameFileConflict(reads, writes)) return UsageError(*conflict);
  }
  job.printerName = pipeline::Utf8ToWide(options.printer);
  job.maxInflated = options.maxInflated;
  job.maxSpooled = options.maxSpooled;
  job.userName = UserName();
  for (const auto& [key, value] : options.driverProperties)
    job.driverProperties[pipeline::Utf8ToWide(key)] = pipeline::Utf8ToWide(value);
  auto prefix = options.driverProperties.find("VP_OEMNsPrefix");
  std::string driverPrefix = prefix != options.driverProperties.end() && !prefix->second.empty() ? prefix->second : "ns0000";

  std::optional<std::string> base;
  if (options.ticket)
    base = pipeline::ReadWholeFile(*options.ticket, {xps::kMaxPrintTicketSize, "a print ticket"}, "the user's print ticket",
                                   "reading the user's print ticket", &cli::CancelSignal());
  job.userTicket = pipeline::BuildUserTicket(base, options.ticket.value_or(""), options.settings, driverPrefix);
  if (options.verbose) {
    std::cerr << "xpsfilterpipe: pipeline " << (options.pipeline ? *options.pipeline : job.configName) << ", modules in "
              << job.modulesDir.string() << "\n";
    std::cerr << "xpsfilterpipe: the user's print ticket:\n" << job.userTicket << "\n";
  }

  std::FILE* traceOut = nullptr;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> traceFile(nullptr, std::fclose);
  if (options.trace) {
    if (options.trace->file.empty()) {
      traceOut = stderr;
    } else {
      traceFile = OpenTraceFile(options.trace->file);
      traceOut = traceFile.get();
    }
  }
  const cli::InputSource input(options.input, options.maxSpooled, &cli::CancelSignal());
  job.input = input.Path();
  job.spooledBefore = input.Spooled();
  cli::Console console(stderr);
  cli::TraceSession trace(options.trace ? options.trace->flags : 0, traceOut, options.explain, &console,
                          options.explain ? SettingSourcesOf(options, base) : cli::SettingSources{});

  bool terminal = !options.quiet && isatty(STDERR_FILENO);
  job.cancel = &cli::CancelSignal();
  job.progress = [&](const pipeline::JobCounts& counts, std::chrono::steady_clock::duration elapsed) {
    if (terminal && elapsed >= std::chrono::seconds(1)) console.Progress(cli::ProgressLine(counts, elapsed));
  };
  auto clearProgress = [&] { console.ClearProgress(); };

  // A trace cut short by a full disk is said, and the exit status tells it from success.
  auto traceWritten = [&] {
    if (!traceFile) return true;
    errno = 0;
    const bool flushed = std::fflush(traceFile.get()) == 0 && !std::ferror(traceFile.get());
    if (flushed) return true;
    int error = errno;
    if (error == 0) {
      // A write that failed earlier left only its flag: one more write asks the system again.
      std::clearerr(traceFile.get());
      if (std::fputc('\n', traceFile.get()) == EOF || std::fflush(traceFile.get()) != 0) error = errno;
    }
    std::cerr << "xpsfilterpipe: warning: the --trace file " << options.trace->file << " was not written whole"
              << (error ? std::string(" (") + std::strerror(error) + ")" : std::string()) << "\n";
    return false;
  };
  try {
    pipeline::JobResult result = pipeline::RunJob(job);
    clearProgress();
    if (!options.quiet) std::cerr << cli::SummaryLine(result.counts, result.elapsed, options.output) << "\n";
    return traceWritten() ? 0 : kExitTraceNotWritten;
  } catch (const pipeline::JobError& error) {
    clearProgress();
    traceWritten();
    throw input.InUsersTerms(error);
  } catch (...) {
    clearProgress();
    throw;
  }
}

/// Why OUTPUT cannot be written as it stands: standard output (or another standard descriptor)
/// that was closed at the start, or a read-only file the user did not --force.
std::string OutputStateError(const cli::Options& options, const cli::ClosedStandardDescriptors& standard) {
  try {
    const xps::OutputTarget target = xps::resolve_output(options.output);
    if (target.kind == xps::OutputKind::Descriptor && target.descriptor < 3 &&
        standard.closed[static_cast<size_t>(target.descriptor)])
      return "OUTPUT " + options.output + " is descriptor " + std::to_string(target.descriptor) +
             ", which was closed when xpsfilterpipe started";
  } catch (const std::exception&) {
    return "";  // the job reports it
  }
  if (options.force) return "";
  return xps::read_only_output(options.output).value_or("");
}

}  // namespace

int main(int argc, char** argv) {
  const cli::ClosedStandardDescriptors standard = cli::PrepareJobProcess();
  std::vector<std::string> args(argv + 1, argv + argc);
  cli::ParseResult parsed = cli::ParseCommandLine(args);
  switch (parsed.action) {
    case cli::Action::Help:
      std::cout << cli::UsageText();
      return 0;
    case cli::Action::Version:
      std::cout << kVersion << "\n";
      return 0;
    case cli::Action::UsageError:
      return UsageError(parsed.error);
    case cli::Action::Run:
      break;
  }
  if (std::string why = OutputUsageError(parsed.options.output); !why.empty()) return UsageError(why);
  if (std::string why = OutputStateError(parsed.options, standard); !why.empty()) return UsageError(why);
  cli::InstallCancelHandlers();
  try {
    return Run(parsed.options);
  } catch (const pipeline::JobError& error) {
    std::cerr << cli::FailureLine(error) << "\n";
  } catch (const std::bad_alloc&) {
    std::cerr << cli::FailureLine(pipeline::JobError("running the job", E_OUTOFMEMORY, "out of memory")) << "\n";
  } catch (const std::exception& error) {
    std::cerr << cli::FailureLine(pipeline::JobError("running the job", E_FAIL, error.what())) << "\n";
  }
  return 1;
}
