// The canary of the sanitizer build's own flags: each fault of faults.cpp,
// compiled as the code under test is, must stop the program with its
// sanitizer's report. A flag, optimisation level or compiler that loses one
// of these checks makes this test fail.
#include <gtest/gtest.h>

#include <climits>

#include "cmake/canary/faults.h"

namespace {

TEST(SanitizerCanaryDeathTest, EachFaultStopsTheProgram) {
  const canary::RequestStep steps[2] = {{0x5401, 1}, {0x5402, 2}};
  EXPECT_DEATH(canary::StructUsedAfterScope(steps, 1), "stack-use-after-scope");
  EXPECT_DEATH(canary::IntUsedAfterScope(7), "stack-use-after-scope");
  EXPECT_DEATH(canary::EnumLoadedFromInt(7), "load of value 7, which is not a valid value for type");
  EXPECT_DEATH(canary::HeapWrittenPastEnd(16), "heap-buffer-overflow");
  EXPECT_DEATH(canary::SignedSum(INT_MAX, 1), "signed integer overflow");
}

// The same calls without a fault run through.
TEST(SanitizerCanaryTest, WithoutAFaultTheyRun) {
  EXPECT_EQ(12, canary::EnumLoadedFromInt(2));
  EXPECT_EQ(INT_MAX, canary::SignedSum(INT_MAX - 1, 1));
}

}  // namespace
