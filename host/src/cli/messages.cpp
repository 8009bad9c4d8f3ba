#include "cli/messages.h"

#include <cstdio>

#include "win32/winbase.h"

namespace cli {
namespace {

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Seconds(std::chrono::steady_clock::duration elapsed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", std::chrono::duration<double>(elapsed).count());
  return text;
}

}  // namespace

std::string HresultText(HRESULT hr) {
  char buffer[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(hr), 0, buffer, sizeof buffer, nullptr);
  if (n == 0) return "unknown error";
  std::string text(buffer, n);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string FailureLine(const pipeline::JobError& error) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(error.Hresult()));
  std::string line = "xpsfilterpipe: " + error.Step() + " failed: " + code + " " + HresultText(error.Hresult());
  if (!error.Detail().empty()) line += ": " + error.Detail();
  if (!error.Part().empty() && error.Detail().find(error.Part()) == std::string::npos)
    line += " (part " + error.Part() + ")";
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return line;
}

std::string SummaryLine(const pipeline::JobCounts& counts, std::chrono::steady_clock::duration elapsed,
                        const std::string& output) {
  return "xpsfilterpipe: " + Plural(counts.documents, "document", "documents") + ", " +
         Plural(counts.pages, "page", "pages") + ", " + std::to_string(counts.pagesRewritten) + " rewritten, " +
         Plural(counts.partsCopied, "part", "parts") + " copied in " + Seconds(elapsed) + " -> " + output;
}

std::string ProgressLine(const pipeline::JobCounts& counts, std::chrono::steady_clock::duration elapsed) {
  return "xpsfilterpipe: " + Plural(counts.pages, "page", "pages") + " (" + std::to_string(counts.pagesRewritten) +
         " rewritten) after " + Seconds(elapsed);
}

}  // namespace cli
