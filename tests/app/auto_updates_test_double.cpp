// A test-only definition of AutoUpdates for the tray's tests: it records
// each call instead of checking the update feed.

#include "app/auto_updates_test_double.h"

#include <mutex>

#include "TavlinVerify.App/updates/auto_updates.h"

namespace tavlin {
namespace {

struct Double {
  std::mutex mutex;
  testing::AutoUpdatesCalls calls;
  std::function<void(bool)> on_update;
};

// The state is made on first use and never deleted, so a call that comes late, during static
// destruction, still finds a live mutex.
Double& State() {
  static Double* const state = new Double;
  return *state;
}

}  // namespace

void app::AutoUpdates::Initialize() {
  std::lock_guard lock(State().mutex);
  ++State().calls.initialize;
}

void app::AutoUpdates::Update(bool manual) {
  std::function<void(bool)> action;
  {
    std::lock_guard lock(State().mutex);
    State().calls.updates.push_back(manual);
    // The action is copied under the lock and run after its release, so it may call
    // RecordedAutoUpdatesCalls without a deadlock. The call is recorded first, so it counts even
    // when the action throws.
    action = State().on_update;
  }
  if (action) action(manual);
}

testing::AutoUpdatesCalls testing::RecordedAutoUpdatesCalls() {
  std::lock_guard lock(State().mutex);
  return State().calls;
}

void testing::OnAutoUpdatesUpdate(std::function<void(bool)> action) {
  std::lock_guard lock(State().mutex);
  State().on_update = std::move(action);
}

void testing::ResetAutoUpdatesDouble() {
  std::lock_guard lock(State().mutex);
  State().calls = {};
  State().on_update = nullptr;
}

}  // namespace tavlin
