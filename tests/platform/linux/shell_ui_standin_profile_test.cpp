// The "tray" section of the machine profile (testdata/profile.json): each
// scripted choice clicks the first notification icon at its time after the
// icon was added, and the next menu chooses its command.

#include <gtest/gtest.h>

#include "platform/linux/machine_profile.h"
#include "platform/linux/shell_ui_standin.h"

namespace tavlin::platform::linux_standin {
namespace {

using namespace win32;

LRESULT Procedure(HWND, UINT, WPARAM, LPARAM) { return 0; }

TEST(ShellUiStandInWithProfileTest, TheProfilesMenuChoicesComeInTheirOrderOfTime) {
  // Without the profile no click would ever come.
  ASSERT_TRUE(ProfileSection("tray").contains("menuChoices")) << "run with " << kMachineProfileVariable;
  ShellUiStandIn ui;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(WNDCLASSEXW);
  window_class.lpfnWndProc = &Procedure;
  window_class.lpszClassName = u"ProfileClass";
  ASSERT_NE(ui.RegisterClassExW(&window_class), 0);
  const HWND window = ui.CreateWindowExW(0, u"ProfileClass", u"", 0, 0, 0, 0, 0, nullptr, nullptr,
                                         nullptr, nullptr);
  NOTIFYICONDATAW add{};
  add.cbSize = sizeof(NOTIFYICONDATAW);
  add.hWnd = window;
  add.uID = 1;
  add.uFlags = NIF_MESSAGE;
  add.uCallbackMessage = WM_USER + 1;
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(ui.Shell_NotifyIconW(NIM_ADD, &add), 1);

  std::vector<BOOL> chosen;
  for (int i = 0; i < 2; ++i) {
    MSG click{};
    ASSERT_EQ(ui.GetMessageW(&click, nullptr, 0, 0), 1);
    ASSERT_EQ(click.message, WM_USER + 1u);
    const HMENU menu = ui.CreatePopupMenu();
    ui.AppendMenuW(menu, MF_STRING, 1001, u"Check for updates...");
    chosen.push_back(ui.TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 0, window));
    ui.DestroyMenu(menu);
  }
  ::testing::internal::GetCapturedStderr();
  // 1001 after 10 ms, then 4242 after 30 ms, which the menu does not hold.
  EXPECT_EQ(chosen, (std::vector<BOOL>{1001, 0}));
}

}  // namespace
}  // namespace tavlin::platform::linux_standin
