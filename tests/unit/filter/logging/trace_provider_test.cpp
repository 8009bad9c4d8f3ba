/*
 * Checks the event tracing provider through its whole life: registered, enabled by a session,
 * disabled and unregistered. A TraceRecorder plays the session; it enables the provider with given
 * flags and a level, and collects what is written. An event gets through only while the provider
 * is registered and the session has enabled the flag that the event needs. The control state is
 * shared by the whole provider, so tests must end their session and registration before the next
 * one starts.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "TraceRecorder.h"
#include "fixture.h"
#include "logging/TraceProvider.h"

namespace {

constexpr GUID kUnitGuid = {0x61b0d6f4, 0x1f0c, 0x4a9e, {0x8e, 0x55, 0x39, 0x0b, 0x7e, 0x2a, 0x51, 0x11}};

class TraceProviderTest : public RegisteredProvider {};

TEST_F(TraceProviderTest, SilentUntilAControllerEnablesIt) {
  // The fixture has registered the provider, but no session exists yet. Being registered is not
  // enough for a flag to count as enabled.
  EXPECT_TRUE(TraceProvider::IsRegistered());
  EXPECT_FALSE(TraceProvider::IsEnabled(TraceProvider::FailureFlag));
  EXPECT_FALSE(TraceProvider::IsEnabled(TraceProvider::FlowFlag));
  TraceProvider::WriteFlowEvent(kUnitGuid, 1);  // must neither write nor fail
  TraceProvider::WriteFailureEvent(E_FAIL, "f", 1, L"");
}

TEST_F(TraceProviderTest, EnableKeepsLoggerLevelAndFlagsDisableClearsThem) {
  {
    // The recorder enables flags 0x5 at level 7 and disables the provider when this scope ends,
    // which is what the zero checks after it rely on.
    TraceRecorder recorder(kTestControlGuid, 0x5, 7);
    EXPECT_EQ(TraceProvider::State().m_logger, recorder.Logger());
    EXPECT_EQ(TraceProvider::State().m_level, 7);
    EXPECT_EQ(TraceProvider::State().m_flags, 0x5u);
    EXPECT_TRUE(TraceProvider::IsEnabled(0x1));
    EXPECT_TRUE(TraceProvider::IsEnabled(0x4));
    // 0x5 is 0x4 + 0x1, so bit 0x2 is the one left off.
    EXPECT_FALSE(TraceProvider::IsEnabled(0x2));
  }
  EXPECT_EQ(TraceProvider::State().m_logger, 0u);
  EXPECT_EQ(TraceProvider::State().m_level, 0);
  EXPECT_EQ(TraceProvider::State().m_flags, 0u);
}

TEST_F(TraceProviderTest, OtherRequestsAreRefusedAndChangeNothing) {
  TraceRecorder recorder(kTestControlGuid, 0x4, 2);
  ULONG size = 123;
  WNODE_HEADER header{};
  // The callback is called directly with a request that neither enables nor disables. State()
  // hands out a const reference while the callback takes a writable context, hence the cast.
  EXPECT_EQ(TraceProvider::ControlCallback(WMI_GET_ALL_DATA, const_cast<TraceProvider::ControlState*>(&TraceProvider::State()),
                                           &size, &header),
            87u);
  // The size is cleared from 123 to 0, telling the caller that no data was returned. The flags and
  // logger must survive the refused request.
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(TraceProvider::State().m_flags, 0x4u);
  EXPECT_EQ(TraceProvider::State().m_logger, recorder.Logger());
}

TEST_F(TraceProviderTest, FlowEventHasNoArgumentsAndOnlyFlowFlagSelectsIt) {
  {
    // This session ends with its scope, so the second recorder starts afresh and sees just the
    // event written after it.
    TraceRecorder failuresOnly(kTestControlGuid, TraceProvider::FailureFlag);
    TraceProvider::WriteFlowEvent(kUnitGuid, 12);
    EXPECT_TRUE(failuresOnly.Events().empty());
  }
  TraceRecorder recorder(kTestControlGuid, TraceProvider::FlowFlag);
  TraceProvider::WriteFlowEvent(kUnitGuid, 12);
  const auto events = recorder.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(IsEqualGUID(events[0].messageGuid, kUnitGuid));
  EXPECT_EQ(events[0].number, 12);
  EXPECT_EQ(events[0].messageFlags, 0x2bu);
  // The list is empty because a flow event is identified by its GUID and number alone.
  EXPECT_TRUE(events[0].args.empty());
}

TEST_F(TraceProviderTest, FailureEventCarriesCodeFileLineAndText) {
  TraceRecorder recorder(kTestControlGuid, TraceProvider::FailureFlag);
  // Each case pairs the values passed in with those expected in the event. A null file or text
  // becomes "NULL", while an empty text becomes "<NULL>", so a reader of the trace can tell the
  // two apart.
  struct Case {
    const char* file;
    const wchar_t* text;
    const char* shownFile;
    const wchar_t* shownText;
  } cases[] = {
      {"dllentry/DllEntry.cpp", L"", "dllentry/DllEntry.cpp", L"<NULL>"},
      {nullptr, nullptr, "NULL", L"NULL"},
      {"a.cpp", L"said \U0001F600", "a.cpp", L"said \U0001F600"},
  };
  for (const Case& c : cases) {
    // One recorder serves all the cases, so events of the previous round have to go before
    // counting.
    recorder.Clear();
    TraceProvider::WriteFailureEvent(CLASS_E_CLASSNOTAVAILABLE, c.file, 77, c.text);
    const auto events = recorder.Events();
    ASSERT_EQ(events.size(), 1u);
    const auto& e = events[0];
    EXPECT_TRUE(IsEqualGUID(e.messageGuid, TraceProvider::FailureMessageGuid));
    EXPECT_EQ(e.number, 10);
    ASSERT_EQ(e.args.size(), 4u);
    // The code travels as 4 raw bytes, as does the line number in argument 2; neither is formatted
    // as text.
    EXPECT_EQ(e.args[0].size(), 4u);
    EXPECT_EQ(e.Int32(0), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(e.Narrow(1), c.shownFile);
    EXPECT_EQ(e.args[2].size(), 4u);
    EXPECT_EQ(e.Int32(2), 77);
    EXPECT_EQ(e.Wide(3), c.shownText);
  }
}

TEST_F(TraceProviderTest, WriteCarriesArgumentsInOrderUpToTheLimit) {
  TraceRecorder recorder(kTestControlGuid, 0x10);
  // Each byte equals its own index, so comparing args[i] with i proves both the order and that the
  // arguments kept are the leading ones.
  const unsigned char bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  TraceProvider::Write(kUnitGuid, 3, 0x10,
                       {{&bytes[0], 1}, {&bytes[1], 1}, {&bytes[2], 1}, {&bytes[3], 1}, {&bytes[4], 1},
                        {&bytes[5], 1}, {&bytes[6], 1}, {&bytes[7], 1}, {&bytes[8], 1}, {&bytes[9], 1}});
  TraceProvider::Write(kUnitGuid, 4, 0x20, {{bytes, 10}});  // flag not enabled
  const auto events = recorder.Events();
  ASSERT_EQ(events.size(), 1u);
  // Ten arguments are offered and MaxArgs arrive. The event is still written, without the rest.
  ASSERT_EQ(events[0].args.size(), TraceProvider::MaxArgs);
  for (std::size_t i = 0; i < TraceProvider::MaxArgs; ++i) EXPECT_EQ(events[0].args[i].at(0), i);
}

TEST(TraceProviderLifecycle, UnregisteredProviderIsSilentEvenWhenEnabled) {
  // The session is enabled before the provider exists. Until Register runs, writing has to be
  // silent even with every flag on.
  TraceRecorder recorder(kTestControlGuid, 0xFFFFFFFF);
  EXPECT_FALSE(TraceProvider::IsRegistered());
  TraceProvider::WriteFlowEvent(kUnitGuid, 1);
  EXPECT_TRUE(recorder.Events().empty());
  TraceProvider::Register(kTestControlGuid);  // enabled while registering
  // Registration picks up the waiting session, so no second enable is needed.
  EXPECT_TRUE(TraceProvider::IsEnabled(0x1));
  TraceProvider::WriteFlowEvent(kUnitGuid, 1);
  TraceProvider::Unregister();
  EXPECT_FALSE(TraceProvider::IsRegistered());
  // Unregister also drops the enabled flags. If they were kept, a check made after unloading would
  // still claim that someone is listening.
  EXPECT_FALSE(TraceProvider::IsEnabled(0x1));
  TraceProvider::WriteFlowEvent(kUnitGuid, 2);
  const auto events = recorder.Events();
  // Of the three writes, only the middle one falls between Register and Unregister. The first was
  // shown above to leave no event, and the last would carry number 2.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].number, 1);
}

}  // namespace
