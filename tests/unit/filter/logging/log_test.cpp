/*
 * Checks the narrow and wide formatters and the trace output built on the same class. Formatting
 * has to return the whole result whatever its length and raise std::invalid_argument when it
 * cannot produce one. Trace writes one event per call, provided the provider is registered and a
 * session has the failure flag enabled. Tests that use LogTrace register the provider, while the
 * plain ones run without it.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <stdexcept>
#include <string>

#include "TraceRecorder.h"
#include "fixture.h"
#include "logging/Log.h"

namespace {

const char* NullFormat() { return nullptr; }  // hides the null from the compiler's format checks
const wchar_t* NullWideFormat() { return nullptr; }

TEST(LogFormat, FormatsDecimalDashText) { EXPECT_EQ(Log::Format("%d-%s", 7, "x"), "7-x"); }

TEST(LogFormat, LongResultIsNotTruncated) {
  const std::string big(10000, 'q');
  const std::string out = Log::Format("<%s>%d", big.c_str(), 42);
  // The two angle brackets and the two digits of 42 make the 4 extra characters.
  EXPECT_EQ(out.size(), big.size() + 4);
  EXPECT_EQ(out, "<" + big + ">42");
}

TEST(LogFormat, EmptyResultIsEmptyText) { EXPECT_EQ(Log::Format("%s", ""), ""); }

TEST(LogFormat, NullFormatRaisesLocatedInvalidArgument) {
  try {
    Log::Format(NullFormat());
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    const std::string what = e.what();
    // The location is inside Log.cpp itself, not in the caller. The line number between the two
    // searched parts is left open, so edits to that source do not break the test.
    EXPECT_NE(what.find("Base/logging/Log.cpp("), std::string::npos) << what;
    EXPECT_NE(what.find(") : pMessage is null\n"), std::string::npos) << what;
  }
  EXPECT_THROW(Log::FormatWide(NullWideFormat()), std::invalid_argument);
}

TEST(LogFormatWide, FormatsWideTextIncludingNonBmp) {
  // Where wchar_t has 16 bits, as on Windows, this character takes two units, and neither may be
  // lost.
  EXPECT_EQ(Log::FormatWide(L"%d-%ls", 7, L"x\U0001F600"), L"7-x\U0001F600");
  const std::wstring big(5000, L'w');
  EXPECT_EQ(Log::FormatWide(L"%ls|", big.c_str()), big + L"|");
}

TEST(LogFormatWide, ResultsAroundTheFirstBufferSizeAreWhole) {
  // The lengths lie on both sides of 256 and 1024, where the terminating zero decides whether a
  // text fits: 255 characters fill a buffer of 256, and 256 characters no longer fit.
  for (std::size_t n : {254u, 255u, 256u, 257u, 1023u, 1024u, 1025u}) {
    const std::wstring text(n, L'a');
    EXPECT_EQ(Log::FormatWide(L"%ls", text.c_str()), text) << n;
  }
}

// The standard wide formatter returns a negative value both for a buffer that is too small and for
// text it cannot convert. Code that simply grows the buffer and tries again would never finish on
// this input.
TEST(LogFormatWide, TextTheFormatterCannotConvertRaisesInsteadOfLooping) {
  // In the C locale a narrow byte above 0x7F has no wide form.
  EXPECT_THROW(Log::FormatWide(L"%s", "\xff"), std::invalid_argument);
}

TEST(LogFormat, NumbersUseTheCLocaleByDefault) {
  EXPECT_EQ(Log::Format("%.2f", 2.5), "2.50");
}

class LogTrace : public RegisteredProvider {};

TEST_F(LogTrace, WritesOneEventWithTheTextAndItsZero) {
  TraceRecorder recorder(kTestControlGuid, TraceProvider::FailureFlag);
  Log::Trace("something failed");
  // Unlike Format, Trace accepts a null text and writes "NULL" in its place.
  Log::Trace(nullptr);
  const auto events = recorder.EventsOf(Log::MessageGuid);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].number, 10);
  EXPECT_EQ(events[0].messageFlags, 0x2bu);
  ASSERT_EQ(events[0].args.size(), 1u);
  // sizeof counts the terminating zero, so the argument holds 16 + 1 = 17 bytes.
  EXPECT_EQ(events[0].args[0].size(), sizeof("something failed"));
  EXPECT_EQ(events[0].Narrow(0), "something failed");
  EXPECT_EQ(events[1].Narrow(0), "NULL");
}

TEST_F(LogTrace, FlowOnlySessionGetsNoLogEvents) {
  TraceRecorder recorder(kTestControlGuid, TraceProvider::FlowFlag);
  Log::Trace("x");
  EXPECT_TRUE(recorder.Events().empty());
}

TEST_F(LogTrace, NullFormatIsTracedBeforeRaising) {
  TraceRecorder recorder(kTestControlGuid, TraceProvider::FailureFlag);
  std::string what;
  try {
    Log::Format(NullFormat());
  } catch (const std::invalid_argument& e) {
    what = e.what();
  }
  const auto events = recorder.EventsOf(Log::MessageGuid);
  ASSERT_EQ(events.size(), 1u);
  // The event holds the same text as the exception, and there is exactly one, so the problem is on
  // record even if a caller swallows the exception.
  EXPECT_EQ(events[0].Narrow(0), what);
}

TEST(LogTraceUnregistered, DoesNothingAndNeverFails) {
  TraceRecorder recorder(kTestControlGuid, 0xFFFFFFFF);  // enabled, but nobody registered
  Log::Trace("x");
  EXPECT_TRUE(recorder.Events().empty());
}

}  // namespace
