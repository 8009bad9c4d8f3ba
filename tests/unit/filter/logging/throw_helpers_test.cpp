/*
 * Checks the macros that raise located exceptions and the function that turns a caught exception
 * back into an HRESULT. A failed check first writes its message to the trace and then throws the
 * same text, so the tests compare the recorded event with what(). At the other end,
 * HresultFromCurrentException runs inside a catch block and has to return a failure code whatever
 * was thrown.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "TraceRecorder.h"
#include "fixture.h"
#include "logging/CAtlException.h"
#include "logging/HresultError.h"
#include "logging/Log.h"
#include "logging/ThrowHelpers.h"

namespace {

class ThrowHelpers : public RegisteredProvider {};

TEST_F(ThrowHelpers, ThrowIfFailedEvaluatesOnceAndPassesSuccessCodes) {
  int calls = 0;
  // The lambda counts its calls, so a macro that evaluated its argument twice, once to test and
  // once to throw, would be noticed.
  auto call = [&calls](HRESULT hr) {
    ++calls;
    return hr;
  };
  THROW_IF_FAILED(call(S_OK));
  // S_FALSE is a success code too. The check is for failure, not for inequality with S_OK.
  THROW_IF_FAILED(call(S_FALSE));
  EXPECT_EQ(calls, 2);
  EXPECT_THROW(THROW_IF_FAILED(call(E_FAIL)), HresultError);
  EXPECT_EQ(calls, 3);
}

TEST_F(ThrowHelpers, FailedCheckRaisesLocatedErrorAfterTracingIt) {
  TraceRecorder recorder(kTestControlGuid, TraceProvider::FailureFlag);
  int line = 0;
  try {
    // The expected line is the one directly below, so nothing may be inserted between this
    // statement and the macro.
    line = __LINE__ + 1;
    THROW_IF_FAILED(E_INVALIDARG);
    FAIL() << "no exception";
  } catch (const HresultError& e) {
    EXPECT_EQ(e.GetHresult(), E_INVALIDARG);
    EXPECT_EQ(std::string(e.what()), std::string(__FILE__) + "(" + std::to_string(line) +
                                         ") : The parameter is incorrect.\r\n\n");
    const auto events = recorder.EventsOf(Log::MessageGuid);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Narrow(0), e.what());
  }
}

TEST_F(ThrowHelpers, ThrowHresultRaisesTheGivenCode) {
  try {
    THROW_HRESULT(DISP_E_TYPEMISMATCH);
  } catch (const HresultError& e) {
    EXPECT_EQ(e.GetHresult(), DISP_E_TYPEMISMATCH);
  }
}

TEST_F(ThrowHelpers, NullCheckRaisesLocatedInvalidArgumentEndingInItsText) {
  TraceRecorder recorder(kTestControlGuid, TraceProvider::FailureFlag);
  const int* pValue = nullptr;
  int present = 1;
  // A non-null pointer passes without an exception and without a trace event.
  THROW_IF_NULL(&present, "pPresent is null.");
  EXPECT_TRUE(recorder.Events().empty());
  int line = 0;
  try {
    line = __LINE__ + 1;
    THROW_IF_NULL(pValue, "pValue is null.");
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    // The text comes from the caller and has no line break, so a single "\n" ends the message,
    // unlike the system texts.
    EXPECT_EQ(std::string(e.what()), std::string(__FILE__) + "(" + std::to_string(line) + ") : pValue is null.\n");
    const auto events = recorder.EventsOf(Log::MessageGuid);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Narrow(0), e.what());
  }
}

TEST_F(ThrowHelpers, CAtlExceptionCarriesOnlyItsCodeAndIsNotTraced) {
  TraceRecorder recorder(kTestControlGuid, 0xFFFFFFFF);
  try {
    // With every flag enabled, the missing event shows that this path bypasses the trace instead
    // of being filtered.
    AtlThrow(E_OUTOFMEMORY);
  } catch (const CAtlException& e) {
    EXPECT_EQ(static_cast<HRESULT>(e), E_OUTOFMEMORY);
  }
  EXPECT_TRUE(recorder.Events().empty());
}

TEST_F(ThrowHelpers, WithTracingOffRaisingStillWorks) {
  // No session is listening here. Tracing is a side effect, and its absence must not stop the
  // exception.
  EXPECT_THROW(THROW_HRESULT(E_FAIL), HresultError);
  EXPECT_THROW(THROW_IF_NULL(static_cast<void*>(nullptr), "p is null."), std::invalid_argument);
}

// Throws a copy of the argument with its static type E and converts it while the handler is still
// active, since the conversion looks at the exception being handled.
template <class E>
HRESULT Converted(E e) {
  try {
    throw e;
  } catch (...) {
    return HresultFromCurrentException();
  }
}

TEST(HresultFromCurrentException, MapsEachExceptionKind) {
  EXPECT_EQ(Converted(std::bad_alloc()), E_OUTOFMEMORY);
  EXPECT_EQ(Converted(HresultError(E_POINTER, "f", 1)), E_POINTER);
  EXPECT_EQ(Converted(HresultError(HR(0x80041234u), "f", 1)), HR(0x80041234u));
  EXPECT_EQ(Converted(std::invalid_argument("x")), E_FAIL);
  EXPECT_EQ(Converted(std::logic_error("x")), E_FAIL);
  EXPECT_EQ(Converted(std::overflow_error("x")), E_FAIL);
  // The code inside a CAtlException is not passed on: E_OUTOFMEMORY goes in and E_UNEXPECTED comes
  // out, just as for a thrown int. HresultError, by contrast, keeps its code.
  EXPECT_EQ(Converted(CAtlException(E_OUTOFMEMORY)), E_UNEXPECTED);
  EXPECT_EQ(Converted(42), E_UNEXPECTED);
}

TEST(HresultFromCurrentException, RaisedSuccessCodeIsNeverReportedAsSuccess) {
  // An exception means the operation did not complete. Returning its success code unchanged would
  // tell the caller that it had.
  EXPECT_EQ(Converted(HresultError(S_OK, "f", 1)), E_UNEXPECTED);
  EXPECT_EQ(Converted(HresultError(S_FALSE, "f", 1)), E_UNEXPECTED);
}

TEST(HresultFromCurrentException, OutsideAHandlerIsUnexpectedNotATermination) {
  // Rethrowing with no active exception ends the process through std::terminate, so the function
  // has to notice this case beforehand.
  EXPECT_EQ(HresultFromCurrentException(), E_UNEXPECTED);
}

}  // namespace
