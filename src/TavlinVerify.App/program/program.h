#pragma once
// Program: the companion app's entry and its start-up machinery.
//
// Main sets up error reporting and the process-wide failure hooks, runs the
// update framework's start-up entry, ends the older instances of the
// program, starts the update timer and the tray, sets the SDK up, registers
// the tray's retry and open-settings actions, starts the permission monitor
// and the first start attempt, and then waits forever. The process ends
// through ProcessExit (the tray's Quit, an applied update), inside the
// update framework's start-up entry, when a newer instance ends it, or when
// a step before the wait fails: that failure is not caught and ends the
// process through the terminate handler, which reports it.
//
// A start attempt obtains the local server's certificate and starts the
// local web server. Attempts are kept one at a time by the start-up gate,
// which is only ever tried: an attempt that finds it taken does nothing and
// gives (attempted false, ok false). A failed attempt turns the tray's
// start-up warning on and schedules one automatic retry after the retry
// delay; every attempt that runs cancels the pending retry first, so at most
// one is pending at any time and none after a success.
//
// Thread contract: Main runs on the process's main thread, once. The other
// routines may be called from any thread that may block (the tray runs its
// actions on pool tasks); they return at once with a completion that callers
// may ignore, except the retry dialog's task, which blocks one pool thread
// while the box is shown. A routine started without being waited for that
// fails in a way it does not handle itself reaches error reporting through
// the hook of unobserved task errors. The shared state lives as long as the
// process.

#include <chrono>
#include <stop_token>
#include <string>

#include "base/async/task.h"
#include "platform/win32/types.h"

namespace tavlin::app {

// The outcome of one start attempt: it held the start-up gate and ran, and
// the local server runs. (false, false), (true, false) and (true, true)
// occur.
struct StartupAttempt {
  bool attempted = false;
  bool ok = false;

  bool operator==(const StartupAttempt&) const = default;
};

class Program {
 public:
  Program() = delete;

  // The time between a failed attempt and the next automatic one.
  static constexpr std::chrono::seconds kRetryDelay{10};
  // The permission monitor's pause after each check.
  static constexpr std::chrono::seconds kPermissionsMonitorPause{10};
  // The checks of the poll after the settings page is opened, and its pause
  // after each check that did not find access allowed.
  static constexpr int kSettingsPollChecks = 30;
  static constexpr std::chrono::seconds kSettingsPollPause{1};
  // The retry dialog: Retry and Cancel with the warning icon; Retry starts
  // another attempt.
  static constexpr win32::UINT kRetryDialogStyle = win32::MB_RETRYCANCEL | win32::MB_ICONWARNING;
  static constexpr int kRetryAnswer = win32::IDRETRY;
  static constexpr const char* kRetryDialogCaption = "Error";

  // The program's entry; `argv` in UTF-8. The arguments are only handed to
  // the update framework's start-up entry. Never returns.
  [[noreturn]] static void Main(int argc, char** argv);

  // One try to bring the local server up: the certificate, then the server.
  // A failure of either is captured and gives false; the task never fails.
  static async::Task<bool> TryStartAsync();

  // A start attempt behind the start-up gate (see above).
  static async::Task<StartupAttempt> AttemptStartupAsync();

  // Waits the retry delay, then runs an attempt, unless `cancel` was
  // requested meanwhile: then it ends silently.
  static async::Task<void> ScheduleRetryAsync(std::stop_token cancel);

  // The tray's retry action: the Retry/Cancel box, and an attempt for each
  // Retry, until the box is cancelled or fails, an attempt succeeds, or an
  // attempt finds another one running.
  static async::Task<void> RetryStartupViaDialogAsync();

  // Forever: a permission check (a failure is captured), then the pause.
  static async::Task<void> StartPermissionsStateMonitorAsync();

  // The tray's open-settings action: starts the location page of the
  // Windows privacy settings, then the poll on a background task. Throws
  // when the page cannot be started; the poll is then not started.
  static void OpenLocationSettings();

  // Up to kSettingsPollChecks checks, the pause after each one that did not
  // find access allowed. Stops at the check that finds it allowed, or at a
  // failed one (captured); ends silently after the last.
  static async::Task<void> PollPermissionsAfterSettings();

  // "Error starting <display name>. Please close other running instances
  // of the plugin, ...": the retry dialog's text.
  static std::string RetryDialogText();

  // Tests only: while it lives, the three pauses are these instead.
  class ScopedPausesForTesting {
   public:
    ScopedPausesForTesting(std::chrono::milliseconds retry_delay, std::chrono::milliseconds monitor_pause,
                           std::chrono::milliseconds poll_pause);
    ~ScopedPausesForTesting();
    ScopedPausesForTesting(const ScopedPausesForTesting&) = delete;
    ScopedPausesForTesting& operator=(const ScopedPausesForTesting&) = delete;
  };
  // Tests only: the automatic retries that wait right now.
  static int WaitingRetriesForTesting();
  // Tests only: ends the monitors and polls, cancels the pending retry,
  // waits until no routine of this class runs any more, and frees the gate.
  static void ResetForTesting();
};

}  // namespace tavlin::app
