#pragma once
// Low-level input hooks and the thread message loop (user32), with the
// kernel32 calls that go with them (module handle, last error, thread id).
//
// Thread contract: SetWindowsHookExW installs a hook whose procedure the
// system calls on the installing thread, from inside GetMessageW. The
// last-error value is per thread, as on Windows.

#include "platform/seam.h"
#include "platform/win32/types.h"

namespace tavlin::platform {

class HookApi {
 public:
  virtual ~HookApi() = default;

  virtual win32::HHOOK SetWindowsHookExW(int id_hook, win32::HOOKPROC procedure,
                                         win32::HINSTANCE module, win32::DWORD thread_id) = 0;
  virtual win32::BOOL UnhookWindowsHookEx(win32::HHOOK hook) = 0;
  virtual win32::LRESULT CallNextHookEx(win32::HHOOK hook, int code, win32::WPARAM w_param,
                                        win32::LPARAM l_param) = 0;

  // > 0 for a message, 0 for WM_QUIT, -1 on error.
  virtual win32::BOOL GetMessageW(win32::MSG* message, win32::HWND window, win32::UINT filter_min,
                                  win32::UINT filter_max) = 0;
  virtual win32::BOOL TranslateMessage(const win32::MSG* message) = 0;
  virtual win32::LRESULT DispatchMessageW(const win32::MSG* message) = 0;
  virtual win32::BOOL PostThreadMessageW(win32::DWORD thread_id, win32::UINT message,
                                         win32::WPARAM w_param, win32::LPARAM l_param) = 0;

  // GetModuleHandleW(nullptr): the executable's module.
  virtual win32::HINSTANCE GetModuleHandleW() = 0;
  virtual win32::DWORD GetLastError() = 0;
  virtual void SetLastError(win32::DWORD code) = 0;
  virtual win32::DWORD GetCurrentThreadId() = 0;
};

template <>
HookApi& System<HookApi>();

}  // namespace tavlin::platform
