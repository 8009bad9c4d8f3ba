/*
 * Turns a trace event into one line of text and writes it to a C stream. The callback from
 * TraceTextSink passes each event to TraceFormatEvent, which lays out the UTC time, the message
 * GUID, the message number and the arguments, separated by spaces. An argument is bare bytes with
 * a length, so AppendArgument infers its form from the content: text first, then integers by size,
 * then a hex dump.
 */
#include <cinttypes>
#include <cstring>
#include <ctime>

#include "trace/evntrace.h"
#include "win32/stringapiset.h"

namespace {

// Requires a closing zero and at least one byte before it, so a lone zero byte is not text.
// Another zero inside fails the control character test.
bool IsNarrowText(const unsigned char* p, std::size_t n) {
  if (n < 2 || p[n - 1] != 0) return false;
  for (std::size_t i = 0; i + 1 < n; ++i)
    if (p[i] < 0x20 && p[i] != '\t') return false;  // bytes of UTF-8 above 0x7F are fine
  return true;
}

bool IsWideText(const void* data, std::size_t n) {
  if (n < 2 * sizeof(wchar_t) || n % sizeof(wchar_t) != 0) return false;
  const std::size_t count = n / sizeof(wchar_t);
  for (std::size_t i = 0; i < count; ++i) {
    // Copied out because the argument's bytes need not be aligned for wchar_t.
    wchar_t c;
    std::memcpy(&c, static_cast<const char*>(data) + i * sizeof c, sizeof c);
    const auto u = static_cast<std::uint32_t>(c);
    // Only the last unit may be zero; an earlier zero is below 0x20 and is refused on the next
    // line.
    if (i + 1 == count) return u == 0;
    if (u < 0x20 || u > 0x10FFFF) return false;
  }
  return false;
}

void AppendQuoted(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

void AppendArgument(std::string& out, const TraceEventArg& arg) {
  const auto* p = static_cast<const unsigned char*>(arg.data);
  char number[32];
  if (IsNarrowText(p, arg.length)) {
    AppendQuoted(out, std::string(reinterpret_cast<const char*>(p), arg.length - 1));
  } else if (IsWideText(arg.data, arg.length)) {
    // Drops the terminator. IsWideText has ensured at least one unit before it, so the conversion
    // below never gets a zero length, which it would refuse.
    std::wstring wide(arg.length / sizeof(wchar_t) - 1, L'\0');
    std::memcpy(wide.data(), arg.data, wide.size() * sizeof(wchar_t));
    std::string utf8;
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(n));
    if (n) WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
    out += 'L';
    AppendQuoted(out, utf8);
  } else if (arg.length == 4) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    // Small values print in decimal, larger ones in padded hex: 65535 stays 65535, while 65536
    // becomes 0x00010000.
    if (v < 0x10000)
      std::snprintf(number, sizeof number, "%" PRIu32, v);
    else
      std::snprintf(number, sizeof number, "0x%08" PRIx32, v);
    out += number;
  } else if (arg.length == 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if (v < 0x10000)
      std::snprintf(number, sizeof number, "%" PRIu64, v);
    else
      std::snprintf(number, sizeof number, "0x%016" PRIx64, v);
    out += number;
  } else {
    // Bytes 01 02 ff give [0102ff]; an empty argument gives [].
    out += '[';
    for (std::size_t i = 0; i < arg.length; ++i) {
      std::snprintf(number, sizeof number, "%02x", p[i]);
      out += number;
    }
    out += ']';
  }
}

}  // namespace

std::string TraceFormatEvent(const TraceEvent& event) {
  constexpr ULONGLONG kTicksPerSecond = 10000000ULL;
  constexpr ULONGLONG kUnixEpochTicks = 116444736000000000ULL;
  // Both values are unsigned, so an earlier timestamp is held at the Unix epoch instead of
  // wrapping round.
  const ULONGLONG sinceUnix = event.timestamp > kUnixEpochTicks ? event.timestamp - kUnixEpochTicks : 0;
  const std::time_t seconds = static_cast<std::time_t>(sinceUnix / kTicksPerSecond);
  // Ticks are 100 ns and the remainder is cut, not rounded: 12345678 ticks give 1 second and
  // 234567 microseconds.
  const unsigned micros = static_cast<unsigned>((sinceUnix % kTicksPerSecond) / 10);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char time[96];  // room for any year the calendar fields can hold
  std::snprintf(time, sizeof time, "%04d-%02d-%02dT%02d:%02d:%02d.%06uZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, micros);
  std::string line = time;
  line += ' ';
  line += com::GuidToString(event.messageGuid);
  line += ' ';
  line += std::to_string(event.messageNumber);
  for (const TraceEventArg& arg : event.args) {
    line += ' ';
    AppendArgument(line, arg);
  }
  return line;
}

TraceSink TraceTextSink(std::FILE* out) {
  return [out](const TraceEvent& event) {
    // The newline joins the line first, so an event goes out in a single fwrite. The stream must
    // outlive the returned sink, which keeps only the pointer.
    const std::string line = TraceFormatEvent(event) + '\n';
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
  };
}
