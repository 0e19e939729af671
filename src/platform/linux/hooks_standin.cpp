/*
 * Runs mouse hook procedures from a script. SetWindowsHookExW turns the section's presses into due
 * times and files them under the calling thread; no press is delivered until that thread calls
 * GetMessageW, which returns posted messages and, while there are none, calls the procedure for
 * each press as it falls due. PostThreadMessageW is how another thread wakes it, for instance with
 * WM_QUIT. One mutex guards the queues and the hooks, and it is released while a procedure runs.
 */
#include "platform/linux/hooks_standin.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <limits>
#include <stdexcept>
#include <string>

#include "platform/linux/json_reading.h"
#include "platform/linux/machine_profile.h"

namespace tavlin::platform::linux_standin {

using namespace win32;

namespace {

// Kept per thread, as Windows keeps it, and not cleared by a call that succeeds.
thread_local DWORD last_error = 0;

constexpr DWORD ERROR_INVALID_HOOK_HANDLE = 1404;
constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;

constexpr const char* kWhere = "machine profile: mouse: ";

UINT ParseMessage(const nlohmann::ordered_json& json, const std::string& member) {
  if (json.is_number()) return ReadInteger<UINT>(json, member);
  static const std::pair<const char*, UINT> kNames[] = {
      {"WM_MOUSEMOVE", WM_MOUSEMOVE},     {"WM_LBUTTONDOWN", WM_LBUTTONDOWN},
      {"WM_LBUTTONUP", WM_LBUTTONUP},     {"WM_RBUTTONDOWN", WM_RBUTTONDOWN},
      {"WM_RBUTTONUP", WM_RBUTTONUP},     {"WM_MBUTTONDOWN", WM_MBUTTONDOWN},
      {"WM_MBUTTONUP", WM_MBUTTONUP},     {"WM_MOUSEWHEEL", WM_MOUSEWHEEL},
      {"WM_XBUTTONDOWN", WM_XBUTTONDOWN}, {"WM_XBUTTONUP", WM_XBUTTONUP}};
  if (json.is_string()) {
    for (const auto& [n, m] : kNames) {
      if (json.get_ref<const std::string&>() == n) return m;
    }
  }
  throw std::runtime_error(member + " is no mouse message");
}

}  // namespace

HooksStandIn::HooksStandIn(nlohmann::ordered_json section) : section_(std::move(section)) {}

const nlohmann::ordered_json& HooksStandIn::Section() const {
  return section_ ? *section_ : ProfileSection("mouse");
}

HHOOK HooksStandIn::SetWindowsHookExW(int id_hook, HOOKPROC procedure, HINSTANCE, DWORD) {
  const auto& mouse = Section();
  if (id_hook != WH_MOUSE_LL || procedure == nullptr) {
    SetLastError(id_hook != WH_MOUSE_LL ? ERROR_INVALID_HOOK_FILTER : ERROR_INVALID_FILTER_PROC);
    return nullptr;
  }
  if (const DWORD refused = ReadIntegerMember<DWORD>(mouse, "hookError", 0, kWhere); refused != 0) {
    SetLastError(refused);
    return nullptr;
  }
  Hook hook{procedure, GetCurrentThreadId(), {}};
  // All presses count from this one moment: afterMs values of 100 and 250 fall due 150 ms apart,
  // not 250.
  const auto installed = Clock::now();
  if (auto presses = mouse.find("presses"); presses != mouse.end()) {
    if (!presses->is_array()) throw std::runtime_error(std::string(kWhere) + "presses must be a list");
    for (std::size_t i = 0; i < presses->size(); ++i) {
      const auto& p = (*presses)[i];
      const std::string item = std::string(kWhere) + "presses[" + std::to_string(i) + "]";
      if (!p.is_object()) throw std::runtime_error(item + " must be an object");
      const auto after = ReadIntegerMember<std::int32_t>(p, "afterMs", 0, item + ".", 0,
                                                         std::numeric_limits<std::int32_t>::max());
      hook.presses.push_back(Press{installed + std::chrono::milliseconds(after),
                                   ParseMessage(p.at("message"), item + ".message"),
                                   p.value("injected", true)});
    }
  }
  // The section has been read in full by now, so a malformed one throws before any hook is
  // registered.
  std::lock_guard lock(mutex_);
  // Creates the queue, so that messages can be posted to this thread before its first GetMessageW.
  queues_[hook.thread];
  const std::uintptr_t id = next_hook_++;
  hooks_.emplace(id, std::move(hook));
  return reinterpret_cast<HHOOK>(id);
}

BOOL HooksStandIn::UnhookWindowsHookEx(HHOOK hook) {
  std::lock_guard lock(mutex_);
  if (hooks_.erase(reinterpret_cast<std::uintptr_t>(hook)) == 0) {
    last_error = ERROR_INVALID_HOOK_HANDLE;
    return 0;
  }
  return 1;
}

LRESULT HooksStandIn::CallNextHookEx(HHOOK, int, WPARAM, LPARAM) { return 0; }

BOOL HooksStandIn::GetMessageW(MSG* message, HWND, UINT, UINT) {
  if (message == nullptr) {
    last_error = ERROR_INVALID_PARAMETER;
    return -1;
  }
  const DWORD self = GetCurrentThreadId();
  std::unique_lock lock(mutex_);
  // The reference stays valid across the unlocked stretch below: map nodes do not move and no
  // queue is ever erased.
  Queue& queue = queues_[self];
  for (;;) {
    // Posted messages go first, so a waiting WM_QUIT is returned before presses that are already
    // due.
    if (!queue.messages.empty()) {
      *message = queue.messages.front();
      queue.messages.pop_front();
      return message->message == WM_QUIT ? 0 : 1;
    }
    // The earliest scripted press of a hook installed by this thread.
    Hook* next = nullptr;
    // Only the first remaining press of each hook is compared, so one hook's presses run in list
    // order; on a tie the hook installed first wins.
    for (auto& [id, hook] : hooks_) {
      if (hook.thread == self && !hook.presses.empty() &&
          (next == nullptr || hook.presses.front().due < next->presses.front().due)) {
        next = &hook;
      }
    }
    if (next == nullptr) {
      // This thread has no press left to wait for, so it takes a posted message to end the wait
      // for good.
      queue.wake.wait(lock);
      continue;
    }
    if (Clock::now() < next->presses.front().due) {
      queue.wake.wait_until(lock, next->presses.front().due);
      continue;
    }
    // Press and procedure are copied and the press removed before unlocking, since the procedure
    // may call UnhookWindowsHookEx, which takes the same mutex and destroys the hook that `next`
    // points to.
    const Press press = next->presses.front();
    next->presses.pop_front();
    const HOOKPROC procedure = next->procedure;
    lock.unlock();
    MSLLHOOKSTRUCT record{};
    record.flags = press.injected ? LLMHF_INJECTED : 0;
    procedure(HC_ACTION, press.message, reinterpret_cast<LPARAM>(&record));
    lock.lock();
  }
}

BOOL HooksStandIn::TranslateMessage(const MSG*) { return 0; }

LRESULT HooksStandIn::DispatchMessageW(const MSG*) { return 0; }

BOOL HooksStandIn::PostThreadMessageW(DWORD thread_id, UINT message, WPARAM w_param,
                                      LPARAM l_param) {
  std::lock_guard lock(mutex_);
  auto it = queues_.find(thread_id);
  // A thread has a queue once it has installed a hook or called GetMessageW with a message to
  // fill.
  if (it == queues_.end()) {
    last_error = ERROR_INVALID_THREAD_ID;
    return 0;
  }
  it->second.messages.push_back(MSG{nullptr, message, w_param, l_param, 0, {}, 0});
  it->second.wake.notify_all();
  return 1;
}

HINSTANCE HooksStandIn::GetModuleHandleW() {
  // Any stable non-null value: nothing dereferences it.
  static char module_marker;
  return reinterpret_cast<HINSTANCE>(&module_marker);
}

DWORD HooksStandIn::GetLastError() { return last_error; }

void HooksStandIn::SetLastError(DWORD code) { last_error = code; }

DWORD HooksStandIn::GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

}  // namespace tavlin::platform::linux_standin
