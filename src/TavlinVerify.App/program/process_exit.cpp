#include "TavlinVerify.App/program/process_exit.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace tavlin::app {

namespace {

struct ExitState {
  std::mutex handlers_mutex;
  std::vector<std::function<void()>> handlers;
  std::mutex exit_mutex;  // held by the exit under way, never released
};

// Never destroyed: a handler may be added from any thread until the end.
ExitState& State() {
  static ExitState* const state = new ExitState;
  return *state;
}

}  // namespace

void ProcessExit::AddHandler(std::function<void()> handler) {
  ExitState& state = State();
  std::lock_guard lock(state.handlers_mutex);
  state.handlers.push_back(std::move(handler));
}

void ProcessExit::Exit(int code) {
  ExitState& state = State();
  state.exit_mutex.lock();
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard lock(state.handlers_mutex);
    handlers.swap(state.handlers);
  }
  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
    try {
      (*it)();
    } catch (...) {
      // One failing handler must not keep the others from running.
    }
  }
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace tavlin::app
