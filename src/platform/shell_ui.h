#pragma once
// The notification-area user interface of the platform seam: a window class
// and a hidden window with its thread's message loop, the notification
// icon (shell32's Shell_NotifyIconW), popup menus and icons loaded from
// .ico files (user32), with the kernel32 and ole32 calls that go with them
// (module handle, last error, file attributes, the thread's COM apartment).
// MessageBoxW is the Dialogs facility's.
//
// Every call is shaped like its Win32 function: the same arguments, records
// (platform/win32/ui_types.h), results and last-error values; texts are
// null-terminated UTF-16.
//
// Thread contract: as on Windows. A window belongs to the thread that
// created it: GetMessageW returns that thread's messages, and
// DispatchMessageW calls the window procedure of its class on that thread.
// TrackPopupMenuEx runs its own loop on the calling thread until a choice
// is made. PostMessageW, Shell_NotifyIconW and the icon loaders may be
// called from any thread. The last-error value is per thread.

#include "platform/seam.h"
#include "platform/win32/types.h"
#include "platform/win32/ui_types.h"

namespace tavlin::platform {

class ShellUi {
 public:
  virtual ~ShellUi() = default;

  // kernel32.
  // GetModuleHandleW(nullptr): the executable's module.
  virtual win32::HINSTANCE GetModuleHandleW() = 0;
  virtual win32::DWORD GetLastError() = 0;
  virtual void SetLastError(win32::DWORD code) = 0;
  // The attributes of the file or directory at `path`, or
  // INVALID_FILE_ATTRIBUTES when there is none.
  virtual win32::DWORD GetFileAttributesW(const win32::WCHAR* path) = 0;

  // ole32: CoInitializeEx(nullptr, flags) for the calling thread.
  virtual win32::HRESULT CoInitializeEx(win32::DWORD flags) = 0;

  // user32: the window class and the window.
  virtual win32::HCURSOR LoadCursorW(win32::HINSTANCE instance, const win32::WCHAR* name) = 0;
  // The class atom; 0 on failure.
  virtual win32::ATOM RegisterClassExW(const win32::WNDCLASSEXW* window_class) = 0;
  virtual win32::HWND CreateWindowExW(win32::DWORD ex_style, const win32::WCHAR* class_name,
                                      const win32::WCHAR* window_name, win32::DWORD style, int x,
                                      int y, int width, int height, win32::HWND parent,
                                      win32::HMENU menu, win32::HINSTANCE instance,
                                      void* param) = 0;
  // The message id for `name`, the same for every caller; 0 on failure.
  virtual win32::UINT RegisterWindowMessageW(const win32::WCHAR* name) = 0;

  // user32: the thread's message loop.
  // > 0 for a message, 0 for WM_QUIT, -1 on error.
  virtual win32::BOOL GetMessageW(win32::MSG* message, win32::HWND window, win32::UINT filter_min,
                                  win32::UINT filter_max) = 0;
  virtual win32::BOOL TranslateMessage(const win32::MSG* message) = 0;
  virtual win32::LRESULT DispatchMessageW(const win32::MSG* message) = 0;
  virtual win32::LRESULT DefWindowProcW(win32::HWND window, win32::UINT message,
                                        win32::WPARAM w_param, win32::LPARAM l_param) = 0;
  virtual void PostQuitMessage(int exit_code) = 0;
  virtual win32::BOOL PostMessageW(win32::HWND window, win32::UINT message, win32::WPARAM w_param,
                                   win32::LPARAM l_param) = 0;

  // shell32: NIM_ADD, NIM_MODIFY or NIM_DELETE of the icon the record names.
  virtual win32::BOOL Shell_NotifyIconW(win32::DWORD message, win32::NOTIFYICONDATAW* data) = 0;

  // user32: popup menus.
  virtual win32::HMENU CreatePopupMenu() = 0;
  // `text` may be null (a separator).
  virtual win32::BOOL AppendMenuW(win32::HMENU menu, win32::UINT flags, win32::UINT_PTR id,
                                  const win32::WCHAR* text) = 0;
  virtual win32::BOOL GetCursorPos(win32::POINT* point) = 0;
  virtual win32::BOOL SetForegroundWindow(win32::HWND window) = 0;
  // With TPM_RETURNCMD: the chosen command id, 0 when the menu was dismissed.
  // The extra parameters (TPMPARAMS) are always none here.
  virtual win32::BOOL TrackPopupMenuEx(win32::HMENU menu, win32::UINT flags, int x, int y,
                                       win32::HWND owner) = 0;
  virtual win32::BOOL DestroyMenu(win32::HMENU menu) = 0;

  // user32: sizes and icons.
  virtual int GetSystemMetrics(int index) = 0;
  // With LR_LOADFROMFILE, `name` is a file path; the image, or null.
  virtual win32::HANDLE LoadImageW(win32::HINSTANCE instance, const win32::WCHAR* name,
                                   win32::UINT type, int width, int height, win32::UINT flags) = 0;
  // shell32: icons `index` onwards of the file; the number extracted.
  virtual win32::UINT ExtractIconExW(const win32::WCHAR* file, int index, win32::HICON* large_icons,
                                     win32::HICON* small_icons, win32::UINT count) = 0;
};

template <>
ShellUi& System<ShellUi>();

}  // namespace tavlin::platform
