// Virtual mouse detection with the real low-level mouse hook: input injected
// with SendInput reaches HookCallback on the mouse-hook thread, flagged as
// injected. Physical input cannot be produced here; the rule that physical
// presses are not recorded is covered with the fake hooks.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/hooks.h"
#include "platform/threads.h"
#include "real_platform_test.h"

#include "platform/windows/win32_api.h"

namespace tavlin::testing {
namespace {

// The real hook calls, with what the hook procedure passes on recorded.
class RecordingHooks final : public platform::HookApi {
 public:
  struct Event {
    win32::WPARAM message;
    win32::DWORD flags;
    win32::DWORD thread_id;
  };
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  bool Saw(win32::WPARAM message) const {
    for (const auto& e : events()) {
      if (e.message == message) return true;
    }
    return false;
  }
  win32::DWORD installing_thread() const { return installing_thread_.load(); }
  std::string installing_thread_name() const {
    std::lock_guard lock(mutex_);
    return installing_thread_name_;
  }
  bool installed() const { return installed_.load(); }

  win32::HHOOK SetWindowsHookExW(int id_hook, win32::HOOKPROC procedure, win32::HINSTANCE module,
                                 win32::DWORD thread_id) override {
    const win32::HHOOK hook = real_.SetWindowsHookExW(id_hook, procedure, module, thread_id);
    const win32::DWORD error = real_.GetLastError();
    {
      std::lock_guard lock(mutex_);
      installing_thread_name_ = platform::GetCurrentThreadName();
    }
    installing_thread_.store(real_.GetCurrentThreadId());
    installed_.store(hook != nullptr);
    real_.SetLastError(error);
    return hook;
  }
  win32::BOOL UnhookWindowsHookEx(win32::HHOOK hook) override {
    return real_.UnhookWindowsHookEx(hook);
  }
  win32::LRESULT CallNextHookEx(win32::HHOOK hook, int code, win32::WPARAM w_param,
                                win32::LPARAM l_param) override {
    if (code >= 0) {
      const auto* record = reinterpret_cast<const win32::MSLLHOOKSTRUCT*>(l_param);
      std::lock_guard lock(mutex_);
      events_.push_back({w_param, record->flags, real_.GetCurrentThreadId()});
    }
    return real_.CallNextHookEx(hook, code, w_param, l_param);
  }
  win32::BOOL GetMessageW(win32::MSG* message, win32::HWND window, win32::UINT filter_min,
                          win32::UINT filter_max) override {
    return real_.GetMessageW(message, window, filter_min, filter_max);
  }
  win32::BOOL TranslateMessage(const win32::MSG* message) override {
    return real_.TranslateMessage(message);
  }
  win32::LRESULT DispatchMessageW(const win32::MSG* message) override {
    return real_.DispatchMessageW(message);
  }
  win32::BOOL PostThreadMessageW(win32::DWORD thread_id, win32::UINT message, win32::WPARAM w_param,
                                 win32::LPARAM l_param) override {
    return real_.PostThreadMessageW(thread_id, message, w_param, l_param);
  }
  win32::HINSTANCE GetModuleHandleW() override { return real_.GetModuleHandleW(); }
  win32::DWORD GetLastError() override { return real_.GetLastError(); }
  void SetLastError(win32::DWORD code) override { real_.SetLastError(code); }
  win32::DWORD GetCurrentThreadId() override { return real_.GetCurrentThreadId(); }

 private:
  platform::HookApi& real_ = platform::System<platform::HookApi>();
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::string installing_thread_name_;
  std::atomic<win32::DWORD> installing_thread_{0};
  std::atomic<bool> installed_{false};
};

// Injects mouse input the way remote-control tools do.
void Inject(std::initializer_list<DWORD> flags) {
  std::vector<INPUT> inputs;
  for (const DWORD f : flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = f;
    input.mi.dx = 1;
    input.mi.dy = 1;
    inputs.push_back(input);
  }
  ASSERT_EQ(::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)),
            inputs.size());
}

class MouseHookWinTest : public RealPlatformTest {
 protected:
  // The recording hooks are in place before the thread starts and until
  // TearDown has ended its loop.
  void SetUp() override {
    RealPlatformTest::SetUp();
    Verification::InitializeVirtualMouseDetection();
    ASSERT_TRUE(WaitUntil([&] { return hooks.installed(); })) << "the hook was not installed";
  }

  // Sends input until the hook has passed `message` on; the hook may start
  // to receive input a moment after it was installed.
  bool InjectUntilSeen(std::initializer_list<DWORD> flags, win32::WPARAM message) {
    return WaitUntil([&] {
      if (hooks.Saw(message)) return true;
      Inject(flags);
      return WaitUntil([&] { return hooks.Saw(message); }, std::chrono::milliseconds(100));
    });
  }

  RecordingHooks hooks;
  platform::ScopedOverride<platform::HookApi> use_hooks{hooks};
};

TEST_F(MouseHookWinTest, AnInjectedClickReachesTheHookOnItsThreadAndIsRecorded) {
  EXPECT_EQ(hooks.installing_thread_name(), "TavlinVerifyMouseHook");
  const std::int64_t before = platform::UtcNowTicks();

  ASSERT_TRUE(InjectUntilSeen({MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP}, WM_LBUTTONDOWN));

  const auto at = Verification::lastVirtualMouseInputAt();
  ASSERT_TRUE(at.has_value());
  EXPECT_GE(at->ticks, before);
  EXPECT_LE(at->ticks, platform::UtcNowTicks());
  bool press_seen = false;
  for (const auto& e : hooks.events()) {
    if (e.message != WM_LBUTTONDOWN) continue;
    press_seen = true;
    EXPECT_NE(e.flags & LLMHF_INJECTED, 0u);
    EXPECT_EQ(e.thread_id, hooks.installing_thread());
  }
  EXPECT_TRUE(press_seen);
  EXPECT_EQ(errors.Count(), 0u);
}

TEST_F(MouseHookWinTest, InjectedMovesAndReleasesAreNotRecorded) {
  ASSERT_TRUE(InjectUntilSeen({MOUSEEVENTF_MOVE}, WM_MOUSEMOVE));
  // A release without its press: the hook sees it, and it is not a press.
  ASSERT_TRUE(InjectUntilSeen({MOUSEEVENTF_RIGHTUP}, WM_RBUTTONUP));
  EXPECT_FALSE(Verification::lastVirtualMouseInputAt().has_value());
  for (const auto& e : hooks.events()) EXPECT_NE(e.flags & LLMHF_INJECTED, 0u);
}

}  // namespace
}  // namespace tavlin::testing
