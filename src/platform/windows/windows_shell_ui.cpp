/*
 * Hands calls to the Win32 function of the same name, changing the pointer and handle types on the
 * way and filling in null for the few parameters that the interface leaves out. As does this for
 * handles and records, Wide for text; neither copies or reads what is pointed to, so null stays
 * null and results land straight in the caller's memory. Return values and the last-error code
 * come back as Windows left them, so a caller has to test for failure by the rules of the
 * individual function.
 */
#include "platform/windows/windows_shell_ui.h"

#include "platform/windows/win32_api.h"

#include <objbase.h>
#include <shellapi.h>

namespace tavlin::platform::windows {
namespace {

// The records go to the platform as they are (header_checks.cpp compares
// their layouts); only the handle types are spelt differently.
template <class To, class From>
To As(From value) {
  // The cast compiles for unrelated pointer types, so a wrong To is not caught here. It does
  // refuse to drop const, which is why read-only records are cast to const pointers below.
  return reinterpret_cast<To>(value);
}

// The pointer may really be an integer resource id or a class atom, as LoadCursorW and
// CreateWindowExW allow, so the value has to be passed on without being read.
const wchar_t* Wide(const win32::WCHAR* text) { return reinterpret_cast<const wchar_t*>(text); }

}  // namespace

// A null module name asks for the executable that started the process, even if this code is linked
// into a DLL.
win32::HINSTANCE WindowsShellUi::GetModuleHandleW() {
  return As<win32::HINSTANCE>(::GetModuleHandleW(nullptr));
}

// The leading :: is needed: inside the class the bare name finds this member first, and the call
// would recurse without end.
win32::DWORD WindowsShellUi::GetLastError() { return ::GetLastError(); }

// Lets a caller set the code to 0 before a function whose zero result can mean success or failure,
// so that GetLastError tells the two apart afterwards.
void WindowsShellUi::SetLastError(win32::DWORD code) { ::SetLastError(code); }

win32::DWORD WindowsShellUi::GetFileAttributesW(const win32::WCHAR* path) {
  return ::GetFileAttributesW(Wide(path));
}

win32::HRESULT WindowsShellUi::CoInitializeEx(win32::DWORD flags) {
  return ::CoInitializeEx(nullptr, flags);
}

win32::HCURSOR WindowsShellUi::LoadCursorW(win32::HINSTANCE instance, const win32::WCHAR* name) {
  return As<win32::HCURSOR>(::LoadCursorW(As<::HINSTANCE>(instance), Wide(name)));
}

// The size field and the window procedure in the record reach Windows untouched, so the caller
// must have filled them in. A result of 0 means that the class was not registered.
win32::ATOM WindowsShellUi::RegisterClassExW(const win32::WNDCLASSEXW* window_class) {
  return ::RegisterClassExW(As<const ::WNDCLASSEXW*>(window_class));
}

win32::HWND WindowsShellUi::CreateWindowExW(win32::DWORD ex_style, const win32::WCHAR* class_name,
                                            const win32::WCHAR* window_name, win32::DWORD style,
                                            int x, int y, int width, int height,
                                            win32::HWND parent, win32::HMENU menu,
                                            win32::HINSTANCE instance, void* param) {
  // Windows sends the creation messages before this call returns, so the window procedure must
  // cope with messages while the caller still has no handle; param reaches it through those
  // messages.
  return As<win32::HWND>(::CreateWindowExW(ex_style, Wide(class_name), Wide(window_name), style, x,
                                           y, width, height, As<::HWND>(parent),
                                           As<::HMENU>(menu), As<::HINSTANCE>(instance), param));
}

win32::UINT WindowsShellUi::RegisterWindowMessageW(const win32::WCHAR* name) {
  return ::RegisterWindowMessageW(Wide(name));
}

win32::BOOL WindowsShellUi::GetMessageW(win32::MSG* message, win32::HWND window,
                                        win32::UINT filter_min, win32::UINT filter_max) {
  // The result has three cases: 0 for WM_QUIT, -1 for an error, another nonzero value for a
  // message. A loop that tests only for nonzero would carry on after an error.
  return ::GetMessageW(As<::MSG*>(message), As<::HWND>(window), filter_min, filter_max);
}

win32::BOOL WindowsShellUi::TranslateMessage(const win32::MSG* message) {
  return ::TranslateMessage(As<const ::MSG*>(message));
}

win32::LRESULT WindowsShellUi::DispatchMessageW(const win32::MSG* message) {
  return ::DispatchMessageW(As<const ::MSG*>(message));
}

win32::LRESULT WindowsShellUi::DefWindowProcW(win32::HWND window, win32::UINT message,
                                              win32::WPARAM w_param, win32::LPARAM l_param) {
  return ::DefWindowProcW(As<::HWND>(window), message, w_param, l_param);
}

// Returns at once; the loop ends when GetMessageW later answers 0.
void WindowsShellUi::PostQuitMessage(int exit_code) { ::PostQuitMessage(exit_code); }

win32::BOOL WindowsShellUi::PostMessageW(win32::HWND window, win32::UINT message,
                                         win32::WPARAM w_param, win32::LPARAM l_param) {
  return ::PostMessageW(As<::HWND>(window), message, w_param, l_param);
}

win32::BOOL WindowsShellUi::Shell_NotifyIconW(win32::DWORD message, win32::NOTIFYICONDATAW* data) {
  return ::Shell_NotifyIconW(message, As<::NOTIFYICONDATAW*>(data));
}

win32::HMENU WindowsShellUi::CreatePopupMenu() { return As<win32::HMENU>(::CreatePopupMenu()); }

win32::BOOL WindowsShellUi::AppendMenuW(win32::HMENU menu, win32::UINT flags, win32::UINT_PTR id,
                                        const win32::WCHAR* text) {
  return ::AppendMenuW(As<::HMENU>(menu), flags, id, Wide(text));
}

win32::BOOL WindowsShellUi::GetCursorPos(win32::POINT* point) {
  return ::GetCursorPos(As<::POINT*>(point));
}

win32::BOOL WindowsShellUi::SetForegroundWindow(win32::HWND window) {
  return ::SetForegroundWindow(As<::HWND>(window));
}

win32::BOOL WindowsShellUi::TrackPopupMenuEx(win32::HMENU menu, win32::UINT flags, int x, int y,
                                             win32::HWND owner) {
  // The null argument means that there is no screen area the menu must avoid. With TPM_RETURNCMD
  // in flags the result is the chosen item's id, or 0 for none, in place of success or failure.
  return ::TrackPopupMenuEx(As<::HMENU>(menu), flags, x, y, As<::HWND>(owner), nullptr);
}

win32::BOOL WindowsShellUi::DestroyMenu(win32::HMENU menu) {
  return ::DestroyMenu(As<::HMENU>(menu));
}

int WindowsShellUi::GetSystemMetrics(int index) { return ::GetSystemMetrics(index); }

win32::HANDLE WindowsShellUi::LoadImageW(win32::HINSTANCE instance, const win32::WCHAR* name,
                                         win32::UINT type, int width, int height,
                                         win32::UINT flags) {
  return ::LoadImageW(As<::HINSTANCE>(instance), Wide(name), type, width, height, flags);
}

win32::UINT WindowsShellUi::ExtractIconExW(const win32::WCHAR* file, int index,
                                           win32::HICON* large_icons, win32::HICON* small_icons,
                                           win32::UINT count) {
  // The arrays are filled in place, so one that is given needs room for count handles; a null one
  // skips that size.
  return ::ExtractIconExW(Wide(file), index, As<::HICON*>(large_icons), As<::HICON*>(small_icons),
                          count);
}

}  // namespace tavlin::platform::windows
