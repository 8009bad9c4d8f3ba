#include "cli/options.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <functional>

#include "package/byte_size.h"
#include "pipeline/print_schema_keywords.h"
#include "pipeline/text.h"

namespace cli {

bool ParseTraceRequest(const std::string& text, TraceRequest* request) {
  std::string flags = text;
  std::string file;
  size_t colon = text.find(':');
  if (colon != std::string::npos) {
    flags = text.substr(0, colon);
    file = text.substr(colon + 1);
    if (file.empty()) return false;
  }
  if (flags.empty()) return false;
  int base = 10;
  std::string digits = flags;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits = digits.substr(2);
  }
  if (digits.empty() || digits.find_first_not_of(base == 16 ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
    return false;
  errno = 0;
  unsigned long long value = std::strtoull(digits.c_str(), nullptr, base);
  if (errno != 0 || value > 0xFFFFFFFFull) return false;
  request->flags = static_cast<ULONG>(value);
  request->file = file;
  return true;
}

std::string UsageText() {
  return R"(Usage: xpsfilterpipe [options] INPUT OUTPUT
Runs the XPS or OpenXPS print job INPUT through a filter pipeline and writes OUTPUT.

  --pipeline FILE          filter pipeline configuration (default: the bundled feed-direction one)
  --modules DIR            where the configuration's modules are found (default: ../lib beside
                           the binary); a configuration's dll="Name.dll" also finds Name.so
  --ticket FILE            the user's default print ticket ("PerUserPrintTicket")
  --feed-direction KEYWORD, --orientation KEYWORD, --input-bin NAME,
  --media-size NAME|WxH, --output-paper-size NAME
                           set that feature in the user's default ticket (on top of --ticket):
                           Print Schema keywords get the keywords prefix, other names the
                           driver's private prefix; WxH is in microns. The feed direction
                           and the orientation take only their keywords; a name that differs
                           from a name the filter compares (a keyword, Tray5, a paper size)
                           only in letter case is refused, here and in the --ticket FILE
  --driver-property KEY=VALUE   a text in the driver property bag (repeatable), e.g.
                           VP_Platform=DelvanA, VP_OEMNsPrefix=abc; a VP_Platform that differs
                           from DelvanA or DelvanB only in letter case is refused
  --printer NAME           "PrinterName" (default: XPS Printer)
  --trace FLAGS[:FILE]     enable the filters' trace providers with these flags (0x1 failures,
                           0x4 call flow, 0x8 decisions); events as text lines to stderr or FILE;
                           a FILE that cannot be written whole is warned of, exit status 3
  --explain                one line per page on stderr: the settings the filter read and its decision
  --max-inflated SIZE      refuse an input whose parts inflate to more than SIZE in all (default 16G)
  --max-spooled SIZE       fail a job whose temporary files grow past SIZE (default 16G); SIZE
                           in bytes or with K, M, G, T (64M, 16G)
  -f, --force              replace an OUTPUT that is read-only (no write permission in its
                           mode, or not writable by you), which is refused otherwise
  -q, --quiet              no summary line
  -v, --verbose            also say which filters run and what the user's ticket holds
  --version                the version
  -h, --help               this text

INPUT may be - for standard input; a FIFO or process substitution is read the same way.
OUTPUT may be - for standard output; /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N
are that descriptor, written where it stands (appending when it was opened to append). A
symbolic link in a sticky world-writable folder (/tmp) is followed only when it is yours or
the folder owner's, as the kernel's protected_symlinks rule has it.

Exit status: 0 success, 1 the job failed, 2 usage error, 3 the job succeeded but the --trace
FILE could not be written whole. A failed or cancelled job writes no OUTPUT:
an existing OUTPUT is left as it was.
)";
}

ParseResult ParseCommandLine(const std::vector<std::string>& args) {
  ParseResult result;
  Options& o = result.options;
  std::vector<std::string> positional;
  auto fail = [&](std::string message) {
    result.action = Action::UsageError;
    result.error = std::move(message);
    return result;
  };

  using Setter = std::function<bool(const std::string&, std::string*)>;
  // An option of a Print Schema feature: a name (not markup), and one the feature takes.
  auto option = [](pipeline::TicketFeature feature, std::optional<std::string>* slot) -> Setter {
    return [feature, slot](const std::string& v, std::string* why) {
      if (auto problem = pipeline::SettingProblem(feature, v)) {
        *why = *problem;
        return false;
      }
      *slot = v;
      return true;
    };
  };
  auto text = [](std::optional<std::string>* slot) -> Setter {
    return [slot](const std::string& v, std::string* why) {
      if (v.empty()) {
        *why = "must not be empty";
        return false;
      }
      *slot = v;
      return true;
    };
  };
  auto size = [](std::uint64_t* slot) -> Setter {
    return [slot](const std::string& v, std::string* why) {
      auto bytes = xps::parse_byte_size(v);
      if (!bytes || *bytes == 0) {
        *why = "must be a size in bytes, or with K, M, G or T, such as 64M or 16G";
        return false;
      }
      *slot = *bytes;
      return true;
    };
  };
  const std::map<std::string, Setter> valued{
      {"--pipeline", text(&o.pipeline)},
      {"--modules", text(&o.modules)},
      {"--ticket", text(&o.ticket)},
      {"--feed-direction", option(pipeline::TicketFeature::JobFeedDirection, &o.settings.feedDirection)},
      {"--orientation", option(pipeline::TicketFeature::PageOrientation, &o.settings.orientation)},
      {"--input-bin", option(pipeline::TicketFeature::PageInputBin, &o.settings.inputBin)},
      {"--output-paper-size", option(pipeline::TicketFeature::JobOutputPaperSize, &o.settings.outputPaperSize)},
      {"--media-size",
       [&o, option](const std::string& v, std::string* why) {
         std::string n;
         long w = 0, h = 0;
         if (pipeline::ParseMediaSize(v, &n, &w, &h)) {
           o.settings.mediaSize = v;
           return true;
         }
         if (!pipeline::IsOptionName(v)) {  // sizes that do not parse included: a name begins with no digit
           *why = pipeline::kMediaSizeForms;
           return false;
         }
         if (!option(pipeline::TicketFeature::PageMediaSize, &o.settings.mediaSize)(v, why)) return false;
         if (pipeline::KindOf(pipeline::TicketFeature::PageMediaSize, v) != pipeline::NameKind::None) {
           o.settings.mediaSize.reset();
           *why = "names no size of its own: give the size as WxH in microns, such as 210000x297000";
           return false;
         }
         return true;
       }},
      {"--driver-property",
       [&o](const std::string& v, std::string* why) {
         size_t eq = v.find('=');
         if (eq == std::string::npos || eq == 0) {
           *why = "must be KEY=VALUE";
           return false;
         }
         const std::string key = v.substr(0, eq), value = v.substr(eq + 1);
         if (key == "VP_OEMNsPrefix" && !value.empty()) {
           if (auto problem = pipeline::DriverPrefixProblem(value)) {
             *why = "VP_OEMNsPrefix " + *problem;
             return false;
           }
         }
         if (key == "VP_Platform") {
           if (auto problem = pipeline::PlatformProblem(value)) {
             *why = "VP_Platform " + *problem;
             return false;
           }
         }
         o.driverProperties[key] = value;
         return true;
       }},
      {"--printer",
       [&o](const std::string& v, std::string* why) {
         if (v.empty()) {
           *why = "must not be empty";
           return false;
         }
         o.printer = v;
         return true;
       }},
      {"--max-inflated", size(&o.maxInflated)},
      {"--max-spooled", size(&o.maxSpooled)},
      {"--trace",
       [&o](const std::string& v, std::string* why) {
         TraceRequest request;
         if (!ParseTraceRequest(v, &request)) {
           *why = "must be FLAGS[:FILE], FLAGS a number such as 0x5";
           return false;
         }
         o.trace = request;
         return true;
       }},
  };

  bool onlyPositional = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (onlyPositional || arg == "-" || arg.empty() || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyPositional = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      result.action = Action::Help;
      return result;
    }
    if (arg == "--version") {
      result.action = Action::Version;
      return result;
    }
    if (arg == "-q" || arg == "--quiet") {
      o.quiet = true;
      continue;
    }
    if (arg == "-v" || arg == "--verbose") {
      o.verbose = true;
      continue;
    }
    if (arg == "--explain") {
      o.explain = true;
      continue;
    }
    if (arg == "-f" || arg == "--force") {
      o.force = true;
      continue;
    }
    std::string key = arg;
    std::optional<std::string> value;
    if (size_t eq = arg.find('='); eq != std::string::npos && arg.starts_with("--")) {
      key = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    auto it = valued.find(key);
    if (it == valued.end()) return fail("unknown option " + (key.size() > pipeline::kQuotedBytes ? pipeline::QuotedValue(key) : key));
    if (!value) {
      if (i + 1 >= args.size()) return fail(key + " needs a value");
      value = args[++i];
    }
    std::string why;
    if (!it->second(*value, &why)) return fail(key + " " + pipeline::QuotedValue(*value) + " " + why);
  }
  if (positional.size() < 2) return fail(positional.empty() ? "INPUT and OUTPUT are missing" : "OUTPUT is missing");
  if (positional.size() > 2) return fail("unexpected argument " + pipeline::QuotedValue(positional[2]));
  o.input = positional[0];
  o.output = positional[1];
  if (o.quiet && o.verbose) return fail("--quiet and --verbose exclude each other");
  result.action = Action::Run;
  return result;
}

}  // namespace cli
