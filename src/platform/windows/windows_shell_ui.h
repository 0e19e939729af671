/*
 * Declares the Windows side of the ShellUi interface as a class without fields, so an object
 * carries nothing from one call to the next. What the calls share lives in Windows, much of it
 * tied to the calling thread: the last-error code, the COM mode, and the message queue with the
 * windows created there. A window, its message loop and its menu therefore belong on one thread.
 */
#pragma once

#include "platform/shell_ui.h"

namespace tavlin::platform::windows {

// The notification-area calls through user32, shell32, kernel32 and ole32,
// call for call.
class WindowsShellUi final : public ShellUi {
 public:
  win32::HINSTANCE GetModuleHandleW() override;
  // Has to be read directly after the call that failed and on the same thread, since later API
  // calls may overwrite the code.
  win32::DWORD GetLastError() override;
  void SetLastError(win32::DWORD code) override;
  // Failure is INVALID_FILE_ATTRIBUTES, not 0.
  win32::DWORD GetFileAttributesW(const win32::WCHAR* path) override;
  // S_FALSE counts as success too: COM was already set up on this thread in the same mode.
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
  // Only queues the message and returns, so another thread can use it to reach the window's loop.
  win32::BOOL PostMessageW(win32::HWND window, win32::UINT message, win32::WPARAM w_param,
                           win32::LPARAM l_param) override;
  win32::BOOL Shell_NotifyIconW(win32::DWORD message, win32::NOTIFYICONDATAW* data) override;
  // A menu shown only through TrackPopupMenuEx is attached to no window, so it lasts until
  // DestroyMenu or the end of the process.
  win32::HMENU CreatePopupMenu() override;
  win32::BOOL AppendMenuW(win32::HMENU menu, win32::UINT flags, win32::UINT_PTR id,
                          const win32::WCHAR* text) override;
  win32::BOOL GetCursorPos(win32::POINT* point) override;
  // For a notification-area menu this comes before TrackPopupMenuEx; otherwise the menu can stay
  // open when the user clicks elsewhere.
  win32::BOOL SetForegroundWindow(win32::HWND window) override;
  win32::BOOL TrackPopupMenuEx(win32::HMENU menu, win32::UINT flags, int x, int y,
                               win32::HWND owner) override;
  win32::BOOL DestroyMenu(win32::HMENU menu) override;
  int GetSystemMetrics(int index) override;
  win32::HANDLE LoadImageW(win32::HINSTANCE instance, const win32::WCHAR* name, win32::UINT type,
                           int width, int height, win32::UINT flags) override;
  win32::UINT ExtractIconExW(const win32::WCHAR* file, int index, win32::HICON* large_icons,
                             win32::HICON* small_icons, win32::UINT count) override;
};

}  // namespace tavlin::platform::windows
