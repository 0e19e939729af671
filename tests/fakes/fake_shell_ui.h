#pragma once
// The notification-area user interface as a test scripts it: one window
// class and one window, a message queue that the window's thread reads
// (Deliver posts a message and waits for the window procedure's answer),
// the notification-icon calls and the menus recorded, icon files that
// exist with the sizes they load at, and failures on request.
//
// Every call is recorded with the thread's last-error value at its entry.
// Each call leaves a stale value behind (kStaleError) unless it fails with
// an error of its own, as the platform may, so a caller that does not
// clear the value before a call sees a leftover.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/shell_ui.h"

namespace tavlin::testing {

class FakeShellUi : public platform::ShellUi {
 public:
  static constexpr win32::DWORD kStaleError = 9999;
  static constexpr win32::LRESULT kDefaultResult = 0x5151;
  static constexpr win32::UINT kTaskbarCreated = 0xC0DE;

  struct Call {
    std::string name;
    win32::DWORD last_error_at_entry = 0;
    std::string thread_name;
  };
  struct NotifyCall {
    win32::DWORD message = 0;
    win32::NOTIFYICONDATAW data{};
    win32::BOOL result = 0;
    std::string tip() const;
  };
  struct MenuEntry {
    win32::UINT flags = 0;
    win32::UINT_PTR id = 0;
    std::string text;
    bool operator==(const MenuEntry&) const = default;
  };
  struct TrackedMenu {
    win32::HMENU menu = nullptr;
    std::vector<MenuEntry> entries;
    win32::UINT flags = 0;
    int x = 0;
    int y = 0;
    win32::HWND owner = nullptr;
  };
  struct ImageLoad {
    std::string path;
    int width = 0;
    int height = 0;
    win32::UINT type = 0;
    win32::UINT flags = 0;
    win32::HINSTANCE instance = nullptr;
    win32::HICON result = nullptr;
  };
  struct Icon {
    std::string path;
    int width = 0;  // 0: extracted
    int height = 0;
  };

  // The window and module handles the fake gives out.
  static win32::HWND Window();
  static win32::HINSTANCE Module();

  // --- Scripting.
  // RegisterClassExW or CreateWindowExW fails, leaving `error` as the last
  // error (0: none of its own).
  void FailRegisterClass(win32::DWORD error);
  void FailCreateWindow(win32::DWORD error);
  // The id RegisterWindowMessageW gives "TaskbarCreated"; 0 is failure.
  void SetTaskbarCreatedMessage(win32::UINT id);
  void FailCreatePopupMenu();
  void FailGetCursorPos();
  void SetCursorPos(win32::POINT point);
  // Shell_NotifyIconW refuses (returns FALSE) for `message` while set.
  void RefuseNotifyIcon(win32::DWORD message, bool refuse);
  void SetCoInitializeResult(win32::HRESULT result);
  // The next GetMessageW fails (-1).
  void FailNextGetMessage();
  void SetSmallIconSize(int cx, int cy);
  // A file at `path`: LoadImageW gives an icon for each size of `sizes`
  // (0 stands for the "own size" load), ExtractIconExW one when
  // `extractable`.
  void AddIconFile(const std::string& path, std::set<int> sizes, bool extractable = true);
  void AddDirectory(const std::string& path);
  // Chooses the command of each tracked menu (0: dismissed); runs on the
  // thread that tracks the menu. Without one every menu is dismissed.
  void ChooseFromMenu(std::function<win32::UINT(const TrackedMenu&)> chooser);

  // Posts `message` to the window and waits until its thread has
  // dispatched it; the window procedure's result.
  win32::LRESULT Deliver(win32::UINT message, win32::WPARAM w_param, win32::LPARAM l_param);

  // --- What happened.
  std::vector<Call> calls() const;
  std::vector<std::string> CallNames() const;
  std::vector<NotifyCall> notify_calls() const;
  std::vector<TrackedMenu> tracked_menus() const;
  std::vector<ImageLoad> image_loads() const;
  std::optional<Icon> IconInfo(win32::HICON icon) const;
  int menus_created() const;
  std::set<win32::HMENU> live_menus() const;
  // DefWindowProcW calls, but for WM_NULL (posted after every menu).
  int default_calls() const;
  std::optional<win32::WNDCLASSEXW> registered_class() const;
  std::string registered_class_name() const;
  std::string created_window_class() const;
  std::string created_window_title() const;
  std::vector<win32::DWORD> co_initialize_flags() const;
  // Messages posted to the window by the code under test (not by Deliver).
  std::vector<win32::UINT> posted_messages() const;
  // Polls until `count` notify calls were made; false after a time limit.
  bool WaitForNotifyCalls(std::size_t count) const;

  // --- The facility.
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
  struct File {
    std::set<int> sizes;
    bool extractable = false;
    bool directory = false;
  };

  // Records the call; the lock is taken.
  void RecordLocked(std::string name);
  // Ends a call: `error` as the last error, or the stale value.
  void Leave(win32::DWORD error = 0);
  win32::HICON NewIconLocked(Icon icon);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Call> calls_;
  win32::DWORD fail_register_class_ = 0;
  bool register_class_fails_ = false;
  win32::DWORD fail_create_window_ = 0;
  bool create_window_fails_ = false;
  win32::UINT taskbar_created_ = kTaskbarCreated;
  bool popup_menu_fails_ = false;
  bool cursor_fails_ = false;
  win32::POINT cursor_{120, 340};
  std::set<win32::DWORD> refused_;
  win32::HRESULT co_initialize_result_ = win32::S_OK;
  bool fail_next_get_message_ = false;
  int small_cx_ = 16;
  int small_cy_ = 16;
  std::map<std::string, File> files_;
  std::function<win32::UINT(const TrackedMenu&)> chooser_;

  std::optional<win32::WNDCLASSEXW> class_;
  std::string class_name_;
  std::string window_class_;
  std::string window_title_;
  std::vector<win32::DWORD> co_initialize_flags_;
  std::deque<win32::MSG> queue_;
  std::map<win32::DWORD, win32::LRESULT> delivered_;
  win32::DWORD next_delivery_ = 1;
  std::vector<win32::UINT> posted_;
  std::vector<NotifyCall> notify_calls_;
  std::map<win32::HMENU, std::vector<MenuEntry>> menus_;
  int menus_created_ = 0;
  std::uintptr_t next_handle_ = 0x9000;
  std::vector<TrackedMenu> tracked_;
  std::vector<ImageLoad> image_loads_;
  std::map<win32::HICON, Icon> icons_;
  int default_calls_ = 0;
};

}  // namespace tavlin::testing
