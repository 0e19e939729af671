#pragma once
// The notification-area user interface on Linux, which has none: window
// classes, windows, per-thread message queues, menus and the notification
// icons are plain state of this object, kept as user32 and shell32 keep
// them. Each change of a notification icon (added, modified, deleted) and
// each menu shown is written to the standard error stream as one short
// line starting with "[tray]".
//
// Icons are read from .ico files: LoadImageW gives an icon for an image of
// exactly the size asked for (the file's first image for size 0), and
// ExtractIconExW the small-icon-sized image, else the first. The small-icon
// size is 16 by 16 pixels.
//
// Menus are answered by a script: the "tray" section of the machine profile
// (see machine_profile.h) or ScriptMenuChoice. At each scripted time, counted
// from the first notification icon's add, the icon is clicked (its callback
// message with WM_RBUTTONUP arrives on its window's thread, from inside
// GetMessageW) and the next menu that is tracked chooses the scripted
// command; a command that the menu does not hold, or 0, dismisses it.
// Without a script no menu is ever chosen.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell_ui.h"

namespace tavlin::platform::linux_standin {

class ShellUiStandIn final : public ShellUi {
 public:
  // The icon is clicked `after_first_add` and the menu then shown chooses
  // `command`.
  void ScriptMenuChoice(std::chrono::milliseconds after_first_add, win32::UINT command);

  win32::HINSTANCE GetModuleHandleW() override;
  win32::DWORD GetLastError() override;
  void SetLastError(win32::DWORD code) override;
  win32::DWORD GetFileAttributesW(const win32::WCHAR* path) override;
  win32::HRESULT CoInitializeEx(win32::DWORD flags) override;
  win32::HCURSOR LoadCursorW(win32::HINSTANCE instance, const win32::WCHAR* name) override;
  win32::ATOM RegisterClassExW(const win32::WNDCLASSEXW* window_class) override;
  win32::HWND CreateWindowExW(win32::DWORD ex_style, const win32::WCHAR* class_name,
                              const win32::WCHAR* window_name, win32::DWORD style, int x, int y,
                              int width, int height, win32::HWND parent, win32::HMENU menu,
                              win32::HINSTANCE instance, void* param) override;
  win32::UINT RegisterWindowMessageW(const win32::WCHAR* name) override;
  win32::BOOL GetMessageW(win32::MSG* message, win32::HWND window, win32::UINT filter_min,
                          win32::UINT filter_max) override;
  win32::BOOL TranslateMessage(const win32::MSG* message) override;
  win32::LRESULT DispatchMessageW(const win32::MSG* message) override;
  win32::LRESULT DefWindowProcW(win32::HWND window, win32::UINT message, win32::WPARAM w_param,
                                win32::LPARAM l_param) override;
  void PostQuitMessage(int exit_code) override;
  win32::BOOL PostMessageW(win32::HWND window, win32::UINT message, win32::WPARAM w_param,
                           win32::LPARAM l_param) override;
  win32::BOOL Shell_NotifyIconW(win32::DWORD message, win32::NOTIFYICONDATAW* data) override;
  win32::HMENU CreatePopupMenu() override;
  win32::BOOL AppendMenuW(win32::HMENU menu, win32::UINT flags, win32::UINT_PTR id,
                          const win32::WCHAR* text) override;
  win32::BOOL GetCursorPos(win32::POINT* point) override;
  win32::BOOL SetForegroundWindow(win32::HWND window) override;
  win32::BOOL TrackPopupMenuEx(win32::HMENU menu, win32::UINT flags, int x, int y,
                               win32::HWND owner) override;
  win32::BOOL DestroyMenu(win32::HMENU menu) override;
  int GetSystemMetrics(int index) override;
  win32::HANDLE LoadImageW(win32::HINSTANCE instance, const win32::WCHAR* name, win32::UINT type,
                           int width, int height, win32::UINT flags) override;
  win32::UINT ExtractIconExW(const win32::WCHAR* file, int index, win32::HICON* large_icons,
                             win32::HICON* small_icons, win32::UINT count) override;

 private:
  using Clock = std::chrono::steady_clock;
  struct Window {
    win32::DWORD thread = 0;
    win32::WNDPROC procedure = nullptr;
  };
  struct Queue {
    std::deque<win32::MSG> messages;
    std::condition_variable wake;
  };
  struct Icon {
    std::string file_name;
    int width = 0;
    int height = 0;
  };
  struct NotifyIcon {
    win32::UINT callback_message = 0;
    win32::HICON icon = nullptr;
    std::u16string tip;
  };
  struct MenuEntry {
    win32::UINT flags = 0;
    win32::UINT_PTR id = 0;
    std::u16string text;
  };
  struct Click {
    std::chrono::milliseconds after_first_add;
    win32::UINT command;
  };

  std::uintptr_t NewHandleLocked() { return next_handle_++; }
  // The scripted click that is due next on `thread`'s windows, if any.
  std::optional<std::pair<Clock::time_point, win32::MSG>> NextClickLocked(win32::DWORD thread);
  win32::HANDLE LoadIconFile(const win32::WCHAR* path, int width, int height, bool small_icon);
  void Log(const std::string& line);

  std::mutex mutex_;
  std::map<std::u16string, win32::WNDPROC> classes_;
  std::map<std::uintptr_t, Window> windows_;
  std::map<win32::DWORD, Queue> queues_;
  std::map<std::u16string, win32::UINT> registered_messages_;
  std::map<std::uintptr_t, Icon> icons_;
  std::map<std::pair<std::uintptr_t, win32::UINT>, NotifyIcon> notify_icons_;
  std::map<std::uintptr_t, std::vector<MenuEntry>> menus_;
  std::deque<Click> clicks_;
  std::deque<win32::UINT> choices_;
  // The first notification icon added: where the scripted clicks go.
  std::optional<std::pair<std::uintptr_t, win32::UINT>> first_icon_;
  Clock::time_point first_add_{};
  std::once_flag profile_read_;
  std::uintptr_t next_handle_ = 0x100;
  win32::ATOM next_atom_ = 0xC000;
  win32::UINT next_message_ = 0xC000;
};

}  // namespace tavlin::platform::linux_standin
