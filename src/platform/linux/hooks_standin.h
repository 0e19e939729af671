#pragma once
// Low-level input hooks on Linux, which has none: a thread message queue of
// our own, and mouse presses scripted by the "mouse" section of the machine
// profile, delivered to the installed hook procedure from inside GetMessageW
// on the installing thread, as Windows does. Without a profile no input
// ever arrives.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/hooks.h"

namespace tavlin::platform::linux_standin {

class HooksStandIn final : public HookApi {
 public:
  HooksStandIn() = default;
  // Answers from `section` in place of the profile's "mouse" section (for tests).
  explicit HooksStandIn(nlohmann::ordered_json section);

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
  using Clock = std::chrono::steady_clock;
  const nlohmann::ordered_json& Section() const;

  struct Press {
    Clock::time_point due;
    win32::UINT message;
    bool injected;
  };
  struct Hook {
    win32::HOOKPROC procedure;
    win32::DWORD thread;
    std::deque<Press> presses;
  };
  struct Queue {
    std::deque<win32::MSG> messages;
    std::condition_variable wake;
  };

  std::mutex mutex_;
  std::map<win32::DWORD, Queue> queues_;
  std::map<std::uintptr_t, Hook> hooks_;
  std::uintptr_t next_hook_ = 1;
  std::optional<nlohmann::ordered_json> section_;
};

}  // namespace tavlin::platform::linux_standin
