// A box that cannot be read is dropped without failing the page, and the reason is in the log.
#include <gtest/gtest.h>

#include <sstream>

#include "FakeSaxAttributes.h"
#include "TraceRecorder.h"
#include "com/com_ptr.h"
#include "dllentry/DllEntry.h"
#include "dllentry/TraceGuids.h"
#include "logging/Log.h"
#include "win32/winbase.h"
#include "xps/FixedPageSaxHandlerBase.h"

namespace {
TEST(FixedPageSaxHandlerLogTest, UnreadableBoxIsDroppedAndItsFailureLineLogged) {
  ASSERT_TRUE(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr));
  {
    TraceRecorder recorder(FeedDirectionFilterTraceControlGuid, 0x1);
    std::ostringstream out;
    ComPtr<FixedPageSaxHandlerBase> handler;
    handler.Attach(new FixedPageSaxHandlerBase(out, 90.0f, 1.0f));
    FakeSaxAttributes attributes{{L"Width", L"600"}, {L"Height", L"800"}, {L"BleedBox", L"0,0,600"}};
    EXPECT_EQ(S_OK, handler->startElement(L"", 0, L"FixedPage", 9, L"FixedPage", 9, &attributes));
    EXPECT_EQ(std::string::npos, out.str().find("BleedBox"));

    const auto events = recorder.EventsOf(Log::MessageGuid);
    ASSERT_EQ(1u, events.size());
    const std::string line = events[0].Narrow(0);
    EXPECT_EQ(0u, line.find("Base/xps/FixedPageSaxHandlerBase.cpp(")) << line;
    EXPECT_NE(std::string::npos, line.find(") : the value comma deliminated should consist 4 value.")) << line;
  }
  EXPECT_TRUE(DllMain(nullptr, DLL_PROCESS_DETACH, nullptr));
}
}  // namespace
