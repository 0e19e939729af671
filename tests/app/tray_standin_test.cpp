// The tray over the Linux stand-in of the notification area, with the icon
// files that the build placed beside this program: the icon's changes and
// the menus appear on the standard error stream, and a scripted menu
// choice reaches the tray's commands.

#include <gtest/gtest.h>

#include <chrono>

#include "TavlinVerify.App/brand/brand.h"
#include "TavlinVerify.App/tray/tray_icon.h"
#include "app/update_test_support.h"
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
  void TearDown() override { TrayIcon::ResetForTesting(); }

  platform::linux_standin::ShellUiStandIn standin;
  RecordingErrorReporting reports;
  // The real update check, over a feed with nothing newer.
  RecordedUpdateRuns updates;

 private:
  platform::ScopedOverride<platform::ShellUi> use_{standin};
};

TEST_F(TrayStandInTest, TheIconAndAScriptedMenuChoiceShowOnStandardError) {
  ::testing::internal::CaptureStderr();
  standin.ScriptMenuChoice(0ms, TrayIcon::kCheckForUpdatesCommand);
  TrayIcon::Initialize();
  const bool chosen = WaitUntil([&] { return !updates.calls().empty(); });
  TrayIcon::SetStartupError(true);
  const std::string output = ::testing::internal::GetCapturedStderr();

  ASSERT_TRUE(chosen) << output;
  EXPECT_EQ(updates.calls(), std::vector<bool>{true});
  ASSERT_TRUE(updates.WaitForRuns());
  EXPECT_EQ(updates.boxes().size(), 1u);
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
