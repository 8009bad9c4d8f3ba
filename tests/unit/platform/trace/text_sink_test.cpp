#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "trace/evntrace.h"

namespace {

constexpr GUID kMessage = {0x3ED1A0F1, 0x80D1, 0x4F28, {0x8B, 0xEF, 0x5F, 0x2A, 0xBB, 0xB0, 0x9D, 0xDD}};

TraceEvent EventWith(std::vector<TraceEventArg> args) {
  TraceEvent e{};
  e.messageGuid = kMessage;
  e.messageNumber = 10;
  e.timestamp = 116444736000000000ULL + 10000000ULL * 86400 + 1234567;  // 1970-01-02 00:00:00.1234567
  e.args = std::move(args);
  return e;
}

TEST(TraceText, LineHasTimeGuidNumberAndReadableArguments) {
  const std::int32_t hr = static_cast<std::int32_t>(0x8007000E);
  const std::int32_t line = 12;
  const char file[] = "Base/logging/Log.cpp";
  const wchar_t text[] = L"<NULL>";
  const std::string formatted = TraceFormatEvent(EventWith(
      {{&hr, sizeof hr}, {file, sizeof file}, {&line, sizeof line}, {text, sizeof text}}));
  EXPECT_EQ(formatted,
            "1970-01-02T00:00:00.123456Z {3ED1A0F1-80D1-4F28-8BEF-5F2ABBB09DDD} 10 0x8007000e "
            "\"Base/logging/Log.cpp\" 12 L\"<NULL>\"");
}

TEST(TraceText, ArgumentKindsTable) {
  struct Case {
    std::vector<unsigned char> bytes;
    const char* shown;
  } cases[] = {
      {{'h', 'i', 0}, "\"hi\""},
      {{'a', '"', 0}, "\"a\\\"\""},
      {{0xC3, 0xA9, 0}, "\"\xC3\xA9\""},                   // UTF-8 text stays as it is
      {{0, 0, 0, 0}, "0"},                                  // a zero, not an empty text
      {{0xff, 0xff, 0, 0}, "65535"},
      {{0, 0, 1, 0}, "0x00010000"},
      {{1, 0, 0, 0, 0, 0, 0, 0}, "1"},
      {{1, 2, 3}, "[010203]"},
      {{}, "[]"},
  };
  for (const Case& c : cases) {
    const std::string line = TraceFormatEvent(EventWith({{c.bytes.data(), c.bytes.size()}}));
    EXPECT_EQ(line.substr(line.rfind(" 10 ") + 4), c.shown);
  }
  const wchar_t wide[] = {static_cast<wchar_t>(0x1F600), L'x', 0};
  const std::string line = TraceFormatEvent(EventWith({{wide, sizeof wide}}));
  EXPECT_EQ(line.substr(line.rfind(" 10 ") + 4), "L\"\xF0\x9F\x98\x80x\"");
}

TEST(TraceText, SinkWritesOneLinePerEvent) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  TraceSink sink = TraceTextSink(f);
  const char a[] = "first";
  sink(EventWith({{a, sizeof a}}));
  sink(EventWith({}));
  std::rewind(f);
  char buffer[256];
  std::string all;
  while (std::fgets(buffer, sizeof buffer, f)) all += buffer;
  std::fclose(f);
  // Each line: a 27-character UTC time, the braced GUID, the number, the arguments.
  const std::string guid = " {3ED1A0F1-80D1-4F28-8BEF-5F2ABBB09DDD} 10";
  const std::string time = "1970-01-02T00:00:00.123456Z";
  EXPECT_EQ(all, time + guid + " \"first\"\n" + time + guid + "\n");
}

}  // namespace
