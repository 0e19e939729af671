#pragma once
// Base fixture of the Windows-only SDK tests: the real platform (no fake is
// installed), the SDK's static state fresh before and after each test, and
// the reports recorded.

#include <gtest/gtest.h>

#include "sdk/tavlin.h"
#include "sdk/verification/verification.h"
#include "support/error_recorder.h"

namespace tavlin::testing {

class RealPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Verification::ResetForTesting();
    Tavlin::ResetForTesting();
    errors.Install();
  }
  void TearDown() override {
    // Ends the mouse-hook thread, if a test started one.
    Verification::ResetForTesting();
    Tavlin::ResetForTesting();
  }

  ErrorRecorder errors;
};

}  // namespace tavlin::testing
