/*
 * Pins down the text and behaviour of the exception that carries an HRESULT. The message is the
 * file, the line in brackets, a colon and the system's text for the code, with a line break at the
 * end. Copies own their message, and building the exception does not trace it.
 */
#include <gtest/gtest.h>

#include <string>

#include "TraceRecorder.h"
#include "fixture.h"
#include "logging/HresultError.h"
#include "logging/Log.h"

namespace {

TEST(HresultError, MessageIsFileLineAndSystemTextWithLineBreak) {
  const HresultError error(E_OUTOFMEMORY, "Base/io/Unit.cpp", 12);
  EXPECT_EQ(error.GetHresult(), E_OUTOFMEMORY);
  // The system text brings its own "\r\n" and the message adds "\n", hence the double ending. The
  // fallback text for unknown codes has no break of its own, so it ends in a single "\n".
  EXPECT_STREQ(error.what(),
               "Base/io/Unit.cpp(12) : Not enough memory resources are available to complete this operation.\r\n\n");
}

TEST(HresultError, CodeWithoutSystemTextNamesItInLowerCaseHex) {
  const HresultError error(HR(0x8004ABCDu), "Unit.cpp", 3);
  EXPECT_STREQ(error.what(), "Unit.cpp(3) : Unknown error 0x8004abcd\n");
  EXPECT_EQ(HresultError::SystemText(HR(0x0000ABCDu)), "Unknown error 0xabcd") << "no leading zeros";
}

TEST(HresultError, NullFileNameIsNamedNull) {
  const HresultError error(E_FAIL, nullptr, 1);
  EXPECT_STREQ(error.what(), "NULL(1) : Unspecified error\r\n\n");
}

TEST(HresultError, CopiesCarryCodeAndMessageAndCatchAsStdException) {
  try {
    throw HresultError(E_POINTER, "A.cpp", 5);
  } catch (const std::exception& e) {
    const auto* original = dynamic_cast<const HresultError*>(&e);
    ASSERT_NE(original, nullptr);
    HresultError copy = *original;
    EXPECT_EQ(copy.GetHresult(), E_POINTER);
    EXPECT_STREQ(copy.what(), e.what());
    // This compares the two pointers, whereas the line above compares the characters. Different
    // addresses with equal text show that the copy stays valid when the original is destroyed.
    EXPECT_NE(copy.what(), e.what()) << "the copy owns its own message";
  }
}

class HresultErrorTracing : public RegisteredProvider {};

TEST_F(HresultErrorTracing, ConstructingAloneWritesNothing) {
  // The session is listening, so the empty list means the constructor is silent, not that events
  // were filtered out.
  TraceRecorder recorder(kTestControlGuid, 0x5);
  const HresultError error(E_FAIL, "A.cpp", 1);
  EXPECT_TRUE(recorder.Events().empty());
}

}  // namespace
