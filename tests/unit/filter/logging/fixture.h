#pragma once
// Registers the module's trace provider under a control GUID of the tests for the lifetime
// of a test, as process attach and detach would.
#include <gtest/gtest.h>

#include "logging/TraceProvider.h"

inline constexpr GUID kTestControlGuid = {0x61b0d6f4, 0x1f0c, 0x4a9e, {0x8e, 0x55, 0x39, 0x0b, 0x7e, 0x2a, 0x51, 0x10}};

class RegisteredProvider : public ::testing::Test {
 protected:
  void SetUp() override { TraceProvider::Register(kTestControlGuid); }
  void TearDown() override { TraceProvider::Unregister(); }
};
