// Virtual mouse detection: a low-level mouse hook on a thread of its own
// records the time of the latest injected button press.

#include <chrono>
#include <string>
#include <thread>

#include "base/async/thread_pool.h"
#include "base/errors.h"
#include "platform/clock.h"
#include "platform/hooks.h"
#include "platform/threads.h"
#include "sdk/tavlin.h"
#include "sdk/verification/state.h"

namespace tavlin {

using namespace win32;

void Verification::InitializeVirtualMouseDetection() {
  State& s = state();
  std::int32_t expected = 0;
  if (!s.mouseHookThreadStarted.compare_exchange_strong(expected, 1)) return;
  std::lock_guard lock(s.mouse_hook_thread_mutex);
  // A previous thread gave up (its hook was refused) and has cleared the flag.
  if (s.mouseHookThread.joinable()) s.mouseHookThread.join();
  try {
    s.mouseHookThread =
        platform::Get<platform::Threads>().StartNamedThread("TavlinVerifyMouseHook", [] {
          // The hook lies on the path of every mouse event of the desktop.
          async::ThreadPool::ForbidBlockingOnThisThread();
          MouseHookThreadMain();
        });
  } catch (...) {
    s.mouseHookThreadStarted.store(0);
    throw;
  }
}

namespace {

// The way out of the mouse-hook thread, whichever it takes: the hook is
// removed before the started flag clears, so that the thread of the next
// attempt can never install a second hook beside a forgotten one.
class HookThreadExit {
 public:
  HookThreadExit(std::atomic<HHOOK>& handle, std::atomic<std::int32_t>& started,
                 platform::HookApi& api)
      : handle_(handle), started_(started), api_(api) {}
  HookThreadExit(const HookThreadExit&) = delete;
  HookThreadExit& operator=(const HookThreadExit&) = delete;
  ~HookThreadExit() {
    try {
      if (const HHOOK installed = handle_.exchange(nullptr)) {
        api_.SetLastError(0);
        api_.UnhookWindowsHookEx(installed);
      }
    } catch (...) {
      Tavlin::RaiseError(std::current_exception());
    }
    started_.exchange(0);
  }

 private:
  std::atomic<HHOOK>& handle_;
  std::atomic<std::int32_t>& started_;
  platform::HookApi& api_;
};

}  // namespace

void Verification::MouseHookThreadMain() {
  State& s = state();
  platform::HookApi& api = platform::Get<platform::HookApi>();
  const HookThreadExit exit(s.mouseHookHandle, s.mouseHookThreadStarted, api);
  s.mouseHookThreadId.store(api.GetCurrentThreadId());
  try {
    api.SetLastError(0);
    const HHOOK hook = api.SetWindowsHookExW(WH_MOUSE_LL, s.mouseHookProc, api.GetModuleHandleW(), 0);
    const DWORD error = api.GetLastError();
    s.mouseHookHandle.store(hook);
    if (hook == nullptr) {
      Tavlin::RaiseError(std::make_exception_ptr(
          InvalidOperationError("SetWindowsHookEx failed: " + std::to_string(error))));
      return;
    }

    MSG message{};
    while (api.GetMessageW(&message, nullptr, 0, 0) > 0) {
      api.TranslateMessage(&message);
      api.DispatchMessageW(&message);
    }
  } catch (...) {
    Tavlin::RaiseError(std::current_exception());
  }
}

LRESULT Verification::HookCallback(int code, WPARAM w_param, LPARAM l_param) {
  State& s = state();
  if (code >= 0 &&
      (w_param == WM_LBUTTONDOWN || w_param == WM_RBUTTONDOWN || w_param == WM_MBUTTONDOWN)) {
    try {
      const auto* record = reinterpret_cast<const MSLLHOOKSTRUCT*>(l_param);
      if (record == nullptr) throw InvalidArgumentError("mouse hook event without its record");
      if (record->flags & LLMHF_INJECTED) {
        s.lastVirtualMouseInputTicks.exchange(platform::UtcNowTicks());
      }
    } catch (...) {
      Tavlin::RaiseError(std::current_exception());
    }
  }
  return platform::Get<platform::HookApi>().CallNextHookEx(s.mouseHookHandle.load(), code, w_param,
                                                           l_param);
}

std::optional<UtcTime> Verification::lastVirtualMouseInputAt() {
  const std::int64_t ticks = state().lastVirtualMouseInputTicks.load();
  if (ticks == 0) return std::nullopt;
  return UtcTime{ticks};
}

bool Verification::MouseHookThreadRunningForTesting() {
  return state().mouseHookThreadStarted.load() != 0;
}

void Verification::StopMouseHookThread(State& s) {
  std::lock_guard lock(s.mouse_hook_thread_mutex);
  if (!s.mouseHookThread.joinable()) return;
  platform::HookApi& api = platform::Get<platform::HookApi>();
  // The thread's queue may not exist yet; keep posting until its loop ends.
  while (s.mouseHookThreadStarted.load() != 0) {
    if (const DWORD id = s.mouseHookThreadId.load()) api.PostThreadMessageW(id, WM_QUIT, 0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  s.mouseHookThread.join();
}

}  // namespace tavlin
