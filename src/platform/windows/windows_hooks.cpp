/*
 * Forwards hook and message-queue calls to user32 and kernel32, converting only handle and record
 * types on the way. Installing a hook yields the handle that later removes it, while the message
 * calls serve a loop that gets, translates and dispatches. Failures come back as the system's own
 * return values, with the reason in the thread's last error.
 */
#include "platform/windows/windows_hooks.h"

#include <type_traits>

#include "platform/windows/win32_api.h"

namespace tavlin::platform::windows {
namespace {

// The seam's records and procedure type are the platform's, bit for bit.
static_assert(std::is_same_v<win32::HOOKPROC, ::HOOKPROC>);
// Identical types let hook procedures and results pass through without a cast.
static_assert(std::is_same_v<win32::LRESULT, ::LRESULT>);

::MSG* Native(win32::MSG* message) { return reinterpret_cast<::MSG*>(message); }
// The cast copies nothing: the system works on the caller's own record, so both layouts must
// match.
const ::MSG* Native(const win32::MSG* message) { return reinterpret_cast<const ::MSG*>(message); }
::HHOOK Native(win32::HHOOK hook) { return reinterpret_cast<::HHOOK>(hook); }

}  // namespace

win32::HHOOK WindowsHooks::SetWindowsHookExW(int id_hook, win32::HOOKPROC procedure,
                                             win32::HINSTANCE module, win32::DWORD thread_id) {
  return reinterpret_cast<win32::HHOOK>(
      ::SetWindowsHookExW(id_hook, procedure, reinterpret_cast<::HINSTANCE>(module), thread_id));
}

win32::BOOL WindowsHooks::UnhookWindowsHookEx(win32::HHOOK hook) {
  return ::UnhookWindowsHookEx(Native(hook));
}

win32::LRESULT WindowsHooks::CallNextHookEx(win32::HHOOK hook, int code, win32::WPARAM w_param,
                                            win32::LPARAM l_param) {
  return ::CallNextHookEx(Native(hook), code, w_param, l_param);
}

// The result has three cases despite its type: above zero for a message, 0 for WM_QUIT and -1 for
// an error. A loop that tests only for nonzero would run on after an error.
win32::BOOL WindowsHooks::GetMessageW(win32::MSG* message, win32::HWND window,
                                      win32::UINT filter_min, win32::UINT filter_max) {
  return ::GetMessageW(Native(message), reinterpret_cast<::HWND>(window), filter_min, filter_max);
}

win32::BOOL WindowsHooks::TranslateMessage(const win32::MSG* message) {
  return ::TranslateMessage(Native(message));
}

win32::LRESULT WindowsHooks::DispatchMessageW(const win32::MSG* message) {
  return ::DispatchMessageW(Native(message));
}

win32::BOOL WindowsHooks::PostThreadMessageW(win32::DWORD thread_id, win32::UINT message,
                                             win32::WPARAM w_param, win32::LPARAM l_param) {
  return ::PostThreadMessageW(thread_id, message, w_param, l_param);
}

win32::HINSTANCE WindowsHooks::GetModuleHandleW() {
  // A null name asks for the module of the process's executable file, even when the calling code
  // sits in a DLL.
  return reinterpret_cast<win32::HINSTANCE>(::GetModuleHandleW(nullptr));
}

// The leading :: matters here: without it the method would call itself without end.
win32::DWORD WindowsHooks::GetLastError() { return ::GetLastError(); }

void WindowsHooks::SetLastError(win32::DWORD code) { ::SetLastError(code); }

win32::DWORD WindowsHooks::GetCurrentThreadId() { return ::GetCurrentThreadId(); }

}  // namespace tavlin::platform::windows
