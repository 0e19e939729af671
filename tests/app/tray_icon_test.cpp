// The tray with a fake of the notification-area calls: its thread's set-up,
// the window procedure's messages, the menu for each combination of the two
// warning flags and its commands, the notification-icon records, and the
// icon loader's fallbacks.

#include "TavlinVerify.App/tray/tray_icon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "TavlinVerify.App/brand/brand.h"
#include "TavlinVerify.App/program/process_exit.h"
#include "app/update_test_support.h"
#include "base/async/thread_pool.h"
#include "fakes/fake_error_reporting.h"
#include "fakes/fake_shell_ui.h"
#include "fakes/simple_fakes.h"
#include "platform/seam.h"
#include "platform/threads.h"
#include "support/error_recorder.h"

namespace tavlin::testing {
namespace {

using namespace win32;
using app::SentryLevel;
using app::TrayIcon;
using Entry = FakeShellUi::MenuEntry;

constexpr const char* kExecutable = "C:\\Program Files\\Tavlin\\tavlin-verify.exe";
constexpr const char* kNormalPath = "C:\\Program Files\\Tavlin\\tray.ico";
constexpr const char* kWarningPath = "C:\\Program Files\\Tavlin\\tray-warning.ico";
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;

// The 0 stands for a load at the file's own size, the last attempt the loader makes.
const std::set<int> kAllSizes = {0, 16, 20, 24, 32, 40, 48, 64, 256};

// The ids are plain numbers here, not TrayIcon's constants, so a renumbered command fails the menu
// comparison instead of changing both sides at once.
const Entry kOpenSettings{MF_STRING, 1003, "Location permissions not granted, click to open settings..."};
const Entry kRetry{MF_STRING, 1000, "Error starting plugin, click to retry..."};
const Entry kCheckForUpdates{MF_STRING, 1001, "Check for updates..."};
const Entry kQuit{MF_STRING, 1002, "Quit"};
const Entry kSeparator{MF_SEPARATOR, 0, ""};

std::string ThreadName() { return platform::GetCurrentThreadName(); }

// Linux keeps the first 15 bytes of a thread's name.
bool IsTrayThreadName(const std::string& name) {
  // The recorded name must be a prefix of the constant, so both the full name and its 15-byte cut
  // match. The length test is needed because an empty or very short name would be a prefix as
  // well.
  return name.size() >= 15 && std::string(TrayIcon::kThreadName).starts_with(name);
}

// The tray is driven through static functions, so its thread, flags and stored actions would carry
// over from one test to the next without the reset in TearDown. Tests that swap in a local fake
// must call that reset themselves, before the local fake goes out of scope.
class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment.SetModuleFileName(kExecutable);
    ui.AddIconFile(kNormalPath, kAllSizes);
    ui.AddIconFile(kWarningPath, kAllSizes);
  }
  void TearDown() override {
    // Ends the tray thread while the fakes it uses are still in place.
    TrayIcon::ResetForTesting();
  }

  // Starts the tray and waits until its thread has added the icon.
  void StartTray() {
    TrayIcon::Initialize();
    // A failed assertion here leaves only this helper. The failure is recorded, but the calling
    // test carries on with its next statement.
    ASSERT_TRUE(ui.WaitForNotifyCalls(1)) << "the icon was not added";
    ASSERT_EQ(ui.notify_calls()[0].message, NIM_ADD);
    // GetMessageW is the first call after the set-up, so once it has been seen the recorded set-up
    // calls are complete and can be compared without a race.
    ASSERT_TRUE(WaitUntil([&] {
      const auto names = ui.CallNames();
      return std::find(names.begin(), names.end(), "GetMessageW") != names.end();
    })) << "the message loop did not start";
  }
  void WaitForTrayThreadEnd() {
    ASSERT_TRUE(WaitUntil([] { return TrayIcon::ThreadEndedForTesting(); }));
  }

  // Builds the message as the shell sends it for an icon: the icon id in wParam and the mouse
  // message in the low word of lParam. Click(WM_RBUTTONUP, 0x1234) therefore delivers 0x12340205.
  // The result is what the window procedure returned.
  LRESULT Click(UINT mouse_message, LPARAM high_word = 0) {
    return ui.Deliver(TrayIcon::kCallbackMessage, TrayIcon::kIconId,
                      static_cast<LPARAM>(mouse_message) | (high_word << 16));
  }
  LRESULT Command(WPARAM id) { return ui.Deliver(WM_COMMAND, id, 0); }

  // The placeholder text makes a null or unknown handle readable in a failed comparison, where
  // dereferencing the empty optional would be undefined.
  std::string IconPath(HICON icon) const {
    const auto info = ui.IconInfo(icon);
    return info ? info->path : "(no icon)";
  }
  // Holds the reported exceptions without the plain messages. Tests that must rule out both look
  // at captures() instead.
  std::vector<std::string> ReportedErrors() const { return reports.ExceptionMessages(); }

  FakeShellUi ui;
  FakeEnvironment environment;
  FakeThreads threads;
  RecordingErrorReporting reports;
  // The real update check, over a feed with nothing newer.
  RecordedUpdateRuns updates;

 private:
  // The overrides are declared after the fakes they refer to. Members are destroyed in reverse
  // order, so the overrides are undone while the fakes still exist.
  platform::ScopedOverride<platform::ShellUi> use_ui_{ui};
  platform::ScopedOverride<platform::Environment> use_environment_{environment};
  platform::ScopedOverride<platform::Threads> use_threads_{threads};
};

TEST_F(TrayTest, TheTrayThreadSetsUpItsWindowAndAddsTheIcon) {
  StartTray();
  EXPECT_EQ(threads.started(), 1);

  // A single-threaded apartment, joined on the tray thread first.
  const auto calls = ui.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().name, "CoInitializeEx");
  EXPECT_EQ(ui.co_initialize_flags(), std::vector<DWORD>{COINIT_APARTMENTTHREADED});
  // Windows delivers a window's messages to the thread that created it, so creating the window on
  // one thread and running the loop on another would leave the icon without clicks.
  for (const auto& call : calls) {
    EXPECT_TRUE(IsTrayThreadName(call.thread_name)) << call.name << " on " << call.thread_name;
  }

  const auto window_class = ui.registered_class();
  ASSERT_TRUE(window_class.has_value());
  EXPECT_EQ(window_class->cbSize, sizeof(WNDCLASSEXW));
  EXPECT_EQ(window_class->style, 0u);
  EXPECT_EQ(window_class->lpfnWndProc, &TrayIcon::WndProc);
  EXPECT_EQ(window_class->cbClsExtra, 0);
  EXPECT_EQ(window_class->cbWndExtra, 0);
  EXPECT_EQ(window_class->hInstance, FakeShellUi::Module());
  EXPECT_EQ(window_class->hIcon, nullptr);
  EXPECT_EQ(window_class->hIconSm, nullptr);
  EXPECT_NE(window_class->hCursor, nullptr);  // the fake gives one for IDC_ARROW only
  EXPECT_EQ(window_class->hbrBackground, nullptr);
  EXPECT_EQ(window_class->lpszMenuName, nullptr);
  EXPECT_EQ(ui.registered_class_name(), "TavlinVerifyTrayWindow");
  EXPECT_EQ(ui.created_window_class(), "TavlinVerifyTrayWindow");
  EXPECT_EQ(ui.created_window_title(), "TavlinVerifyTray");

  EXPECT_EQ(TrayIcon::trayWindow(), FakeShellUi::Window());
  EXPECT_EQ(TrayIcon::taskbarCreatedMessage(), FakeShellUi::kTaskbarCreated);
  EXPECT_EQ(IconPath(TrayIcon::normalIcon()), kNormalPath);
  EXPECT_EQ(IconPath(TrayIcon::warningIcon()), kWarningPath);

  // Two loads in total mean that both files loaded at the first attempt, without extraction or
  // other sizes.
  const auto loads = ui.image_loads();
  ASSERT_EQ(loads.size(), 2u);
  for (const auto& load : loads) {
    EXPECT_EQ(load.instance, nullptr);
    EXPECT_EQ(load.type, IMAGE_ICON);
    EXPECT_EQ(load.flags, LR_LOADFROMFILE);
    EXPECT_EQ(load.width, 16);
    EXPECT_EQ(load.height, 16);
  }
  EXPECT_EQ(loads[0].path, kNormalPath);
  EXPECT_EQ(loads[1].path, kWarningPath);

  const NOTIFYICONDATAW added = ui.notify_calls()[0].data;
  // 976 bytes is the full structure on 64-bit Windows. The shell reads cbSize to tell which layout
  // it was given, so the literal also catches a struct declared with the wrong fields or padding.
  EXPECT_EQ(added.cbSize, 976u);
  EXPECT_EQ(added.hWnd, FakeShellUi::Window());
  EXPECT_EQ(added.uID, 1u);
  EXPECT_EQ(added.uFlags, NIF_MESSAGE | NIF_ICON | NIF_TIP);
  // 1 for the message, 2 for the icon and 4 for the tip. A field whose flag is missing is ignored
  // by the shell.
  EXPECT_EQ(added.uFlags, 7u);
  // The value lies in the range from WM_USER (0x0400) up, which is left to a window class for its
  // own messages, so it cannot be confused with a system message.
  EXPECT_EQ(added.uCallbackMessage, 0x0401u);
  EXPECT_EQ(added.hIcon, TrayIcon::normalIcon());
  EXPECT_EQ(ui.notify_calls()[0].tip(), app::Brand::BrandDisplayName());
  EXPECT_EQ(added.szInfo[0], u'\0');
  EXPECT_EQ(added.szInfoTitle[0], u'\0');
  EXPECT_EQ(added.dwState, 0u);
  EXPECT_EQ(added.dwStateMask, 0u);
  EXPECT_EQ(added.uTimeout, 0u);
  EXPECT_EQ(added.dwInfoFlags, 0u);
  EXPECT_EQ(added.guidItem.Data1, 0u);
  EXPECT_EQ(added.hBalloonIcon, nullptr);

  // The set-up in its order, then the loop.
  std::vector<std::string> order;
  // Runs of the same name are folded into one, since the width and the height each need their own
  // GetSystemMetrics call. Repeats that are not adjacent stay, which is how the second icon's
  // three calls remain visible in the expected list.
  for (const std::string& name : ui.CallNames()) {
    if (order.empty() || order.back() != name) order.push_back(name);
  }
  const std::vector<std::string> expected = {
      "CoInitializeEx", "GetModuleHandleW", "LoadCursorW", "RegisterClassExW", "CreateWindowExW",
      "RegisterWindowMessageW", "GetFileAttributesW", "GetSystemMetrics", "LoadImageW",
      "GetFileAttributesW", "GetSystemMetrics", "LoadImageW", "Shell_NotifyIconW", "GetMessageW"};
  EXPECT_EQ(order, expected);
  EXPECT_TRUE(reports.captures().empty());
}

// A Windows call that fails need not set an error, and the thread's last error then still holds
// the value of some earlier call. Clearing it first keeps such a stale number out of the report.
// The steps below are chosen so that each listed function is called at least once.
TEST_F(TrayTest, TheLastErrorIsClearedBeforeEveryCallWhoseErrorIsRecorded) {
  ui.ChooseFromMenu([](const FakeShellUi::TrackedMenu&) { return TrayIcon::kCheckForUpdatesCommand; });
  StartTray();
  EXPECT_EQ(Click(WM_RBUTTONUP), 0);
  TrayIcon::SetStartupError(true);
  TrayIcon::RemoveIcon();
  // The fake records a refused call too. The first click has already gone through the complete
  // menu path, so this one adds a failing CreatePopupMenu to the calls examined.
  ui.FailCreatePopupMenu();
  Click(WM_LBUTTONUP);

  const std::set<std::string> recorded = {
      "GetModuleHandleW", "LoadCursorW",      "RegisterClassExW",    "CreateWindowExW",
      "GetMessageW",      "Shell_NotifyIconW", "CreatePopupMenu",     "AppendMenuW",
      "GetCursorPos",     "SetForegroundWindow", "TrackPopupMenuEx",  "PostMessageW",
      "DestroyMenu",      "LoadImageW"};
  std::set<std::string> seen;
  for (const auto& call : ui.calls()) {
    if (!recorded.contains(call.name)) continue;
    seen.insert(call.name);
    EXPECT_EQ(call.last_error_at_entry, 0u) << call.name;
  }
  // Without this comparison, a listed function that was never called would pass unnoticed.
  EXPECT_EQ(seen, recorded);
}

TEST_F(TrayTest, AFailedWindowSetUpIsReportedWithTheRecordedErrorAndTheTrayStaysWithoutIcon) {
  struct Case {
    const char* name;
    std::function<void(FakeShellUi&)> fail;
    const char* report;
  };
  // The number in each report is the decimal value of the error constant:
  // ERROR_CLASS_ALREADY_EXISTS is 1410 and ERROR_NOT_ENOUGH_MEMORY is 8.
  const Case cases[] = {
      {"class refused", [](FakeShellUi& f) { f.FailRegisterClass(ERROR_CLASS_ALREADY_EXISTS); },
       "RegisterClassExW failed: 1410"},
      // A call that fails without an error of its own shows the cleared value.
      {"class refused silently", [](FakeShellUi& f) { f.FailRegisterClass(0); },
       "RegisterClassExW failed: 0"},
      {"window refused", [](FakeShellUi& f) { f.FailCreateWindow(ERROR_NOT_ENOUGH_MEMORY); },
       "CreateWindowExW failed: 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShellUi failing;
    failing.AddIconFile(kNormalPath, kAllSizes);
    failing.AddIconFile(kWarningPath, kAllSizes);
    c.fail(failing);
    // Constructing a recorder makes it the receiver of reports. One per case keeps the previous
    // case's report out of the exact comparison below.
    RecordingErrorReporting case_reports;
    {
      platform::ScopedOverride<platform::ShellUi> use(failing);
      TrayIcon::Initialize();
      WaitForTrayThreadEnd();
      EXPECT_EQ(case_reports.ExceptionMessages(), std::vector<std::string>{c.report});
      EXPECT_EQ(TrayIcon::trayWindow(), nullptr);
      EXPECT_TRUE(failing.notify_calls().empty());
      // The icons are loaded after the window is created, so a failed window means that no file is
      // touched.
      EXPECT_TRUE(failing.image_loads().empty());

      // Without a window, updates make no call; a delete is refused quietly.
      TrayIcon::SetStartupError(true);
      EXPECT_TRUE(failing.notify_calls().empty());
      // Unlike the setters, RemoveIcon does not test for a window first. The call goes out with a
      // null window and the result 0, and nothing is raised.
      TrayIcon::RemoveIcon();
      ASSERT_EQ(failing.notify_calls().size(), 1u);
      EXPECT_EQ(failing.notify_calls()[0].message, NIM_DELETE);
      EXPECT_EQ(failing.notify_calls()[0].result, 0);
      // Has to run inside this block, while the override and the case's fake are still in place.
      // It also lets the next case start a tray, since Initialize starts one only once until a
      // reset.
      TrayIcon::ResetForTesting();
    }
  }
}

TEST_F(TrayTest, AMissingWarningIconEndsTheTrayAfterTheNormalIconLoaded) {
  FakeShellUi without_warning;
  without_warning.AddIconFile(kNormalPath, kAllSizes);
  platform::ScopedOverride<platform::ShellUi> use(without_warning);
  TrayIcon::Initialize();
  WaitForTrayThreadEnd();
  EXPECT_EQ(ReportedErrors(),
            std::vector<std::string>{
                "Failed to load required tray icon file 'C:\\Program Files\\Tavlin\\tray-warning.ico'."});
  EXPECT_EQ(reports.captures().size(), 1u);  // a missing file gives no loader message
  // The files are loaded in order, normal then warning, after the window exists. The failure of
  // the second leaves the window and the first icon set, but the thread ends before any NIM_ADD.
  EXPECT_NE(TrayIcon::normalIcon(), nullptr);
  EXPECT_EQ(TrayIcon::warningIcon(), nullptr);
  EXPECT_EQ(TrayIcon::trayWindow(), FakeShellUi::Window());
  EXPECT_TRUE(without_warning.notify_calls().empty());
  // The reset cannot be left to TearDown here, because the local fake is gone by then.
  TrayIcon::ResetForTesting();
}

TEST_F(TrayTest, AFileWithoutALoadableIconWarnsThenEndsTheTray) {
  FakeShellUi broken;
  // The file exists, so it passes the attribute check, but no size loads and extraction fails.
  // That takes the loader through all its fallbacks to a null result.
  broken.AddIconFile(kNormalPath, {}, /*extractable=*/false);
  broken.AddIconFile(kWarningPath, kAllSizes);
  platform::ScopedOverride<platform::ShellUi> use(broken);
  TrayIcon::Initialize();
  WaitForTrayThreadEnd();

  const auto captures = reports.captures();
  // Two layers report in turn: the loader warns when it enters the size fallback, then the null
  // result becomes the error for a required file, which ends the thread.
  ASSERT_EQ(captures.size(), 2u);
  EXPECT_EQ(captures[0].message,
            "Tray icon loader warning: TryLoadIcon failed for requested size 16x16 and "
            "TryExtractSmallIcon also failed for 'C:\\Program Files\\Tavlin\\tray.ico'. Entering "
            "size fallback logic.");
  EXPECT_EQ(captures[0].level, SentryLevel::Warning);
  EXPECT_EQ(ReportedErrors(),
            std::vector<std::string>{
                "Failed to load required tray icon file 'C:\\Program Files\\Tavlin\\tray.ico'."});
  EXPECT_TRUE(broken.notify_calls().empty());
  TrayIcon::ResetForTesting();
}

// The loader tries the system's small-icon size, then extraction, then square sizes upward from 16
// to 256, and finally 0 for the file's own size. A square size equal to the first attempt is left
// out: for 24 by 24 the list runs 16, 20, 28. The first success ends the search.
TEST_F(TrayTest, TheIconLoaderFallsBackThroughExtractionAndTheSizeLadder) {
  constexpr const char* kPath = "C:\\icons\\tray.ico";
  struct Case {
    const char* name;
    int cx, cy;
    std::set<int> loadable;
    bool extractable;
    std::vector<int> tried;  // square sizes, in order; -1 for the cx by cy attempt
    int loaded_at;           // -1: extracted; -2: none
    std::optional<SentryLevel> message;
  };
  const Case cases[] = {
      {"the small-icon size loads", 16, 16, {16}, true, {-1}, 16, std::nullopt},
      {"extraction", 16, 16, {48}, true, {-1}, -1, SentryLevel::Info},
      // 16 by 16 was the first attempt: the ladder starts at 20.
      {"the ladder from 20", 16, 16, {48}, false, {-1, 20, 24, 28, 32, 40, 48}, 48,
       SentryLevel::Warning},
      // 20 by 24 is not square: the ladder tries 20 as well.
      {"a non-square size", 20, 24, {20}, false, {-1, 16, 20}, 20, SentryLevel::Warning},
      {"only the file's own size", 24, 24, {0}, false,
       {-1, 16, 20, 28, 32, 40, 48, 64, 96, 128, 256, 0}, 0, SentryLevel::Warning},
      {"nothing loads", 32, 32, {}, false, {-1, 16, 20, 24, 28, 40, 48, 64, 96, 128, 256, 0}, -2,
       SentryLevel::Warning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShellUi loader;
    loader.SetSmallIconSize(c.cx, c.cy);
    loader.AddIconFile(kPath, c.loadable, c.extractable);
    RecordingErrorReporting case_reports;
    platform::ScopedOverride<platform::ShellUi> use(loader);

    // The loader needs no tray thread or window, so it is called directly on the test's thread.
    const HICON icon = TrayIcon::LoadIconForTray(kPath);

    std::vector<int> tried;
    std::optional<int> loaded_at;
    for (const auto& load : loader.image_loads()) {
      EXPECT_EQ(load.path, kPath);
      EXPECT_EQ(load.type, IMAGE_ICON);
      EXPECT_EQ(load.flags, LR_LOADFROMFILE);
      // An empty list marks the first attempt, which uses the system's width and height as they
      // are. The push below must come after this test, or that attempt would be taken for one of
      // the square sizes.
      if (tried.empty()) {
        EXPECT_EQ(load.width, c.cx);
        EXPECT_EQ(load.height, c.cy);
      } else {
        EXPECT_EQ(load.width, load.height);
      }
      tried.push_back(tried.empty() ? -1 : load.width);
      // The null test matters when nothing loads: icon is null then, and each failed attempt would
      // otherwise count as a match. An extracted icon matches no load, so loaded_at stays empty.
      if (load.result != nullptr && load.result == icon) loaded_at = load.width;
    }
    EXPECT_EQ(tried, c.tried);
    if (c.loaded_at == -2) {
      EXPECT_EQ(icon, nullptr);
    } else if (c.loaded_at == -1) {
      ASSERT_NE(icon, nullptr);
      EXPECT_FALSE(loaded_at.has_value()) << "the extracted icon was expected";
    } else {
      EXPECT_EQ(loaded_at, c.loaded_at);
    }
    for (const auto& call : loader.calls()) {
      if (call.name == "LoadImageW" || call.name == "ExtractIconExW") {
        EXPECT_EQ(call.last_error_at_entry, 0u) << call.name;
      }
    }
    const auto captures = case_reports.captures();
    const std::string size = std::to_string(c.cx) + "x" + std::to_string(c.cy);
    // A load at the first attempt is silent, extraction gives one Info message, and the size
    // fallback gives one Warning. That warning is sent on entry, so it is the same whether or not
    // a later size loads, and its count does not grow with the sizes tried.
    if (!c.message) {
      EXPECT_TRUE(captures.empty());
    } else if (*c.message == SentryLevel::Info) {
      ASSERT_EQ(captures.size(), 1u);
      EXPECT_EQ(captures[0].level, SentryLevel::Info);
      EXPECT_EQ(captures[0].message,
                "Tray icon load fallback used: TryLoadIcon failed for requested size " + size +
                    ", TryExtractSmallIcon succeeded for 'C:\\icons\\tray.ico'.");
    } else {
      ASSERT_EQ(captures.size(), 1u);
      EXPECT_EQ(captures[0].level, SentryLevel::Warning);
      EXPECT_EQ(captures[0].message,
                "Tray icon loader warning: TryLoadIcon failed for requested size " + size +
                    " and TryExtractSmallIcon also failed for 'C:\\icons\\tray.ico'. Entering size "
                    "fallback logic.");
    }
  }
}

// The attribute check comes before any load, and a directory fails it although it has attributes.
// This loader stays silent about both; it is LoadRequiredIconFile that turns a null result into an
// error.
TEST_F(TrayTest, TheIconLoaderReturnsNothingForAMissingFileOrADirectory) {
  ui.AddDirectory("C:\\icons");
  EXPECT_EQ(TrayIcon::LoadIconForTray("C:\\icons"), nullptr);
  EXPECT_EQ(TrayIcon::LoadIconForTray("C:\\icons\\missing.ico"), nullptr);
  EXPECT_TRUE(ui.image_loads().empty());
  EXPECT_TRUE(reports.captures().empty());
}

TEST_F(TrayTest, TheIconFilesAreTakenFromTheExecutablesDirectory) {
  // The path mixes both separators, and the cut has to fall at the last one of either kind.
  // Looking for one kind only would give the wrong directory here or in the second half.
  environment.SetModuleFileName("D:\\Other Place/bin\\tavlin-verify.exe");
  ui.AddIconFile("D:\\Other Place/bin\\tray.ico", {16});
  EXPECT_EQ(IconPath(TrayIcon::LoadRequiredIconFile("tray.ico")), "D:\\Other Place/bin\\tray.ico");

  environment.SetModuleFileName("/opt/tavlin/bin/tavlin-verify");
  ui.AddIconFile("/opt/tavlin/bin/tray.ico", {16});
  EXPECT_EQ(IconPath(TrayIcon::LoadRequiredIconFile("tray.ico")), "/opt/tavlin/bin/tray.ico");
}

TEST_F(TrayTest, AFailingReporterDoesNotStopTheIconLoader) {
  reports.Fail(true);
  // With no loadable size but an extractable icon, the loader sends its Info message on the way to
  // success. The failing reporter is therefore reached, and the icon must still come back.
  ui.AddIconFile("C:\\icons\\tray.ico", {}, /*extractable=*/true);
  EXPECT_NE(TrayIcon::LoadIconForTray("C:\\icons\\tray.ico"), nullptr);
  EXPECT_NO_THROW(TrayIcon::SafeCapture(std::make_exception_ptr(std::runtime_error("x"))));
  EXPECT_NO_THROW(TrayIcon::SafeCaptureMessage("x", SentryLevel::Info));
}

TEST_F(TrayTest, TheMenuForEachCombinationOfTheWarningFlags) {
  struct Case {
    bool permissions;
    bool startup;
    std::vector<Entry> entries;
  };
  const Case cases[] = {
      {false, false, {kCheckForUpdates, kQuit}},
      {true, false, {kOpenSettings, kSeparator, kCheckForUpdates, kQuit}},
      {false, true, {kRetry, kSeparator, kCheckForUpdates, kQuit}},
      {true, true, {kOpenSettings, kSeparator, kRetry, kSeparator, kCheckForUpdates, kQuit}},
  };
  StartTray();
  // Counts the menus over all cases. The increment in the assertion below demands exactly one more
  // menu per click.
  std::size_t shown = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "permissions " << c.permissions << ", startup " << c.startup);
    TrayIcon::SetPermissionsError(c.permissions);
    // Each setter sends its own modify. The last record is the one from this call, when both flags
    // already have the case's values.
    TrayIcon::SetStartupError(c.startup);
    // The image follows the flags.
    const auto modified = ui.notify_calls().back();
    EXPECT_EQ(modified.message, NIM_MODIFY);
    EXPECT_EQ(IconPath(modified.data.hIcon),
              c.permissions || c.startup ? kWarningPath : kNormalPath);

    EXPECT_EQ(Click(WM_RBUTTONUP), 0);
    const auto menus = ui.tracked_menus();
    ASSERT_EQ(menus.size(), ++shown);
    const auto& menu = menus.back();
    EXPECT_EQ(menu.entries, c.entries);
    // 0x0002 for the right button, 0x0020 for bottom alignment and 0x0100 for the returned
    // command. With the last flag the chosen id comes back as the call's result, and 0 means that
    // the menu was dismissed.
    EXPECT_EQ(menu.flags, 0x0122u);
    EXPECT_EQ(menu.flags, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN | TPM_RETURNCMD);
    EXPECT_EQ(menu.x, 120);
    EXPECT_EQ(menu.y, 340);
    EXPECT_EQ(menu.owner, FakeShellUi::Window());
    // Dismissed: the menu is destroyed and nothing runs.
    EXPECT_TRUE(ui.live_menus().empty());
  }
  EXPECT_EQ(ui.menus_created(), 4);
  EXPECT_TRUE(updates.calls().empty());
  EXPECT_EQ(ui.default_calls(), 0);
}

// Windows needs the owner window in the foreground, or the menu does not close when the user
// clicks elsewhere. The empty message posted afterwards is the documented companion step, which
// lets the menu be opened again properly. Both depend on their place around TrackPopupMenuEx.
TEST_F(TrayTest, ShowingTheMenuMakesTheWindowForegroundThenPostsANullMessage) {
  StartTray();
  Click(WM_LBUTTONUP);
  std::vector<std::string> order;
  bool in_menu = false;
  for (const std::string& name : ui.CallNames()) {
    if (name == "CreatePopupMenu") in_menu = true;
    // AppendMenuW is left out because its count depends on the flags, not on the order under test.
    if (in_menu && name != "AppendMenuW") order.push_back(name);
    // The break comes after the push, so DestroyMenu is the last name in the list.
    if (name == "DestroyMenu") break;
  }
  EXPECT_EQ(order, (std::vector<std::string>{"CreatePopupMenu", "GetCursorPos", "SetForegroundWindow",
                                             "TrackPopupMenuEx", "PostMessageW", "DestroyMenu"}));
  EXPECT_EQ(ui.posted_messages(), std::vector<UINT>{WM_NULL});
}

TEST_F(TrayTest, OnlyButtonReleasesAndTheContextMenuKeyOpenTheMenu) {
  struct Case {
    UINT mouse;
    LPARAM high_word;
    bool opens;
  };
  const Case cases[] = {
      {WM_LBUTTONUP, 0, true},      {WM_RBUTTONUP, 0, true},       {WM_CONTEXTMENU, 0, true},
      {WM_RBUTTONUP, 0x1234, true},  // only the low word counts
      {WM_MOUSEMOVE, 0, false},     {WM_LBUTTONDOWN, 0, false},    {WM_RBUTTONDOWN, 0, false},
      {WM_LBUTTONDBLCLK, 0, false}, {WM_MBUTTONUP, 0, false},
  };
  StartTray();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mouse message " << c.mouse);
    // The fake's counts keep growing over the cases, so each click is judged by the difference it
    // makes.
    const std::size_t menus = ui.tracked_menus().size();
    const int defaults = ui.default_calls();
    const LRESULT result = Click(c.mouse, c.high_word);
    EXPECT_EQ(ui.tracked_menus().size(), menus + (c.opens ? 1 : 0));
    // A handled click returns 0. The others must return what default processing returned, not a
    // fixed value.
    EXPECT_EQ(result, c.opens ? 0 : FakeShellUi::kDefaultResult);
    EXPECT_EQ(ui.default_calls(), defaults + (c.opens ? 0 : 1));
  }
}

TEST_F(TrayTest, TheStoredActionsRunOnPoolTasksWithoutBeingWaitedFor) {
  StartTray();
  std::atomic<int> retries{0};
  std::atomic<int> settings{0};
  std::atomic<bool> on_pool{true};
  TrayIcon::SetStartupRetryAction([&] {
    // The flag is written before the counter is raised. Once the test sees the new count, the flag
    // already includes this run.
    on_pool = on_pool && async::ThreadPool::OnWorkerThread();
    ++retries;
  });
  TrayIcon::SetOpenPermissionsAction([&] {
    on_pool = on_pool && async::ThreadPool::OnWorkerThread();
    ++settings;
  });
  // The command returns as soon as the task is queued, so the result says nothing about whether
  // the action has run. Hence the wait on the counter.
  EXPECT_EQ(Command(1000), 0);
  ASSERT_TRUE(WaitUntil([&] { return retries == 1; }));
  EXPECT_EQ(Command(1003), 0);
  ASSERT_TRUE(WaitUntil([&] { return settings == 1; }));

  // A later registration replaces the earlier one.
  std::atomic<int> replaced{0};
  TrayIcon::SetStartupRetryAction([&] { ++replaced; });
  Command(1000);
  ASSERT_TRUE(WaitUntil([&] { return replaced == 1; }));
  // Checked after the replacement has run, so it shows that the third command did not also run the
  // first action.
  EXPECT_EQ(retries, 1);
  EXPECT_TRUE(on_pool);
  EXPECT_TRUE(reports.captures().empty());
}

TEST_F(TrayTest, ARetryOrSettingsCommandWithoutAnActionDoesNothing) {
  StartTray();
  // Both ids count as handled even with nothing stored: they return 0 and do not reach default
  // processing.
  EXPECT_EQ(Command(1000), 0);
  EXPECT_EQ(Command(1003), 0);
  EXPECT_EQ(ui.default_calls(), 0);
  EXPECT_TRUE(reports.captures().empty());
}

TEST_F(TrayTest, AnActionThatThrowsIsReportedOnceAndTheMenuKeepsWorking) {
  std::atomic<int> runs{0};
  TrayIcon::SetOpenPermissionsAction([&] {
    ++runs;
    throw std::runtime_error("explorer could not be started");
  });
  TrayIcon::SetPermissionsError(true);
  ui.ChooseFromMenu([](const FakeShellUi::TrackedMenu&) { return TrayIcon::kOpenPermissionsCommand; });
  StartTray();
  Click(WM_RBUTTONUP);
  // The action throws on a pool thread, after the click has returned, so the report has to be
  // waited for.
  ASSERT_TRUE(WaitUntil([&] { return reports.captures().size() == 1; }));
  EXPECT_EQ(ReportedErrors(), std::vector<std::string>{"explorer could not be started"});

  // A second choice must run the action again and give a second report, which shows that the
  // exception neither removed the stored action nor stopped the tray thread.
  Click(WM_RBUTTONUP);
  ASSERT_TRUE(WaitUntil([&] { return reports.captures().size() == 2; }));
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(ui.live_menus().empty());
}

TEST_F(TrayTest, CheckForUpdatesStartsAManualCheckOnTheTrayThread) {
  std::string thread;
  updates.OnUpdate([&](bool) { thread = ThreadName(); });
  ui.ChooseFromMenu([](const FakeShellUi::TrackedMenu&) { return TrayIcon::kCheckForUpdatesCommand; });
  StartTray();
  EXPECT_EQ(Click(WM_RBUTTONUP), 0);
  // Read without waiting, because the check is started within the click itself. The recorded value
  // true marks it as a manual check.
  EXPECT_EQ(updates.calls(), std::vector<bool>{true});
  EXPECT_TRUE(IsTrayThreadName(thread)) << thread;
  EXPECT_TRUE(ui.live_menus().empty());
  // A manual check that finds nothing newer says so.
  ASSERT_TRUE(updates.WaitForRuns());
  ASSERT_EQ(updates.boxes().size(), 1u);
  EXPECT_EQ(updates.boxes()[0].text, app::Brand::BrandDisplayName() + " is already up to date.");
  EXPECT_TRUE(reports.captures().empty());

  // The command's high word plays no part.
  EXPECT_EQ(Command((1u << 16) | 1001u), 0);
  EXPECT_EQ(updates.calls(), (std::vector<bool>{true, true}));
}

TEST_F(TrayTest, AFailingUpdateCheckIsReportedAndTheTrayGoesOn) {
  updates.OnUpdate([](bool) { throw std::runtime_error("update feed unreachable"); });
  StartTray();
  EXPECT_EQ(Command(1001), 0);
  // Unlike the stored actions, the check is called on the tray thread, so its exception is caught
  // and reported before the command returns. If it got out of the window procedure, the loop would
  // end with it.
  EXPECT_EQ(ReportedErrors(), std::vector<std::string>{"update feed unreachable"});
  EXPECT_EQ(Click(WM_RBUTTONUP), 0);
  EXPECT_EQ(ui.tracked_menus().size(), 1u);
}

TEST_F(TrayTest, OtherCommandsAndMessagesGoToDefaultProcessing) {
  StartTray();
  // 999 and 1004 lie just outside the command ids 1000 to 1003, and 0 is what a dismissed menu
  // gives.
  for (const WPARAM id : {0u, 999u, 1004u, 2000u}) {
    EXPECT_EQ(Command(id), FakeShellUi::kDefaultResult) << id;
  }
  EXPECT_EQ(ui.Deliver(WM_CLOSE, 0, 0), FakeShellUi::kDefaultResult);
  // Four commands and WM_CLOSE.
  EXPECT_EQ(ui.default_calls(), 5);
  EXPECT_TRUE(updates.calls().empty());
}

TEST_F(TrayTest, ADismissedMenuRunsNothingAndIsDestroyed) {
  TrayIcon::SetStartupError(true);
  std::atomic<int> retries{0};
  TrayIcon::SetStartupRetryAction([&] { ++retries; });
  // No choice is set on the fake, so its menu ends as dismissed, although the retry entry is shown
  // and has an action.
  StartTray();
  EXPECT_EQ(Click(WM_RBUTTONUP), 0);
  EXPECT_EQ(ui.tracked_menus().size(), 1u);
  EXPECT_TRUE(ui.live_menus().empty());
  EXPECT_EQ(ui.default_calls(), 0);
  EXPECT_EQ(retries, 0);
  EXPECT_TRUE(updates.calls().empty());
}

TEST_F(TrayTest, WithoutAPopupMenuTheClickIsIgnored) {
  ui.FailCreatePopupMenu();
  StartTray();
  EXPECT_EQ(Click(WM_RBUTTONUP), 0);
  EXPECT_TRUE(ui.tracked_menus().empty());
  const auto names = ui.CallNames();
  // Neither call may be made with the null handle of the menu that was not created.
  EXPECT_EQ(std::count(names.begin(), names.end(), "AppendMenuW"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "DestroyMenu"), 0);
  EXPECT_TRUE(reports.captures().empty());
}

TEST_F(TrayTest, AFailedCursorReadShowsTheMenuAtTheOrigin) {
  ui.FailGetCursorPos();
  StartTray();
  Click(WM_RBUTTONUP);
  // A failed read costs the menu its position, not its appearance: it is still shown, at 0, 0.
  ASSERT_EQ(ui.tracked_menus().size(), 1u);
  EXPECT_EQ(ui.tracked_menus()[0].x, 0);
  EXPECT_EQ(ui.tracked_menus()[0].y, 0);
}

TEST_F(TrayTest, EverySetterCallSendsAModifyWithTheCurrentImageAndTooltip) {
  StartTray();
  struct Step {
    std::function<void()> set;
    const char* image;
  };
  // The warning image stays until both flags are clear. The fifth step clears the start-up flag
  // while the permissions flag is still set, so the image changes back only at the sixth.
  const Step steps[] = {
      {[] { TrayIcon::SetStartupError(false); }, kNormalPath},  // unchanged, still sent
      {[] { TrayIcon::SetStartupError(true); }, kWarningPath},
      {[] { TrayIcon::SetStartupError(true); }, kWarningPath},
      {[] { TrayIcon::SetPermissionsError(true); }, kWarningPath},
      {[] { TrayIcon::SetStartupError(false); }, kWarningPath},
      {[] { TrayIcon::SetPermissionsError(false); }, kNormalPath},
  };
  std::size_t calls = ui.notify_calls().size();
  for (const Step& step : steps) {
    step.set();
    const auto sent = ui.notify_calls();
    ASSERT_EQ(sent.size(), ++calls);
    const auto& modify = sent.back();
    EXPECT_EQ(modify.message, NIM_MODIFY);
    EXPECT_EQ(modify.data.cbSize, 976u);
    EXPECT_EQ(modify.data.hWnd, FakeShellUi::Window());
    EXPECT_EQ(modify.data.uID, 1u);
    // NIF_MESSAGE is left out of a modify, so the shell keeps the callback message it was given by
    // the add.
    EXPECT_EQ(modify.data.uFlags, NIF_ICON | NIF_TIP);
    EXPECT_EQ(modify.data.uCallbackMessage, 0u);
    EXPECT_EQ(IconPath(modify.data.hIcon), step.image);
    EXPECT_EQ(modify.tip(), app::Brand::BrandDisplayName());
  }
}

TEST_F(TrayTest, AFlagSetBeforeTheWindowExistsMakesNoCallAndTheFirstAddShowsTheWarning) {
  TrayIcon::SetPermissionsError(true);
  // The flag is only stored at this point. The add made later on the tray thread reads it to pick
  // the image.
  EXPECT_TRUE(ui.calls().empty());
  StartTray();
  EXPECT_EQ(IconPath(ui.notify_calls()[0].data.hIcon), kWarningPath);
}

TEST_F(TrayTest, TaskbarCreatedAddsTheIconAgainWithTheCurrentImage) {
  // The shell is not ready at start-up and refuses the first add.
  ui.RefuseNotifyIcon(NIM_ADD, true);
  StartTray();
  EXPECT_EQ(ui.notify_calls()[0].result, 0);
  EXPECT_TRUE(reports.captures().empty());

  TrayIcon::SetStartupError(true);
  ui.RefuseNotifyIcon(NIM_ADD, false);
  // The shell broadcasts this message when it creates the taskbar, and icons added earlier are
  // gone by then. The tray answers with a complete add, callback message included, using the flags
  // as they are now.
  EXPECT_EQ(ui.Deliver(FakeShellUi::kTaskbarCreated, 0, 0), 0);
  const auto added = ui.notify_calls().back();
  EXPECT_EQ(added.message, NIM_ADD);
  EXPECT_EQ(added.result, 1);
  EXPECT_EQ(added.data.uFlags, 7u);
  EXPECT_EQ(added.data.uCallbackMessage, 0x0401u);
  EXPECT_EQ(IconPath(added.data.hIcon), kWarningPath);
  EXPECT_EQ(ui.default_calls(), 0);
}

TEST_F(TrayTest, WithoutTheTaskbarCreatedMessageNoMessageMatchesItsIdZero) {
  // RegisterWindowMessageW returns 0 when it fails. If the window procedure compared messages with
  // that 0, each WM_NULL posted after a menu would add the icon again.
  ui.SetTaskbarCreatedMessage(0);
  StartTray();
  EXPECT_EQ(TrayIcon::taskbarCreatedMessage(), 0u);
  // WM_NULL, the message posted after every menu, is id 0.
  EXPECT_EQ(ui.Deliver(WM_NULL, 0, 0), FakeShellUi::kDefaultResult);
  EXPECT_EQ(ui.notify_calls().size(), 1u);
}

TEST_F(TrayTest, ALongDisplayNameShowsAsItsFirst127Characters) {
  std::string name;
  for (int i = 0; i < 130; ++i) name += static_cast<char>('a' + i % 26);
  TrayIcon::SetDisplayNameForTesting(name);
  StartTray();
  const auto added = ui.notify_calls()[0];
  // szTip has room for 128 characters including the terminator, so the 130 letters are cut to 127
  // and the last element stays zero.
  EXPECT_EQ(added.tip(), name.substr(0, 127));
  EXPECT_EQ(added.data.szTip[127], u'\0');

  // Exactly 127 characters is the longest name that fits uncut. The setter then sends a record,
  // which shows that the name is read anew for each one.
  TrayIcon::SetDisplayNameForTesting(name.substr(0, 127));
  TrayIcon::SetStartupError(true);
  EXPECT_EQ(ui.notify_calls().back().tip(), name.substr(0, 127));
}

TEST_F(TrayTest, WmDestroyRemovesTheIconAndEndsTheMessageLoop) {
  StartTray();
  EXPECT_EQ(ui.Deliver(WM_DESTROY, 0, 0), 0);
  WaitForTrayThreadEnd();
  const auto deleted = ui.notify_calls().back();
  EXPECT_EQ(deleted.message, NIM_DELETE);
  EXPECT_EQ(deleted.data.cbSize, 976u);
  EXPECT_EQ(deleted.data.hWnd, FakeShellUi::Window());
  EXPECT_EQ(deleted.data.uID, 1u);
  // The window and the id are enough to name the icon, so a delete carries no flags, image or tip.
  EXPECT_EQ(deleted.data.uFlags, 0u);
  EXPECT_EQ(deleted.data.hIcon, nullptr);
  EXPECT_EQ(deleted.tip(), "");
  EXPECT_TRUE(reports.captures().empty());

  // The rest of the app goes on: the setters still work.
  TrayIcon::SetStartupError(true);
  // A setter makes no call without a stored window, so this modify shows that the handle is still
  // held after the loop has ended.
  EXPECT_EQ(ui.notify_calls().back().message, NIM_MODIFY);
}

TEST_F(TrayTest, AFailingGetMessageEndsTheLoopWithoutAReport) {
  StartTray();
  // GetMessageW returns -1 on failure, which is not zero. A loop that merely tested for a non-zero
  // result would spin here forever.
  ui.FailNextGetMessage();
  WaitForTrayThreadEnd();
  EXPECT_TRUE(reports.captures().empty());
}

TEST_F(TrayTest, RemovingTheIconWithoutAWindowOrTwiceRaisesNothing) {
  EXPECT_NO_THROW(TrayIcon::RemoveIcon());
  ASSERT_EQ(ui.notify_calls().size(), 1u);
  EXPECT_EQ(ui.notify_calls()[0].data.hWnd, nullptr);
  EXPECT_EQ(ui.notify_calls()[0].result, 0);

  // StartTray cannot be used in this test: it expects the first recorded call to be the add, and
  // here that is the refused delete.
  TrayIcon::Initialize();
  ASSERT_TRUE(ui.WaitForNotifyCalls(2));
  EXPECT_EQ(ui.notify_calls()[1].message, NIM_ADD);
  TrayIcon::RemoveIcon();
  // The second removal still makes its call. The tray keeps no note of whether the icon is present
  // and leaves that to the shell.
  TrayIcon::RemoveIcon();
  const auto sent = ui.notify_calls();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[2].message, NIM_DELETE);
  EXPECT_EQ(sent[3].message, NIM_DELETE);
}

TEST_F(TrayTest, TheTrayIsStartedOnceAndARefusedThreadIsReported) {
  threads.Refuse(true);
  TrayIcon::Initialize();
  const auto errors = ReportedErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("thread creation refused")) << errors[0];
  threads.Refuse(false);
  // The start counts as used even though the thread was refused, so this call does nothing
  // although a thread would now be granted.
  TrayIcon::Initialize();
  EXPECT_EQ(threads.started(), 0);
  EXPECT_TRUE(ui.calls().empty());
}

TEST_F(TrayTest, AFailedApartmentIsReportedAndTheTrayStillStarts) {
  ui.SetCoInitializeResult(RPC_E_CHANGED_MODE);
  StartTray();
  // The result code is printed in hexadecimal, where the window set-up errors are decimal. The
  // icon was added in spite of it, or StartTray would have failed.
  EXPECT_EQ(ReportedErrors(), std::vector<std::string>{"CoInitializeEx failed: 0x80010106"});
}

// The quit command: the delete call, then the normal process exit.
void QuitFromTheMenu(FakeShellUi& ui) {
  // Runs while the process is exiting, so the last recorded call shows whether the icon was
  // removed beforehand. It writes to stderr because that is the output a death test compares.
  app::ProcessExit::AddHandler([&ui] {
    const auto last = ui.notify_calls().back();
    std::fprintf(stderr, "last icon call: %s of icon %u\n",
                 last.message == NIM_DELETE ? "NIM_DELETE" : "another", last.data.uID);
  });
  ui.ChooseFromMenu([](const FakeShellUi::TrackedMenu&) { return TrayIcon::kQuitCommand; });
  TrayIcon::Initialize();
  // Returning without an exit makes the death test fail, which is the wanted outcome when the icon
  // never appears.
  if (!ui.WaitForNotifyCalls(1)) return;
  ui.Deliver(TrayIcon::kCallbackMessage, TrayIcon::kIconId, WM_RBUTTONUP);
}

TEST_F(TrayTest, QuitRemovesTheIconAndEndsTheProcessWithCodeZero) {
  // This style runs the program again for the child process instead of only forking it. A plain
  // fork copies just the calling thread, which is unsuitable for code that uses other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(QuitFromTheMenu(ui), ::testing::ExitedWithCode(0), "last icon call: NIM_DELETE of icon 1");
}

}  // namespace
}  // namespace tavlin::testing
