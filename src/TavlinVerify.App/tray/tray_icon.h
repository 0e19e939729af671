#pragma once
// TrayIcon: the app's one icon in the notification area, with the brand's
// display name as tooltip, a normal and a warning image, and a context
// menu. Initialize starts the tray thread "TavlinVerifyTray", which owns a
// hidden top-level window, adds the icon and runs the window's message loop
// until the process ends. The rest of the app sets the two warning flags
// (the last start attempt failed; location access is not allowed), which
// switch the image and add menu entries, registers the actions of those
// entries, and removes the icon before the process exits to apply an update.
//
// The tray is an accessory: every failure inside it goes to error
// reporting and never reaches its callers.
//
// Thread contract: the tray thread alone runs the window set-up, the
// message loop, the window procedure, the menu and its commands. Any thread
// may call the setters and RemoveIcon; the setters' lock is held only while
// the flags and actions are read or written, never across a platform call
// or an action, so callers may hold locks of their own. The stored actions
// run on pool tasks; the tray thread never waits for them. The state lives
// as long as the process.

#include <exception>
#include <functional>
#include <string>

#include "TavlinVerify.App/reporting/error_reporting.h"
#include "platform/win32/types.h"
#include "platform/win32/ui_types.h"

namespace tavlin::app {

class TrayIcon {
 public:
  TrayIcon() = delete;

  static constexpr win32::UINT kIconId = 1;
  static constexpr win32::UINT kCallbackMessage = win32::WM_USER + 1;
  static constexpr win32::UINT kRetryStartupCommand = 1000;
  static constexpr win32::UINT kCheckForUpdatesCommand = 1001;
  static constexpr win32::UINT kQuitCommand = 1002;
  static constexpr win32::UINT kOpenPermissionsCommand = 1003;
  static constexpr const char* kThreadName = "TavlinVerifyTray";
  static constexpr const char16_t* kWindowClassName = u"TavlinVerifyTrayWindow";
  static constexpr const char16_t* kWindowTitle = u"TavlinVerifyTray";
  static constexpr const char* kNormalIconFile = "tray.ico";
  static constexpr const char* kWarningIconFile = "tray-warning.ico";

  // Starts the tray thread and returns at once. Once per process: later
  // calls do nothing.
  static void Initialize();

  // Store the flag, then refresh the icon, also when the value is unchanged.
  static void SetStartupError(bool value);
  static void SetPermissionsError(bool value);
  // The actions of the retry and open-settings commands; a later one
  // replaces the earlier.
  static void SetStartupRetryAction(std::function<void()> action);
  static void SetOpenPermissionsAction(std::function<void()> action);

  // Deletes the icon. Without a window, or without an added icon, the shell
  // refuses, and the refusal is ignored.
  static void RemoveIcon();

  // Hand the error, or the message at its level, to error reporting; a
  // failure of the reporting itself is swallowed.
  static void SafeCapture(std::exception_ptr error) noexcept;
  static void SafeCaptureMessage(std::string text, SentryLevel level) noexcept;

  // The parts of the tray, for its thread and its tests.
  static void MessageLoop();
  // The window procedure of the class: HandleMessage, with nothing thrown
  // back into the system's dispatch.
  static win32::LRESULT WndProc(win32::HWND window, win32::UINT message, win32::WPARAM w_param,
                                win32::LPARAM l_param);
  static win32::LRESULT HandleMessage(win32::HWND window, win32::UINT message,
                                      win32::WPARAM w_param, win32::LPARAM l_param);
  static void ShowContextMenu();
  static void UpdateIcon();
  static win32::NOTIFYICONDATAW BuildNotifyIconData(bool add);
  // The icon file beside the executable; throws when it cannot be loaded.
  static win32::HICON LoadRequiredIconFile(const std::string& file_name);
  static win32::HICON LoadIconForTray(const std::string& path);
  static win32::HICON TryExtractSmallIcon(const std::string& path);

  // The two flags as last set.
  static bool startupError();
  static bool permissionsError();

  static win32::HWND trayWindow();
  static win32::HICON normalIcon();
  static win32::HICON warningIcon();
  static win32::UINT taskbarCreatedMessage();

  // Tests only: ends a running tray thread (its loop gets WM_QUIT, the icon
  // stays) and waits for it, then clears every field. With the fakes that
  // the thread used still in place.
  static void ResetForTesting();
  // Tests only: the tray thread was started and has ended.
  static bool ThreadEndedForTesting();
  // Tests only: the tooltip text in place of the brand's display name
  // while set; the empty text gives the display name again.
  static void SetDisplayNameForTesting(std::string name);
};

}  // namespace tavlin::app
