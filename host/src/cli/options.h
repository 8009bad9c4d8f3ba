#pragma once
/// The command line of xpsfilterpipe.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "com/wintypes.h"
#include "package/package_reader.h"
#include "pipeline/spool_budget.h"
#include "pipeline/user_ticket.h"

namespace cli {

struct TraceRequest {
  ULONG flags = 0;
  std::string file;  ///< empty: stderr
};

struct Options {
  std::string input;
  std::string output;
  std::optional<std::string> pipeline;
  std::optional<std::string> modules;
  std::optional<std::string> ticket;
  pipeline::TicketSettings settings;
  std::map<std::string, std::string> driverProperties;  ///< in command-line order of keys; a repeated key keeps the last value
  std::string printer = "XPS Printer";
  std::optional<TraceRequest> trace;
  std::uint64_t maxInflated = xps::ReaderOptions{}.max_inflated_size;  ///< bytes the input's parts inflate to
  std::uint64_t maxSpooled = pipeline::kDefaultSpoolLimit;            ///< bytes written to temporary files
  bool explain = false;
  bool force = false;  ///< replace a read-only OUTPUT
  bool quiet = false;
  bool verbose = false;
};

enum class Action { Run, Help, Version, UsageError };

struct ParseResult {
  Action action = Action::UsageError;
  Options options;
  std::string error;  ///< for UsageError: what was wrong, one line
};

ParseResult ParseCommandLine(const std::vector<std::string>& args);

/// The --help text.
std::string UsageText();

/// FLAGS[:FILE], FLAGS decimal or 0x-hexadecimal.
bool ParseTraceRequest(const std::string& text, TraceRequest* request);

}  // namespace cli
