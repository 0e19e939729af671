/*
 * Checks, in the child processes of gtest's death tests, that Exit runs the handlers in reverse
 * order of registration and ends with the given code.
 */
#include "TavlinVerify.App/program/process_exit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

namespace tavlin::app {
namespace {

void ExitAfterHandlers() {
  ProcessExit::AddHandler([] { std::fputs("first registered\n", stderr); });
  // Runs between the other two; its exception must neither stop the older handler nor change the
  // code.
  ProcessExit::AddHandler([] { throw std::runtime_error("a broken handler"); });
  ProcessExit::AddHandler([] { std::fputs("last registered\n", stderr); });
  ProcessExit::Exit(3);
}

TEST(ProcessExitDeathTest, RunsTheHandlersNewestFirstAndEndsWithTheCode) {
  EXPECT_EXIT(ExitAfterHandlers(), ::testing::ExitedWithCode(3), "last registered\\s+first registered");
}

TEST(ProcessExitDeathTest, EndsWithCodeZero) {
  EXPECT_EXIT(ProcessExit::Exit(0), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tavlin::app
