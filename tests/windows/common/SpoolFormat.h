#pragma once
// The files through which a job travels between the Linux host and the Windows runner: the
// bridge module writes the job (job.txt and the parts' contents) into a private directory, the
// runner under Wine plays the pipeline from it and writes what the filter did (result.txt and
// the new contents), the bridge replays that on the host's own objects.
//
// Both files are UTF-8 lines of tab-separated fields; a field escapes '%', tab, line feed and
// carriage return as %25, %09, %0A, %0D. Part contents are files named in the records.
//
// job.txt:    printer NAME | driver KEY VALUE | userticket FILE |
//             part INDEX KIND URI FILE TICKET (KIND: xpsdocument sequence document page ticket
//             resource other; FILE and TICKET may be empty) | resource PAGE PART | deliver INDEX |
//             end (the properties come first, before the runner starts; the parts are appended
//             as the host hands them over, each with its records whole; end closes the job)
// result.txt: initialize HR | send KIND INDEX | rewrite INDEX FILE | newpart INDEX URI FILE |
//             closed INDEX | setticket INDEX TICKET | deleteresource INDEX URI |
//             setpagepart INDEX PART | compression INDEX VALUE | closesender | shutdown HR |
//             finished | result HR
// Indexes number the parts of job.txt from 0; new parts continue after them. HR is hexadecimal.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "win32/stringapiset.h"

namespace spool {

inline constexpr const char kJobFile[] = "job.txt";
inline constexpr const char kResultFile[] = "result.txt";
/// Made by the bridge when the host cancels the job; the runner then calls ShutdownOperation.
inline constexpr const char kCancelFile[] = "cancel";

inline std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '%': out += "%25"; break;
      case '\t': out += "%09"; break;
      case '\n': out += "%0A"; break;
      case '\r': out += "%0D"; break;
      default: out += c;
    }
  }
  return out;
}

inline std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const std::string code(text.substr(i + 1, 2));
      out += static_cast<char>(std::stoi(code, nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

/// One line: the fields escaped and joined by tabs, with its line feed.
inline std::string Record(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) line += '\t';
    line += Escape(fields[i]);
  }
  line += '\n';
  return line;
}

/// The fields of one line (without its line feed), unescaped.
inline std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(Unescape(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start)));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

inline std::string Utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

inline std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

inline std::string HresultText(long hr) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(static_cast<std::uint32_t>(hr)));
  return text;
}

inline long HresultOf(const std::string& text) {
  return static_cast<long>(static_cast<std::int32_t>(static_cast<std::uint32_t>(std::stoul(text, nullptr, 16))));
}

}  // namespace spool
