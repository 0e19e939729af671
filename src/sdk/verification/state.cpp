#include "sdk/verification/state.h"

namespace tavlin {
namespace {

std::atomic<Verification::State*> current_state{nullptr};
std::mutex state_creation;

}  // namespace

Verification::State::State()
    : installIdRegistryKey(kDefaultInstallIdRegistryKey),
      mouseHookProc(&Verification::HookCallback) {}

Verification::State& Verification::state() {
  if (State* s = current_state.load(std::memory_order_acquire)) return *s;
  std::lock_guard lock(state_creation);
  State* s = current_state.load(std::memory_order_relaxed);
  if (s == nullptr) {
    // Lives for the process: the hook thread may still use it at exit.
    s = new State();
    current_state.store(s, std::memory_order_release);
  }
  return *s;
}

void Verification::SetLocalServerPort(std::int32_t port) { state().localServerPort.store(port); }

std::int32_t Verification::localServerPort() { return state().localServerPort.load(); }

void Verification::ResetForTesting() {
  std::lock_guard lock(state_creation);
  if (State* old = current_state.load()) {
    StopMouseHookThread(*old);
    delete old;
  }
  current_state.store(new State());
}

}  // namespace tavlin
