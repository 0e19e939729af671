#pragma once
// UpdateTimer: a timer that can be armed again, in the manner of a system
// timer with a due time and a period. Change(due, period) replaces the
// schedule: the callback runs `due` from now, then every `period`; none for
// either means never. The callback runs on the worker pool, each tick on
// its own; a slow callback does not shift the next tick.
//
// Thread contract: any thread may change the timer at any time, also from
// inside the callback; after a change no tick of the old schedule starts
// (one that had started already runs to its end). The timer's state lives as long as any tick
// it scheduled, so a tick never outlives what it touches.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tavlin::app {

class UpdateTimer {
 public:
  using Duration = std::chrono::milliseconds;

  struct Schedule {
    std::optional<Duration> due;     // none: no tick is coming
    std::optional<Duration> period;  // none: no ticks after the first
    std::uint64_t changes = 0;       // how often the timer was changed
  };

  // Created disarmed.
  explicit UpdateTimer(std::function<void()> callback);
  ~UpdateTimer();
  UpdateTimer(const UpdateTimer&) = delete;
  UpdateTimer& operator=(const UpdateTimer&) = delete;

  void Change(std::optional<Duration> due, std::optional<Duration> period);
  void Stop() { Change(std::nullopt, std::nullopt); }

  // The schedule last set (for diagnostics and tests).
  Schedule Current() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tavlin::app
