#include "TavlinVerify.App/updates/update_timer.h"

#include <mutex>
#include <stop_token>

#include "base/async/task.h"

namespace tavlin::app {

struct UpdateTimer::State : std::enable_shared_from_this<State> {
  std::function<void()> callback;
  mutable std::mutex mutex;
  Schedule schedule;
  std::stop_source armed;  // of the schedule in force

  // Waits `delay`, then ticks, unless the schedule of `stop` was replaced
  // meanwhile. Called without the lock: a stopped token ends it at once.
  void Arm(Duration delay, std::optional<Duration> period, std::stop_token stop) {
    async::Delay(delay, stop).Then([self = shared_from_this(), period, stop](const async::Task<void>& waited) {
      if (waited.IsFaulted()) return;  // replaced by a change
      // Posted: a wait that is over before its continuation is attached runs
      // that continuation on the attaching thread, which may be anyone's.
      async::ThreadPool::Instance().Post([self, period, stop] {
        if (stop.stop_requested()) return;
        // The next tick is scheduled first, so that the callback's length does not shift it.
        if (period) self->Arm(*period, period, stop);
        self->callback();
      });
    });
  }
};

UpdateTimer::UpdateTimer(std::function<void()> callback) : state_(std::make_shared<State>()) {
  state_->callback = std::move(callback);
}

UpdateTimer::~UpdateTimer() { Stop(); }

void UpdateTimer::Change(std::optional<Duration> due, std::optional<Duration> period) {
  std::stop_token token;
  {
    std::lock_guard lock(state_->mutex);
    state_->armed.request_stop();
    state_->armed = std::stop_source();
    state_->schedule.due = due;
    state_->schedule.period = period;
    ++state_->schedule.changes;
    token = state_->armed.get_token();
  }
  // A change that comes before this arms has stopped `token`: nothing is armed then.
  if (due) state_->Arm(*due, period, token);
}

UpdateTimer::Schedule UpdateTimer::Current() const {
  std::lock_guard lock(state_->mutex);
  return state_->schedule;
}

}  // namespace tavlin::app
