// xpsfilterpipe: runs an XPS print job through a filter pipeline.
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "cli/messages.h"
#include "cli/options.h"
#include "cli/signals.h"
#include "cli/tracing.h"
#include "filterpipeline/filterpipeline.h"
#include "package/output_target.h"
#include "pipeline/job.h"
#include "pipeline/job_error.h"
#include "pipeline/pipeline_config.h"
#include "pipeline/text.h"
#include "pipeline/user_ticket.h"

namespace {

constexpr const char* kVersion = "xpsfilterpipe 1.0.0";

/// The feed-direction filter's class, as the bundled configuration names it.
constexpr CLSID kFeedDirectionFilterClsid = {0xEACDEE4C, 0x2721, 0x4DDE, {0xAC, 0x0F, 0xF0, 0xC6, 0xAC, 0x5B, 0xD0, 0xC6}};

/// A usage error in OUTPUT itself (empty, a directory, a name ending in "/"), found before any
/// work; empty when it can be written.
std::string OutputUsageError(const std::string& output) { return xps::output_refusal(output).value_or(""); }

std::filesystem::path BinaryDirectory() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : self.parent_path();
}

std::string UserName() {
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name && *entry->pw_name) return entry->pw_name;
  if (const char* user = std::getenv("USER"); user && *user) return user;
  return "user";
}

std::string ReadFile(const std::string& path, const char* step) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw pipeline::JobError(step, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "cannot open " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int Run(const cli::Options& options) {
  pipeline::JobOptions job;
  job.input = options.input;
  job.output = options.output;
  if (options.pipeline) job.pipelineFile = *options.pipeline;
  job.configText = pipeline::SingleFilterConfig("FeedDirectionFilter.dll", kFeedDirectionFilterClsid, "Feed direction filter");
  job.modulesDir = options.modules ? std::filesystem::path(*options.modules) : BinaryDirectory() / ".." / "lib";
  job.printerName = pipeline::Utf8ToWide(options.printer);
  job.userName = UserName();
  for (const auto& [key, value] : options.driverProperties)
    job.driverProperties[pipeline::Utf8ToWide(key)] = pipeline::Utf8ToWide(value);
  auto prefix = options.driverProperties.find("VP_OEMNsPrefix");
  std::string driverPrefix = prefix != options.driverProperties.end() && !prefix->second.empty() ? prefix->second : "ns0000";

  std::optional<std::string> base;
  if (options.ticket) base = ReadFile(*options.ticket, "reading the user's print ticket");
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
      traceFile.reset(std::fopen(options.trace->file.c_str(), "w"));
      if (!traceFile)
        throw pipeline::JobError("opening the trace file", HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED),
                                 "cannot write " + options.trace->file);
      traceOut = traceFile.get();
    }
  }
  cli::TraceSession trace(options.trace ? options.trace->flags : 0, traceOut, options.explain, stderr);

  bool terminal = !options.quiet && isatty(STDERR_FILENO);
  bool progressShown = false;
  job.cancel = &cli::CancelSignal();
  job.progress = [&](const pipeline::JobCounts& counts, std::chrono::steady_clock::duration elapsed) {
    if (!terminal || elapsed < std::chrono::seconds(1)) return;
    std::string line = "\r" + cli::ProgressLine(counts, elapsed) + "\033[K";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    progressShown = true;
  };
  auto clearProgress = [&] {
    if (progressShown) std::fputs("\r\033[K", stderr);
  };

  try {
    pipeline::JobResult result = pipeline::RunJob(job);
    clearProgress();
    if (!options.quiet) std::cerr << cli::SummaryLine(result.counts, result.elapsed, options.output) << "\n";
    return 0;
  } catch (...) {
    clearProgress();
    throw;
  }
}

}  // namespace

int main(int argc, char** argv) {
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
      std::cerr << "xpsfilterpipe: " << parsed.error << "\nTry 'xpsfilterpipe --help'.\n";
      return 2;
    case cli::Action::Run:
      break;
  }
  if (std::string why = OutputUsageError(parsed.options.output); !why.empty()) {
    std::cerr << "xpsfilterpipe: " << why << "\nTry 'xpsfilterpipe --help'.\n";
    return 2;
  }
  if (parsed.options.output != "-") {
    std::error_code ec;
    if (std::filesystem::exists(parsed.options.output, ec) &&
        std::filesystem::equivalent(parsed.options.input, parsed.options.output, ec)) {
      std::cerr << "xpsfilterpipe: INPUT and OUTPUT are the same file\nTry 'xpsfilterpipe --help'.\n";
      return 2;
    }
  }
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
