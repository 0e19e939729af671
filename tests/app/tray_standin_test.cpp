// The tray over the Linux stand-in of the notification area, with the icon
// files that the build placed beside this program: the icon's changes and
// the menus appear on the standard error stream, and a scripted menu
// choice reaches the tray's commands.

#include <gtest/gtest.h>

#include <chrono>

#include "TavlinVerify.App/brand/brand.h"
#include "TavlinVerify.App/tray/tray_icon.h"
#include "app/auto_updates_test_double.h"
#include "fakes/fake_error_reporting.h"
#include "platform/linux/shell_ui_standin.h"
#include "platform/seam.h"
#include "support/error_recorder.h"

namespace tavlin::testing {
namespace {

using app::TrayIcon;
using namespace std::chrono_literals;

class TrayStandInTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAutoUpdatesDouble(); }
  void TearDown() override {
    TrayIcon::ResetForTesting();
    ResetAutoUpdatesDouble();
  }

  platform::linux_standin::ShellUiStandIn standin;
  RecordingErrorReporting reports;

 private:
  platform::ScopedOverride<platform::ShellUi> use_{standin};
};

TEST_F(TrayStandInTest, TheIconAndAScriptedMenuChoiceShowOnStandardError) {
  ::testing::internal::CaptureStderr();
  standin.ScriptMenuChoice(0ms, TrayIcon::kCheckForUpdatesCommand);
  TrayIcon::Initialize();
  const bool chosen = WaitUntil([] { return !RecordedAutoUpdatesCalls().updates.empty(); });
  TrayIcon::SetStartupError(true);
  const std::string output = ::testing::internal::GetCapturedStderr();

  ASSERT_TRUE(chosen) << output;
  EXPECT_EQ(RecordedAutoUpdatesCalls().updates, std::vector<bool>{true});
  const std::string name = app::Brand::BrandDisplayName();
  EXPECT_NE(output.find("[tray] icon added: \"" + name + "\", tray.ico\n"), std::string::npos) << output;
  EXPECT_NE(output.find("[tray] menu: Check for updates... | Quit -> 1001\n"), std::string::npos) << output;
  EXPECT_NE(output.find("[tray] icon modified: \"" + name + "\", tray-warning.ico\n"), std::string::npos)
      << output;
  EXPECT_TRUE(reports.captures().empty());
}

void QuitThroughTheStandIn(platform::linux_standin::ShellUiStandIn& standin) {
  standin.ScriptMenuChoice(0ms, TrayIcon::kQuitCommand);
  TrayIcon::Initialize();
  // The quit command ends the process; this wait only bounds a failure.
  WaitUntil([] { return false; }, 20s);
}

TEST_F(TrayStandInTest, QuitDeletesTheIconAndExitsWithCodeZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(QuitThroughTheStandIn(standin), ::testing::ExitedWithCode(0),
              "\\[tray\\] menu: Check for updates\\.\\.\\. \\| Quit -> 1002\n\\[tray\\] icon deleted\n");
}

}  // namespace
}  // namespace tavlin::testing
