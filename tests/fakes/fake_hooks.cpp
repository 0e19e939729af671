#include "fakes/fake_hooks.h"

#include <stdexcept>

#include "platform/threads.h"

namespace tavlin::testing {

using namespace win32;

namespace {
thread_local DWORD last_error = 0;
std::atomic<DWORD> next_thread_id{100};
thread_local DWORD thread_id = 0;
char module_marker;
}  // namespace

FakeHookApi::Installed FakeHookApi::last_installed() const {
  std::lock_guard lock(mutex_);
  return last_installed_;
}

HHOOK FakeHookApi::SetWindowsHookExW(int id_hook, HOOKPROC procedure, HINSTANCE module,
                                     DWORD target_thread) {
  ++install_attempts_;
  {
    std::lock_guard lock(mutex_);
    last_installed_ = Installed{id_hook, procedure, module, target_thread,
                                platform::GetCurrentThreadName()};
  }
  if (const DWORD error = refuse_with_.load()) {
    last_error = error;
    return nullptr;
  }
  ++installed_now_;
  return reinterpret_cast<HHOOK>(static_cast<std::uintptr_t>(0x5000 + install_attempts_.load()));
}

BOOL FakeHookApi::UnhookWindowsHookEx(HHOOK) {
  ++unhooks_;
  --installed_now_;
  return 1;
}

LRESULT FakeHookApi::CallNextHookEx(HHOOK hook, int, WPARAM, LPARAM) {
  last_next_hook_.store(hook);
  ++next_hook_calls_;
  return kNextHookResult;
}

BOOL FakeHookApi::GetMessageW(MSG* message, HWND, UINT, UINT) {
  if (throw_get_message_.exchange(false)) throw std::runtime_error("message loop broke");
  if (fail_get_message_.exchange(false)) {
    last_error = ERROR_INVALID_PARAMETER;
    return -1;
  }
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [&] { return !queue_.empty(); });
  *message = queue_.front();
  queue_.pop_front();
  return message->message == WM_QUIT ? 0 : 1;
}

BOOL FakeHookApi::TranslateMessage(const MSG*) { return 0; }

LRESULT FakeHookApi::DispatchMessageW(const MSG*) { return 0; }

BOOL FakeHookApi::PostThreadMessageW(DWORD, UINT message, WPARAM w_param, LPARAM l_param) {
  std::lock_guard lock(mutex_);
  queue_.push_back(MSG{nullptr, message, w_param, l_param, 0, {}, 0});
  wake_.notify_all();
  return 1;
}

HINSTANCE FakeHookApi::GetModuleHandleW() { return reinterpret_cast<HINSTANCE>(&module_marker); }

DWORD FakeHookApi::GetLastError() { return last_error; }

void FakeHookApi::SetLastError(DWORD code) { last_error = code; }

DWORD FakeHookApi::GetCurrentThreadId() {
  if (thread_id == 0) thread_id = next_thread_id++;
  return thread_id;
}

}  // namespace tavlin::testing
