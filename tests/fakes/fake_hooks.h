#pragma once
// Hooks and a message queue that a test scripts: SetWindowsHookExW can be
// refused with an error code, GetMessageW can be made to fail or throw, and
// every call is recorded. One queue serves the (single) mouse-hook thread.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "platform/hooks.h"

namespace tavlin::testing {

class FakeHookApi : public platform::HookApi {
 public:
  static constexpr win32::LRESULT kNextHookResult = 4242;

  // The next installations fail with this last-error code (0: succeed).
  void RefuseHooks(win32::DWORD error) { refuse_with_.store(error); }
  // The next GetMessageW returns -1.
  void FailNextGetMessage() { fail_get_message_.store(true); }
  // The next GetMessageW throws std::runtime_error("message loop broke").
  void ThrowFromNextGetMessage() { throw_get_message_.store(true); }

  struct Installed {
    int id_hook = 0;
    win32::HOOKPROC procedure = nullptr;
    win32::HINSTANCE module = nullptr;
    win32::DWORD thread_id = 0;
    std::string thread_name;
  };
  Installed last_installed() const;
  int install_attempts() const { return install_attempts_.load(); }
  int unhooks() const { return unhooks_.load(); }
  int hooks_installed_now() const { return installed_now_.load(); }
  win32::HHOOK last_next_hook() const { return last_next_hook_.load(); }
  int next_hook_calls() const { return next_hook_calls_.load(); }

  win32::HHOOK SetWindowsHookExW(int id_hook, win32::HOOKPROC procedure, win32::HINSTANCE module,
                                 win32::DWORD thread_id) override;
  win32::BOOL UnhookWindowsHookEx(win32::HHOOK hook) override;
  win32::LRESULT CallNextHookEx(win32::HHOOK hook, int code, win32::WPARAM w_param,
                                win32::LPARAM l_param) override;
  win32::BOOL GetMessageW(win32::MSG* message, win32::HWND window, win32::UINT filter_min,
                          win32::UINT filter_max) override;
  win32::BOOL TranslateMessage(const win32::MSG* message) override;
  win32::LRESULT DispatchMessageW(const win32::MSG* message) override;
  win32::BOOL PostThreadMessageW(win32::DWORD thread_id, win32::UINT message, win32::WPARAM w_param,
                                 win32::LPARAM l_param) override;
  win32::HINSTANCE GetModuleHandleW() override;
  win32::DWORD GetLastError() override;
  void SetLastError(win32::DWORD code) override;
  win32::DWORD GetCurrentThreadId() override;

 private:
  std::atomic<win32::DWORD> refuse_with_{0};
  std::atomic<bool> fail_get_message_{false};
  std::atomic<bool> throw_get_message_{false};
  std::atomic<int> install_attempts_{0};
  std::atomic<int> unhooks_{0};
  std::atomic<int> installed_now_{0};
  std::atomic<int> next_hook_calls_{0};
  std::atomic<win32::HHOOK> last_next_hook_{nullptr};

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<win32::MSG> queue_;
  Installed last_installed_;
};

}  // namespace tavlin::testing
