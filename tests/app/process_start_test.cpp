/*
 * Checks how the program starts other programs: the command line it builds, the flags it passes,
 * and the error it throws when a start fails. Most tests put a fake process API in place of the
 * real one and read back the recorded starts or make the start fail. The tests without that
 * override use the real platform and rely on a program that cannot be found.
 */
#include "TavlinVerify.App/program/process_start.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "fakes/fake_processes.h"
#include "platform/seam.h"
#include "platform/win32/process_types.h"

namespace tavlin::app {
namespace {

// Gives 0 and leaves the message alone when the start succeeds. Exceptions other than Win32Error
// pass through and fail the test.
std::uint32_t CodeOfStart(std::string_view program, std::string_view arguments, std::string* message) {
  try {
    StartProcess(program, arguments);
  } catch (const Win32Error& e) {
    *message = e.what();
    return e.code();
  }
  return 0;
}

TEST(ProcessStartTest, TheLocationSettingsAreAPlainStartOfExplorerWithOneArgument) {
  testing::FakeProcessApi processes;
  // Declared after the fake, so the override ends before the fake is destroyed.
  platform::ScopedOverride<platform::ProcessApi> use(processes);
  StartLocationSettings();
  const auto starts = processes.starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].application_name, std::nullopt);
  EXPECT_EQ(starts[0].command_line, "\"explorer\" ms-settings:privacy-location");
  EXPECT_EQ(starts[0].inherit_handles, 0);
  EXPECT_EQ(starts[0].creation_flags, 0u);
  // Neither waited for nor kept.
  EXPECT_EQ(processes.open_handles(), 0);
}

TEST(ProcessStartTest, AFailedStartThrowsWithItsCodeAndTheProgramsName) {
  testing::FakeProcessApi processes;
  platform::ScopedOverride<platform::ProcessApi> use(processes);
  processes.FailStart(win32::ERROR_ACCESS_DENIED);
  std::string message;
  EXPECT_EQ(CodeOfStart("explorer", "ms-settings:privacy-location", &message), win32::ERROR_ACCESS_DENIED);
  EXPECT_EQ(message, "The program \"explorer\" could not be started: CreateProcessW failed with code 5");
  // A failed start must leave no handle open either.
  EXPECT_EQ(processes.open_handles(), 0);
}

TEST(ProcessStartTest, TheCommandLineQuotesTheProgram) {
  // Only the program is quoted; the arguments follow as they are, and empty ones add no trailing
  // space. A program name that is empty or holds a quote is refused, since a quote inside would
  // end the quoted part early.
  EXPECT_EQ(CommandLineOf("explorer", "ms-settings:privacy-location"), "\"explorer\" ms-settings:privacy-location");
  EXPECT_EQ(CommandLineOf("C:\\Program Files\\x.exe", ""), "\"C:\\Program Files\\x.exe\"");
  EXPECT_THROW(CommandLineOf("", "x"), InvalidArgumentError);
  EXPECT_THROW(CommandLineOf("a\"b", "x"), InvalidArgumentError);
}

// The real platform: a program that is nowhere on the search path.
TEST(ProcessStartTest, AProgramThatIsNotFoundFailsWithFileNotFound) {
  std::string message;
  EXPECT_EQ(CodeOfStart("tavlin-no-such-program-7f3a9c", "x", &message), win32::ERROR_FILE_NOT_FOUND);
  // Only the quoted name is looked for, not the whole message.
  EXPECT_NE(message.find("\"tavlin-no-such-program-7f3a9c\""), std::string::npos) << message;
}

#ifdef __linux__
// Linux has no explorer: the open-settings action's start fails, and says so.
TEST(ProcessStartTest, OnLinuxTheLocationSettingsCannotBeOpened) {
  try {
    StartLocationSettings();
    ADD_FAILURE() << "explorer started";
  } catch (const Win32Error& e) {
    EXPECT_EQ(e.code(), win32::ERROR_FILE_NOT_FOUND);
    EXPECT_STREQ(e.what(), "The program \"explorer\" could not be started: CreateProcessW failed with code 2");
  }
}
#endif

}  // namespace
}  // namespace tavlin::app
