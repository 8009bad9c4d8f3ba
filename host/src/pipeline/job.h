#pragma once
/// One print job: the input package through the configured filters into the output package.
/// One thread per filter runs its StartOperation; bounded channels join the filters; the
/// calling thread watches for a cancellation and calls every filter's ShutdownOperation.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "package/package_reader.h"
#include "pipeline/package_sink.h"
#include "pipeline/spool_budget.h"

namespace pipeline {

struct JobOptions {
  std::filesystem::path input;
  std::filesystem::path output;
  /// The configuration file; without one, configText is parsed (named configName in messages).
  std::optional<std::filesystem::path> pipelineFile;
  std::string configText;
  std::string configName = "the built-in pipeline configuration";
  std::filesystem::path modulesDir;
  std::string userTicket;  ///< "PerUserPrintTicket", built already
  std::map<std::wstring, std::wstring> driverProperties;
  std::wstring printerName = L"XPS Printer";
  std::string userName;  ///< the user the "UserSecurityToken" is issued for
  size_t channelCapacity = 4;
  /// What a package that inflates to far more than its size may cost: the bytes its parts
  /// inflate to (--max-inflated), and the bytes the job writes to temporary files
  /// (--max-spooled), of which spooledBefore were spent before the job (an input read from a
  /// pipe). The time it costs is the user's to cut short (cancel).
  std::uint64_t maxInflated = xps::ReaderOptions{}.max_inflated_size;
  std::uint64_t maxSpooled = kDefaultSpoolLimit;
  std::uint64_t spooledBefore = 0;
  /// Whether every input part is checked for CRC errors on a second thread beside the filters;
  /// otherwise the parts no stream has read to their end are checked before the output is
  /// committed. Unset: beside when the process may run on more than one processor.
  std::optional<bool> checkInputBeside;

  /// Non-zero cancels the job (set from a signal handler); its value is the signal.
  const std::atomic<int>* cancel = nullptr;
  /// Called on the job's calling thread about every tenth of a second while the job runs.
  std::function<void(const JobCounts&, std::chrono::steady_clock::duration)> progress;
};

struct JobResult {
  JobCounts counts;
  std::chrono::steady_clock::duration elapsed{};
};

/// Runs the job; raises JobError naming the failing step. The output exists only after success.
JobResult RunJob(const JobOptions& options);

/// The HRESULT by which a refusal of the package reader or writer is reported.
HRESULT HresultOfPackageRule(int rule);

}  // namespace pipeline
