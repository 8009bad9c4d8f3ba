#include "cups/filter_messages.h"

#include <string_view>

#include "cli/messages.h"

namespace cupsfilter {

std::string CupsLine(const char* prefix, const std::string& text) {
  std::string line = std::string(prefix) + ": " + text;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return line;
}

std::string WithPrefix(const char* prefix, const std::string& line) {
  constexpr std::string_view kProgram = "xpsfilterpipe: ";
  std::string_view text = line;
  if (text.starts_with(kProgram)) text.remove_prefix(kProgram.size());
  return CupsLine(prefix, std::string(text));
}

std::string ErrorLine(const pipeline::JobError& error) { return WithPrefix("ERROR", cli::FailureLine(error)); }

std::string SuccessLines(const pipeline::JobCounts& counts) {
  return "PAGE: total " + std::to_string(counts.pages) + "\nINFO: " + std::to_string(counts.pages) +
         (counts.pages == 1 ? " page, " : " pages, ") + std::to_string(counts.pagesRewritten) +
         " turned for the feed direction\n";
}

}  // namespace cupsfilter
