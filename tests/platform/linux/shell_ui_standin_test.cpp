// The Linux stand-in of the notification area: windows and their thread's
// messages, the notification icon and its lines on standard error, menus
// answered by a script, and icons read from the .ico files that the build
// placed beside this program.

#include "platform/linux/shell_ui_standin.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "base/text/utf.h"
#include "platform/environment.h"

namespace tavlin::platform::linux_standin {
namespace {

using namespace win32;
using namespace std::chrono_literals;

std::atomic<int> procedure_calls{0};
std::atomic<UINT> last_message{0};

// The result 77 is there to be recognised: when DispatchMessageW returns it, the value must have
// come through this procedure.
LRESULT CountingProcedure(HWND, UINT message, WPARAM, LPARAM) {
  ++procedure_calls;
  last_message = message;
  return 77;
}

std::u16string Wide(const std::string& text) { return text::Utf8ToUtf16(text); }

// Keeps the program's path up to and including its last slash, so /a/b/test with tray.ico gives
// /a/b/tray.ico. Without a slash, npos + 1 wraps to 0 and the bare name is left.
std::string BesideThisProgram(const std::string& name) {
  const std::string program = System<Environment>().GetModuleFileNameW();
  return program.substr(0, program.find_last_of('/') + 1) + name;
}

class ShellUiStandInTest : public ::testing::Test {
 protected:
  // Registers the class and creates a window on the calling thread.
  HWND MakeWindow(const char16_t* class_name = u"TestClass") {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(WNDCLASSEXW);
    window_class.lpfnWndProc = &CountingProcedure;
    window_class.lpszClassName = class_name;
    EXPECT_NE(ui.RegisterClassExW(&window_class), 0);
    return ui.CreateWindowExW(0, class_name, u"Title", 0, 0, 0, 0, 0, nullptr, nullptr,
                              ui.GetModuleHandleW(), nullptr);
  }
  // Fills a record for icon 1 of the window; window and id together name the icon, so records made
  // for the same window mean the same icon.
  NOTIFYICONDATAW Record(HWND window, UINT flags, HICON icon = nullptr, const char* tip = "") {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(NOTIFYICONDATAW);
    data.hWnd = window;
    data.uID = 1;
    data.uFlags = flags;
    data.uCallbackMessage = WM_USER + 1;
    data.hIcon = icon;
    const std::u16string text = Wide(tip);
    // Copies no terminator: the zeroed record supplies it, so the tip must be shorter than szTip.
    std::copy(text.begin(), text.end(), data.szTip);
    return data;
  }

  ShellUiStandIn ui;
};

TEST_F(ShellUiStandInTest, ClassesAndWindowsAreCheckedAsUser32ChecksThem) {
  const HWND window = MakeWindow();
  ASSERT_NE(window, nullptr);

  WNDCLASSEXW again{};
  again.cbSize = sizeof(WNDCLASSEXW);
  again.lpfnWndProc = &CountingProcedure;
  again.lpszClassName = u"TestClass";
  // Cleared first, so that the code read below must come from this call.
  ui.SetLastError(0);
  EXPECT_EQ(ui.RegisterClassExW(&again), 0);
  EXPECT_EQ(ui.GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  // A wrong size under a name not yet taken, so the size alone can be the reason for the refusal.
  again.cbSize = 48;
  again.lpszClassName = u"Other";
  EXPECT_EQ(ui.RegisterClassExW(&again), 0);
  EXPECT_EQ(ui.GetLastError(), ERROR_INVALID_PARAMETER);

  EXPECT_EQ(ui.CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                               nullptr),
            nullptr);
  EXPECT_EQ(ui.GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);

  EXPECT_NE(ui.LoadCursorW(nullptr, MakeIntResource(IDC_ARROW_ID)), nullptr);
  // Windows hands out registered messages from 0xC000 up, clear of the WM_USER range. The same
  // name must give the same number, and another name a different one.
  EXPECT_GE(ui.RegisterWindowMessageW(u"TaskbarCreated"), 0xC000u);
  EXPECT_EQ(ui.RegisterWindowMessageW(u"TaskbarCreated"), ui.RegisterWindowMessageW(u"TaskbarCreated"));
  EXPECT_NE(ui.RegisterWindowMessageW(u"Other"), ui.RegisterWindowMessageW(u"TaskbarCreated"));
  EXPECT_EQ(ui.GetSystemMetrics(SM_CXSMICON), 16);
  EXPECT_EQ(ui.GetSystemMetrics(SM_CYSMICON), 16);
}

TEST_F(ShellUiStandInTest, MessagesPostedFromAnyThreadReachTheWindowsThread) {
  const HWND window = MakeWindow();
  procedure_calls = 0;
  // Joined before reading, so the message is already queued when GetMessageW looks for it.
  std::thread([&] { EXPECT_EQ(ui.PostMessageW(window, WM_USER + 7, 1, 2), 1); }).join();
  MSG message{};
  ASSERT_EQ(ui.GetMessageW(&message, nullptr, 0, 0), 1);
  EXPECT_EQ(message.hwnd, window);
  EXPECT_EQ(message.message, WM_USER + 7u);
  EXPECT_EQ(ui.DispatchMessageW(&message), 77);
  EXPECT_EQ(procedure_calls, 1);
  EXPECT_EQ(last_message, WM_USER + 7u);

  ui.PostQuitMessage(3);
  // 0 is what ends a message loop; the exit code travels in wParam.
  ASSERT_EQ(ui.GetMessageW(&message, nullptr, 0, 0), 0);
  EXPECT_EQ(message.wParam, 3u);

  EXPECT_EQ(ui.PostMessageW(reinterpret_cast<HWND>(std::uintptr_t{0x42}), WM_NULL, 0, 0), 0);
  EXPECT_EQ(ui.GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(ShellUiStandInTest, TheNotificationIconIsKeptAndEachChangeIsOneLineOnStandardError) {
  const HWND window = MakeWindow();
  const auto normal = static_cast<HICON>(ui.LoadImageW(nullptr, Wide(BesideThisProgram("tray.ico")).c_str(),
                                                       IMAGE_ICON, 16, 16, LR_LOADFROMFILE));
  const auto warning = static_cast<HICON>(ui.LoadImageW(
      nullptr, Wide(BesideThisProgram("tray-warning.ico")).c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE));
  ASSERT_NE(normal, nullptr);
  ASSERT_NE(warning, nullptr);

  ::testing::internal::CaptureStderr();
  // Sent twice: refused here because there is no icon yet, and accepted below once it has been
  // added.
  NOTIFYICONDATAW modify = Record(window, NIF_ICON | NIF_TIP, warning, "Name");
  EXPECT_EQ(ui.Shell_NotifyIconW(NIM_MODIFY, &modify), 0);  // not added yet
  NOTIFYICONDATAW add = Record(window, NIF_MESSAGE | NIF_ICON | NIF_TIP, normal, "Name");
  EXPECT_EQ(ui.Shell_NotifyIconW(NIM_ADD, &add), 1);
  EXPECT_EQ(ui.Shell_NotifyIconW(NIM_ADD, &add), 0);  // already there
  EXPECT_EQ(ui.Shell_NotifyIconW(NIM_MODIFY, &modify), 1);
  NOTIFYICONDATAW remove = Record(window, 0);
  EXPECT_EQ(ui.Shell_NotifyIconW(NIM_DELETE, &remove), 1);
  EXPECT_EQ(ui.Shell_NotifyIconW(NIM_DELETE, &remove), 0);
  NOTIFYICONDATAW elsewhere = Record(nullptr, 0);
  EXPECT_EQ(ui.Shell_NotifyIconW(NIM_DELETE, &elsewhere), 0);
  // The icon is gone by now, so this copy of a good record would be added if its size were right.
  NOTIFYICONDATAW short_record = add;
  short_record.cbSize = 88;
  EXPECT_EQ(ui.Shell_NotifyIconW(NIM_ADD, &short_record), 0);
  // Eight calls, three lines: a refused change prints nothing.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[tray] icon added: \"Name\", tray.ico\n"
            "[tray] icon modified: \"Name\", tray-warning.ico\n"
            "[tray] icon deleted\n");
}

TEST_F(ShellUiStandInTest, IconsAreTheImagesOfTheFileAtTheirOwnSize) {
  const std::u16string path = Wide(BesideThisProgram("tray.ico"));
  for (const int size : {16, 20, 24, 32, 40, 48, 64, 256}) {
    EXPECT_NE(ui.LoadImageW(nullptr, path.c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE), nullptr) << size;
  }
  ui.SetLastError(0);
  // 28 lies between the sizes 24 and 32 that the file holds; no neighbour is scaled to fit.
  EXPECT_EQ(ui.LoadImageW(nullptr, path.c_str(), IMAGE_ICON, 28, 28, LR_LOADFROMFILE), nullptr);
  EXPECT_EQ(ui.GetLastError(), ERROR_NOT_FOUND);
  // Zero for both sides asks for no particular size, so an image is found.
  EXPECT_NE(ui.LoadImageW(nullptr, path.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE), nullptr);
  EXPECT_EQ(ui.LoadImageW(nullptr, path.c_str(), IMAGE_ICON, 16, 16, 0), nullptr);  // not from a file

  HICON small_icon = nullptr;
  EXPECT_EQ(ui.ExtractIconExW(path.c_str(), 0, nullptr, &small_icon, 1), 1u);
  EXPECT_NE(small_icon, nullptr);

  const std::string text_file = ::testing::TempDir() + "shell_ui_standin_not_an_icon.ico";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // file is read.
  std::ofstream(text_file) << "plain text";
  const std::u16string not_an_icon = Wide(text_file);
  EXPECT_EQ(ui.LoadImageW(nullptr, not_an_icon.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE), nullptr);
  // Still holds the icon extracted above; cleared so that the null check below means something.
  small_icon = nullptr;
  EXPECT_EQ(ui.ExtractIconExW(not_an_icon.c_str(), 0, nullptr, &small_icon, 1), 0u);
  EXPECT_EQ(small_icon, nullptr);
  EXPECT_EQ(ui.GetFileAttributesW(not_an_icon.c_str()), FILE_ATTRIBUTE_NORMAL);
  std::remove(text_file.c_str());

  const std::u16string missing = Wide(::testing::TempDir() + "shell_ui_standin_missing.ico");
  EXPECT_EQ(ui.GetFileAttributesW(missing.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(ui.LoadImageW(nullptr, missing.c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE), nullptr);
  EXPECT_EQ(ui.GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ui.GetFileAttributesW(Wide(::testing::TempDir()).c_str()), FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(ShellUiStandInTest, AScriptedChoiceClicksTheIconAndAnswersTheNextMenu) {
  const HWND window = MakeWindow();
  // Scripted before the icon is added, since the times count from then. The second command, 4242,
  // is in no menu here.
  ui.ScriptMenuChoice(0ms, 1001);
  ui.ScriptMenuChoice(5ms, 4242);
  NOTIFYICONDATAW add = Record(window, NIF_MESSAGE | NIF_TIP, nullptr, "Name");
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(ui.Shell_NotifyIconW(NIM_ADD, &add), 1);

  // Waits for the scripted click, which arrives as the icon's own callback message with the icon's
  // id in wParam and the mouse message in lParam, then opens a menu and returns the command
  // chosen, or 0 when it is dismissed.
  auto open_menu = [&] {
    MSG click{};
    EXPECT_EQ(ui.GetMessageW(&click, nullptr, 0, 0), 1);
    EXPECT_EQ(click.hwnd, window);
    EXPECT_EQ(click.message, WM_USER + 1u);
    EXPECT_EQ(click.wParam, 1u);
    EXPECT_EQ(click.lParam, static_cast<LPARAM>(WM_RBUTTONUP));
    const HMENU menu = ui.CreatePopupMenu();
    ui.AppendMenuW(menu, MF_STRING, 1001, u"Check for updates...");
    ui.AppendMenuW(menu, MF_SEPARATOR, 0, u"");
    ui.AppendMenuW(menu, MF_STRING, 1002, u"Quit");
    const BOOL chosen = ui.TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 0, window);
    EXPECT_EQ(ui.DestroyMenu(menu), 1);
    EXPECT_EQ(ui.DestroyMenu(menu), 0);
    return chosen;
  };
  EXPECT_EQ(open_menu(), 1001);
  // A command the menu does not hold dismisses it.
  EXPECT_EQ(open_menu(), 0);
  // Without a script, a menu is dismissed.
  const HMENU menu = ui.CreatePopupMenu();
  // Both scripted choices are used up, so this menu has no answer waiting. It has no items either,
  // which is why its line below shows nothing between the colon and the arrow.
  EXPECT_EQ(ui.TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 0, window), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[tray] icon added: \"Name\", no image\n"
            "[tray] menu: Check for updates... | - | Quit -> 1001\n"
            "[tray] menu: Check for updates... | - | Quit -> dismissed\n"
            "[tray] menu:  -> dismissed\n");
}

TEST_F(ShellUiStandInTest, EachThreadJoinsOneComApartment) {
  // Apartments belong to threads, so the checks run on threads of their own. Joining again in the
  // same mode gives S_FALSE, and a different mode is refused; the second thread is free to choose
  // the other mode because it has joined nothing yet.
  std::thread([&] {
    EXPECT_EQ(ui.CoInitializeEx(COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(ui.CoInitializeEx(COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(ui.CoInitializeEx(COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  }).join();
  std::thread([&] { EXPECT_EQ(ui.CoInitializeEx(COINIT_MULTITHREADED), S_OK); }).join();
}

}  // namespace
}  // namespace tavlin::platform::linux_standin
