/*
 * Exercises event tracing from both ends: providers register for a control GUID, and a controller
 * enables or disables that GUID and receives the events. Enabling calls the provider's callback,
 * which stores a logger handle; the provider passes that handle to TraceMessage, and the event
 * arrives at the controller's sink. Sessions are keyed by GUID and shared by the process, so each
 * test has to end the session it starts, either through TraceRecorder going out of scope or by an
 * explicit disable.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "TraceRecorder.h"
#include "com/combase.h"
#include "trace/evntrace.h"
#include "win32/winbase.h"

namespace {

// The three GUIDs differ only in their last byte, so a comparison that skipped the end would mix
// them up.
constexpr GUID kControl = {0x7a0e11c2, 0x5b9e, 0x4b1f, {0x90, 0x11, 0x2d, 0x4c, 0x6e, 0x71, 0x0a, 0x01}};
constexpr GUID kOtherControl = {0x7a0e11c2, 0x5b9e, 0x4b1f, {0x90, 0x11, 0x2d, 0x4c, 0x6e, 0x71, 0x0a, 0x02}};
constexpr GUID kMessage = {0x7a0e11c2, 0x5b9e, 0x4b1f, {0x90, 0x11, 0x2d, 0x4c, 0x6e, 0x71, 0x0a, 0x03}};

// A provider as a module keeps it: what its control callback was last told.
struct Provider {
  // Atomic because the callback may write while other threads read, as in the last test. Zero
  // means that tracing is off.
  std::atomic<TRACEHANDLE> logger{0};
  std::atomic<ULONG> flags{0};
  std::atomic<int> level{0};
  std::atomic<int> enables{0};
  std::atomic<int> disables{0};
  TRACEHANDLE registration = 0;

  // Static, because the API takes a plain function pointer; the object comes back through the
  // context that Register passed.
  static ULONG Callback(WMIDPREQUESTCODE code, PVOID context, ULONG* size, PVOID buffer) {
    auto* self = static_cast<Provider*>(context);
    *size = 0;
    if (code == WMI_ENABLE_EVENTS) {
      const TRACEHANDLE h = GetTraceLoggerHandle(buffer);
      self->level = GetTraceEnableLevel(h);
      self->flags = GetTraceEnableFlags(h);
      // Stored after level and flags, so a thread that sees the new handle also sees the settings
      // that belong to it.
      self->logger = h;
      ++self->enables;
    } else if (code == WMI_DISABLE_EVENTS) {
      self->logger = 0;
      self->flags = 0;
      ++self->disables;
    }
    return 0;
  }
  ULONG Register(const GUID& control) {
    // Passes this as the context, so the object must stay at its address until it is unregistered.
    return RegisterTraceGuidsW(&Callback, this, &control, 1, nullptr, nullptr, nullptr, &registration);
  }
  ~Provider() {
    // Without this, a later enable would call back into a destroyed object. Zero marks a provider
    // that is not registered.
    if (registration) UnregisterTraceGuids(registration);
  }
};

TEST(EventTrace, EnablingCallsProviderWithLoggerLevelAndFlags) {
  Provider p;
  ASSERT_EQ(p.Register(kControl), 0u);
  EXPECT_NE(p.registration, 0u);
  EXPECT_EQ(p.enables, 0);
  {
    TraceRecorder recorder(kControl, 0x5, 3);
    EXPECT_EQ(p.enables, 1);
    EXPECT_EQ(p.logger, recorder.Logger());
    EXPECT_EQ(p.flags, 0x5u);
    EXPECT_EQ(p.level, 3);
  }
  // The recorder's end of scope disables the GUID, and the provider hears of it before the
  // destructor returns.
  EXPECT_EQ(p.disables, 1);
  EXPECT_EQ(p.logger, 0u);
}

TEST(EventTrace, ProviderRegisteringAfterEnableIsEnabledDuringRegistration) {
  TraceRecorder recorder(kControl, 0x1);
  Provider p;
  ASSERT_EQ(p.Register(kControl), 0u);
  // No enable follows the registration, so this one call must have come from within
  // RegisterTraceGuidsW.
  EXPECT_EQ(p.enables, 1);
  EXPECT_EQ(p.logger, recorder.Logger());
  EXPECT_EQ(p.flags, 0x1u);
}

TEST(EventTrace, OnlyProvidersOfTheEnabledGuidAreTold) {
  Provider mine, sibling, other;
  ASSERT_EQ(mine.Register(kControl), 0u);
  ASSERT_EQ(sibling.Register(kControl), 0u);
  ASSERT_EQ(other.Register(kOtherControl), 0u);
  TraceRecorder recorder(kControl, 0x4);
  EXPECT_EQ(mine.enables, 1);
  EXPECT_EQ(sibling.enables, 1);
  EXPECT_EQ(other.enables, 0);
}

TEST(EventTrace, ReEnablingUpdatesSettingsAndKeepsTheSession) {
  Provider p;
  ASSERT_EQ(p.Register(kControl), 0u);
  TraceRecorder recorder(kControl, 0x1);
  // Enables the same GUID a second time while the recorder's session runs. The provider is called
  // again with the new values, but the handle stays the same, so handles already stored remain
  // usable.
  const TRACEHANDLE again = TraceControllerEnable(kControl, 5, 0x4, [](const TraceEvent&) {});
  EXPECT_EQ(again, recorder.Logger());
  EXPECT_EQ(p.enables, 2);
  EXPECT_EQ(p.flags, 0x4u);
  EXPECT_EQ(p.level, 5);
}

TEST(EventTrace, UnregisteredProviderIsNoLongerCalled) {
  Provider p;
  ASSERT_EQ(p.Register(kControl), 0u);
  ASSERT_EQ(UnregisterTraceGuids(p.registration), 0u);
  EXPECT_EQ(UnregisterTraceGuids(p.registration), static_cast<ULONG>(ERROR_INVALID_PARAMETER));
  // Keeps the destructor from unregistering a third time.
  p.registration = 0;
  TraceRecorder recorder(kControl, 0x1);
  EXPECT_EQ(p.enables, 0);
}

TEST(EventTrace, EventCarriesGuidNumberFlagsArgumentsAndTime) {
  Provider p;
  ASSERT_EQ(p.Register(kControl), 0u);
  TraceRecorder recorder(kControl, 0x1);
  FILETIME before;
  CoFileTimeNow(&before);
  const HRESULT hr = E_OUTOFMEMORY;
  const char file[] = "Base/unit.cpp";
  const wchar_t text[] = L"<NULL>";
  // Arguments are pairs of address and size, ended by a null pointer. The sizes of file and text
  // include their terminating zeros.
  ASSERT_EQ(TraceMessage(p.logger, 0x2b, &kMessage, 10, &hr, sizeof hr, file, sizeof file, text, sizeof text, nullptr),
            0u);
  ASSERT_EQ(TraceMessage(p.logger, 0x2b, &kMessage, 11, nullptr), 0u);
  const auto events = recorder.Events();
  ASSERT_EQ(events.size(), 2u);
  const auto& e = events[0];
  EXPECT_TRUE(IsEqualGUID(e.messageGuid, kMessage));
  EXPECT_EQ(e.number, 10);
  EXPECT_EQ(e.messageFlags, 0x2bu);
  ASSERT_EQ(e.args.size(), 3u);
  EXPECT_EQ(e.Int32(0), hr);
  EXPECT_EQ(e.Narrow(1), "Base/unit.cpp");
  EXPECT_EQ(e.Wide(2), L"<NULL>");
  // Joins the two 32-bit halves into one count of 100 ns units; 600000000 of them are 60 seconds.
  const ULONGLONG start = (static_cast<ULONGLONG>(before.dwHighDateTime) << 32) | before.dwLowDateTime;
  EXPECT_GE(e.timestamp, start);
  EXPECT_LT(e.timestamp, start + 600000000ULL);  // within a minute
  EXPECT_TRUE(events[1].args.empty());
  EXPECT_EQ(events[1].sequence, e.sequence + 1);
}

TEST(EventTrace, WritingToAnEndedOrUnknownSessionFailsQuietly) {
  Provider p;
  ASSERT_EQ(p.Register(kControl), 0u);
  TRACEHANDLE old;
  int calls = 0;
  {
    old = TraceControllerEnable(kControl, 1, 1, [&calls](const TraceEvent&) { ++calls; });
    ASSERT_NE(old, 0u);
  }
  EXPECT_TRUE(TraceControllerDisable(kControl));
  EXPECT_FALSE(TraceControllerDisable(kControl));
  // The old handle is not zero but its session has ended. The next line tries zero, the value a
  // provider holds while disabled.
  EXPECT_EQ(TraceMessage(old, 0x2b, &kMessage, 1, nullptr), static_cast<ULONG>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(TraceMessage(0, 0x2b, &kMessage, 1, nullptr), static_cast<ULONG>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(GetTraceEnableFlags(old), 0u);
  EXPECT_EQ(GetTraceEnableLevel(old), 0);
}

TEST(EventTrace, RefusesBadArguments) {
  TRACEHANDLE h = 1;
  EXPECT_EQ(RegisterTraceGuidsW(nullptr, nullptr, &kControl, 1, nullptr, nullptr, nullptr, &h),
            static_cast<ULONG>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(RegisterTraceGuidsW(&Provider::Callback, nullptr, nullptr, 1, nullptr, nullptr, nullptr, &h),
            static_cast<ULONG>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_EQ(GetTraceLoggerHandle(nullptr), INVALID_PROCESSTRACE_HANDLE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // An empty sink is refused with handle 0, so no session is left to disable.
  EXPECT_EQ(TraceControllerEnable(kControl, 1, 1, TraceSink()), 0u);
}

TEST(EventTrace, NoSinkCallAfterDisableReturnsEvenWithWritersRunning) {
  Provider p;
  ASSERT_EQ(p.Register(kControl), 0u);
  std::atomic<bool> disabled{false};
  std::atomic<bool> lateCall{false};
  std::atomic<int> calls{0};
  TraceControllerEnable(kControl, 1, 1, [&](const TraceEvent&) {
    // The flag is set only after TraceControllerDisable has returned, so a sink call that sees it
    // came too late.
    if (disabled) lateCall = true;
    ++calls;
  });
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&] {
      while (!stop) {
        // Copied once, so the handle may go stale between the test and the write. TraceMessage
        // then returns an error, which the loop ignores.
        const TRACEHANDLE h = p.logger;
        if (h) TraceMessage(h, 0x2b, &kMessage, 1, nullptr);
      }
    });
  while (calls < 200) std::this_thread::yield();
  // At least 200 events have arrived, so the writers are busy and the disable has to deal with
  // calls in progress.
  ASSERT_TRUE(TraceControllerDisable(kControl));
  disabled = true;
  // Gives a writer that still holds the old handle time to cause a late call.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop = true;
  // The writers and the sink use locals by reference, so the threads must end before the result is
  // read and the locals go away.
  for (auto& w : writers) w.join();
  EXPECT_FALSE(lateCall);
}

}  // namespace
