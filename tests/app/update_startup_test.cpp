// The update framework's start-up entry: the installer's hook calls, a
// program outside an installation, and a downloaded release that waits.

#include <gtest/gtest.h>

#include "TavlinVerify.App/updates/update_startup.h"
#include "app/update_test_support.h"
#include "base/errors.h"
#include "fakes/fake_processes.h"
#include "fakes/simple_fakes.h"

namespace tavlin::app {
namespace {

namespace fs = std::filesystem;
using testing::Manifest;
using Outcome = UpdateStartup::Outcome;

// The process and environment fakes stand in for the platform, so applying an update only records
// a helper start. The overrides are declared after the fakes and so are undone before the fakes
// are destroyed.
class UpdateStartupTest : public ::testing::Test {
 protected:
  Outcome Handle(std::vector<std::string> arguments) { return UpdateStartup::Handle(arguments, manager_); }
  // Puts a package where a finished download would leave it, without any feed.
  void PutPackage(const std::string& version) {
    testing::WriteFileText(root_ / "packages" / ("tavlin-verify-" + version + "-full.zip"),
                           tools::BuildPackage(Manifest(version), {{"tavlin-verify.exe", "program", true}}));
  }

  const testing::ScratchFolder scratch_{"update-startup"};
  const fs::path root_ = scratch_.path() / "Tavlin";
  // Initialised for its side effect: the installation must be on disk before manager_ looks for
  // it.
  const bool installed_ = [this] {
    testing::MakeInstallation(root_, Manifest("1.0.0"), {{"tavlin-verify.exe", "program", true}});
    return true;
  }();
  // No test server is behind this address; these tests need local packages only.
  UpdateManager manager_{"https://127.0.0.1:1/windows/", InstallLayout::ForRoot(root_)};
  testing::FakeProcessApi processes_;
  testing::FakeEnvironment environment_;

 private:
  platform::ScopedOverride<platform::ProcessApi> use_processes_{processes_};
  platform::ScopedOverride<platform::Environment> use_environment_{environment_};
};

TEST_F(UpdateStartupTest, TheInstallersHookCallsEndTheProcessAndNothingElse) {
  // With a release waiting, a hook call that was not recognised would show up as ApplyingUpdate.
  PutPackage("2.0.0");
  for (const char* hook : {"--veloapp-install", "--veloapp-updated", "--veloapp-obsolete", "--veloapp-uninstall"}) {
    EXPECT_EQ(Handle({hook, "1.0.0"}), Outcome::HookRun) << hook;
    // The version after the hook's name may be missing.
    EXPECT_EQ(Handle({hook}), Outcome::HookRun) << hook;
  }
  EXPECT_TRUE(processes_.starts().empty());
  // Only as the first argument, and only these.
  EXPECT_EQ(Handle({"--other"}), Outcome::ApplyingUpdate);
}

TEST_F(UpdateStartupTest, NothingWaitingOrNotInstalledStartsAsUsual) {
  EXPECT_EQ(Handle({}), Outcome::Continue);
  // The running version and an older one are no reason to start the helper.
  PutPackage("1.0.0");
  PutPackage("0.9.0");
  EXPECT_EQ(Handle({}), Outcome::Continue);
  PutPackage("2.0.0");
  UpdateManager outside("https://127.0.0.1:1/windows/", std::nullopt);
  const std::vector<std::string> none;
  // The package in root_ does not matter to a manager without an installation.
  EXPECT_EQ(UpdateStartup::Handle(none, outside), Outcome::Continue);
  EXPECT_TRUE(processes_.starts().empty());
}

TEST_F(UpdateStartupTest, AWaitingReleaseIsAppliedSilentlyWithARestartUnlessTheHelperJustRestartedUs) {
  PutPackage("2.0.0");
  // The variable marks a start made by the helper. Skipping the waiting release then keeps an
  // update that did not take effect from restarting the program over and over.
  environment_.SetEnvironmentVariableW("TAVLIN_UPDATE_RESTARTED", "1");
  EXPECT_EQ(Handle({}), Outcome::Continue);
  EXPECT_TRUE(processes_.starts().empty());

  environment_.SetEnvironmentVariableW("TAVLIN_UPDATE_RESTARTED", std::nullopt);
  EXPECT_EQ(Handle({}), Outcome::ApplyingUpdate);
  const auto starts = processes_.starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].application_name, Utf8OfPath(root_ / HelperExecutableName()));
  const std::string line = starts[0].command_line;
  EXPECT_NE(line.find(" --silent apply --package "), std::string::npos) << line;
  EXPECT_NE(line.find("tavlin-verify-2.0.0-full.zip"), std::string::npos) << line;
  // Without this switch the helper starts the program again once it is done.
  EXPECT_EQ(line.find("--norestart"), std::string::npos) << line;
}

TEST_F(UpdateStartupTest, AHelperThatCannotStartIsTheCallersToHandle) {
  PutPackage("2.0.0");
  processes_.FailStart(win32::ERROR_FILE_NOT_FOUND);
  // The failure passes through Handle as an exception and is not turned into Continue.
  EXPECT_THROW(Handle({}), Win32Error);
}

TEST(UpdateStartupRunTest, AHookCallEndsTheProcessWithZeroAndAnOrdinaryStartReturns) {
  // The threadsafe style runs the test program anew for the child instead of only forking, which
  // matters when other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<std::string> hook = {"--veloapp-updated", "1.0.19"};
  // Run ends the whole process on a hook call, so it can only be observed from a child process.
  EXPECT_EXIT(UpdateStartup::Run(hook), ::testing::ExitedWithCode(0), "");
  // This test program is not installed.
  UpdateStartup::Run({});
  SUCCEED();
}

}  // namespace
}  // namespace tavlin::app
