/*
 * Declares the HookApi implementation over the real system calls. It keeps no fields, so the
 * caller holds the hook handle and passes it back to UnhookWindowsHookEx. After a failed call,
 * GetLastError must be asked on the same thread before another call can overwrite the code.
 */
#pragma once

#include "platform/hooks.h"

namespace tavlin::platform::windows {

// Hooks, the thread message queue and the thread's last error through user32
// and kernel32, call for call.
class WindowsHooks final : public HookApi {
 public:
  win32::HHOOK SetWindowsHookExW(int id_hook, win32::HOOKPROC procedure, win32::HINSTANCE module,
                                 win32::DWORD thread_id) override;
  win32::BOOL UnhookWindowsHookEx(win32::HHOOK hook) override;
  win32::LRESULT CallNextHookEx(win32::HHOOK hook, int code, win32::WPARAM w_param,
                                win32::LPARAM l_param) override;
  win32::BOOL GetMessageW(win32::MSG* message, win32::HWND window, win32::UINT filter_min,
                          win32::UINT filter_max) override;
  win32::BOOL TranslateMessage(const win32::MSG* message) override;
  win32::LRESULT DispatchMessageW(const win32::MSG* message) override;
  // The message goes to the thread, not to a window, so DispatchMessageW has no window procedure
  // to give it to; the receiving loop must handle it itself.
  win32::BOOL PostThreadMessageW(win32::DWORD thread_id, win32::UINT message, win32::WPARAM w_param,
                                 win32::LPARAM l_param) override;
  win32::HINSTANCE GetModuleHandleW() override;
  win32::DWORD GetLastError() override;
  void SetLastError(win32::DWORD code) override;
  win32::DWORD GetCurrentThreadId() override;
};

}  // namespace tavlin::platform::windows
