#pragma once
// AutoUpdates: the app's self-update over its update feed. Initialize arms
// the hourly timer (first check at once); Update runs one check, manual for
// the tray's "Check for updates..." command, and returns to its caller at
// its first wait without a result; it reports its own failures.
//
// One run: nothing when a downloaded release waits for a restart; else the
// feed is checked. No newer release: a manual run shows the up-to-date box
// (caption and text from the brand's display name), a timer run nothing. A
// newer release: the timer stops, the release is downloaded and handed to
// the update helper, the tray icon is removed and the process exits with
// code 0 through ProcessExit. Any failure is captured by error reporting and
// the timer ticks again an hour later, then hourly.
//
// The manager (UpdateManager over the brand's VelopackUpdateUrl, for the
// running program's installation) and the timer are built at first use and
// live as long as the process.
//
// Thread contract: Update from any thread (the timer's ticks on the pool,
// the tray's command on the tray thread); runs are not serialised, each
// takes its steps on its own. After the first check everything runs on the
// pool; the up-to-date box blocks the thread that shows it.

#include <chrono>
#include <functional>

#include "TavlinVerify.App/updates/update_manager.h"
#include "TavlinVerify.App/updates/update_timer.h"

namespace tavlin::app {

class AutoUpdates {
 public:
  AutoUpdates() = delete;

  static void Initialize();
  static void Update(bool manual);

  // The timer's period, and its first tick after a failed run.
  static constexpr std::chrono::milliseconds kCheckPeriod{3600000};

  // The timer's callback: Update(false).
  static void CheckForUpdatesTick();

  // Tests only: while it lives, runs use `manager` instead of the program's own.
  class ScopedManagerForTesting {
   public:
    explicit ScopedManagerForTesting(UpdateManager& manager);
    ~ScopedManagerForTesting();
    ScopedManagerForTesting(const ScopedManagerForTesting&) = delete;
    ScopedManagerForTesting& operator=(const ScopedManagerForTesting&) = delete;

   private:
    UpdateManager* previous_;
  };
  // Tests only: runs first in every Update, on its caller's thread; what it
  // throws leaves Update as a failure outside the run's own handling would.
  static void OnUpdateForTesting(std::function<void(bool manual)> observer);
  // Tests only: the timer's schedule as last set.
  static UpdateTimer::Schedule TimerScheduleForTesting();
  // Tests only: waits until no run is under way (a run that ends the
  // process never ends); false when `timeout` passed first.
  static bool WaitForRunsForTesting(std::chrono::milliseconds timeout);
  // Tests only: stops the timer and drops the observer.
  static void ResetForTesting();
};

}  // namespace tavlin::app
