#include "TavlinVerify.App/program/program.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TavlinVerify.App/api/api.h"
#include "TavlinVerify.App/brand/brand.h"
#include "TavlinVerify.App/certificate/ssl_certificate.h"
#include "TavlinVerify.App/program/process_start.h"
#include "TavlinVerify.App/program/single_instance.h"
#include "TavlinVerify.App/reporting/configure_error_reporting.h"
#include "TavlinVerify.App/reporting/error_reporting.h"
#include "TavlinVerify.App/reporting/sentry_client.h"
#include "TavlinVerify.App/tray/tray_icon.h"
#include "TavlinVerify.App/updates/auto_updates.h"
#include "TavlinVerify.App/updates/update_startup.h"
#include "base/async/thread_pool.h"
#include "base/errors.h"
#include "platform/dialogs.h"
#include "platform/seam.h"
#include "sdk/tavlin.h"

namespace tavlin::app {

namespace {

using Duration = std::chrono::steady_clock::duration;

struct ProgramState {
  // startupGate: one permit, free while clear. Only ever tried, never
  // waited for, so no routine blocks on it; the attempt that holds it
  // releases it on every path, also from another thread.
  std::atomic_flag startupGate;
  // The pending automatic retry's cancellation; read and written only while
  // startupGate is held.
  std::optional<std::stop_source> retryCts;
  std::atomic<Duration> retryDelay{Program::kRetryDelay};
  std::atomic<Duration> monitorPause{Program::kPermissionsMonitorPause};
  std::atomic<Duration> pollPause{Program::kSettingsPollPause};

  // The routines under way and the retries that wait, so that a test can
  // wait for their end; loopsStop ends the monitors and polls, and only a
  // test requests it.
  std::mutex mutex;
  std::condition_variable routineEnded;
  int routines = 0;
  int waitingRetries = 0;
  std::stop_source loopsStop;
};

// Never destroyed: pool work may use it until the process ends.
ProgramState& State() {
  static ProgramState* const state = new ProgramState;
  return *state;
}

// Held by a routine's pieces for as long as any of them may still run.
class Routine {
 public:
  Routine() {
    std::lock_guard lock(State().mutex);
    ++State().routines;
  }
  ~Routine() {
    ProgramState& state = State();
    std::lock_guard lock(state.mutex);
    --state.routines;
    state.routineEnded.notify_all();
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
};
using RoutineHold = std::shared_ptr<const Routine>;

RoutineHold EnterRoutine() { return std::make_shared<const Routine>(); }

// The hold of the start-up gate by one attempt; released once, at the
// latest when the last piece of the attempt lets go of it.
class GateHold {
 public:
  ~GateHold() { Release(); }
  void Release() {
    if (!released_.exchange(true)) State().startupGate.clear(std::memory_order_release);
  }

 private:
  std::atomic<bool> released_{false};
};

// The task that `start` gives, or a failed one for what it throws.
template <class Start>
auto Started(Start&& start) -> decltype(start()) {
  try {
    return start();
  } catch (...) {
    return decltype(start())::FromError(std::current_exception());
  }
}

bool IsCancellation(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const OperationCanceledError&) {
    return true;
  } catch (...) {
    return false;
  }
}

// A loop of passes on the pool: each pass gives true to go on and ends with
// a pause (it never completes at once with true), so the next pass starts
// from the pool, never from inside the previous one.
struct Loop {
  std::function<async::Task<bool>(std::stop_token)> pass;
  async::Promise<void> done;
  std::stop_token stop;
  RoutineHold routine;
};

void RunPass(const std::shared_ptr<Loop>& loop) {
  if (loop->stop.stop_requested()) {
    loop->done.SetValue();
    return;
  }
  // Not waited for: what fails here fails `done`.
  Started([&] { return loop->pass(loop->stop); }).Then([loop](const async::Task<bool>& passed) {
    if (const std::exception_ptr error = passed.Error()) {
      if (IsCancellation(error) && loop->stop.stop_requested()) {
        loop->done.SetValue();
      } else {
        loop->done.SetError(error);
      }
    } else if (passed.Get()) {
      RunPass(loop);
    } else {
      loop->done.SetValue();
    }
  });
}

async::Task<void> StartLoop(std::function<async::Task<bool>(std::stop_token)> pass) {
  auto loop = std::make_shared<Loop>();
  loop->pass = std::move(pass);
  loop->stop = State().loopsStop.get_token();
  loop->routine = EnterRoutine();
  async::Task<void> done = loop->done.GetTask();
  RunPass(loop);
  return done;
}

// One permission check; its failure as the task's.
async::Task<bool> CheckPermissions() {
  return Started([] { return Api::RefreshPermissionsErrorState(); });
}

}  // namespace

std::string Program::RetryDialogText() {
  return "Error starting " + Brand::BrandDisplayName() +
         ". Please close other running instances of the plugin, make sure you're connected to the "
         "Internet, and retry.";
}

async::Task<bool> Program::TryStartAsync() {
  return Started([] { return SslCertificate::DownloadAsync(); })
      .Then([](const async::Task<void>& certificate) -> async::Task<bool> {
        if (const std::exception_ptr error = certificate.Error()) {
          ErrorReporting::CaptureException(error);
          return async::FromResult(false);
        }
        return Started([] { return Api::Initialize(); }).Then([](const async::Task<void>& server) {
          if (const std::exception_ptr error = server.Error()) {
            ErrorReporting::CaptureException(error);
            return false;
          }
          return true;
        });
      });
}

async::Task<StartupAttempt> Program::AttemptStartupAsync() {
  ProgramState& state = State();
  if (state.startupGate.test_and_set(std::memory_order_acquire)) {
    // Another attempt runs: its outcome alone counts.
    return async::FromResult(StartupAttempt{false, false});
  }
  auto gate = std::make_shared<GateHold>();
  try {
    const RoutineHold routine = EnterRoutine();
    // A pending retry ends its wait without an attempt.
    if (state.retryCts) {
      state.retryCts->request_stop();
      state.retryCts.reset();
    }
    return TryStartAsync().Then([gate, routine](const async::Task<bool>& started) {
      struct ReleaseAtEnd {
        GateHold& gate;
        ~ReleaseAtEnd() { gate.Release(); }
      } release{*gate};
      const bool ok = started.Get();
      TrayIcon::SetStartupError(!ok);
      if (!ok) {
        ProgramState& s = State();
        s.retryCts.emplace();
        // Not waited for: a failure of the retry reaches error reporting
        // through the hook of unobserved task errors.
        ScheduleRetryAsync(s.retryCts->get_token());
      }
      return StartupAttempt{true, ok};
    });
  } catch (...) {
    return async::Task<StartupAttempt>::FromError(std::current_exception());
  }
}

async::Task<void> Program::ScheduleRetryAsync(std::stop_token cancel) {
  ProgramState& state = State();
  const RoutineHold routine = EnterRoutine();
  {
    std::lock_guard lock(state.mutex);
    ++state.waitingRetries;
  }
  return async::Delay(state.retryDelay.load(), cancel)
      .Then([cancel, routine](const async::Task<void>& waited) -> async::Task<void> {
        {
          ProgramState& s = State();
          std::lock_guard lock(s.mutex);
          --s.waitingRetries;
        }
        if (const std::exception_ptr error = waited.Error()) {
          if (IsCancellation(error)) return async::CompletedTask();
          std::rethrow_exception(error);
        }
        // Cancelled right after the wait: the attempt that cancelled it runs instead.
        if (cancel.stop_requested()) return async::CompletedTask();
        return AttemptStartupAsync().Then([routine](const async::Task<StartupAttempt>& attempt) { attempt.Get(); });
      });
}

async::Task<void> Program::RetryStartupViaDialogAsync() {
  return async::Run([routine = EnterRoutine()] {
    const std::string text = RetryDialogText();
    for (;;) {
      int answer = 0;
      {
        // The box blocks this pool thread until the user answers.
        async::ThreadPool::BlockingScope blocking;
        answer = platform::Get<platform::Dialogs>().MessageBoxW(nullptr, text, kRetryDialogCaption,
                                                                 kRetryDialogStyle);
      }
      // Cancel, a closed box and a failed call all stop.
      if (answer != kRetryAnswer) return;
      const StartupAttempt attempt = AttemptStartupAsync().Get();
      // Started, or another attempt runs: no further box.
      if (attempt.ok || !attempt.attempted) return;
    }
  });
}

async::Task<void> Program::StartPermissionsStateMonitorAsync() {
  return StartLoop([](std::stop_token stop) {
    return CheckPermissions().Then([stop](const async::Task<bool>& check) {
      if (const std::exception_ptr error = check.Error()) ErrorReporting::CaptureException(error);
      // Counted from the end of the check.
      return async::Delay(State().monitorPause.load(), stop).Then([](const async::Task<void>& paused) {
        paused.Get();
        return true;
      });
    });
  });
}

void Program::OpenLocationSettings() {
  StartLocationSettings();
  // Not waited for: a failure of the poll reaches error reporting through
  // the hook of unobserved task errors.
  async::Run([] { return PollPermissionsAfterSettings(); });
}

async::Task<void> Program::PollPermissionsAfterSettings() {
  auto checks = std::make_shared<std::atomic<int>>(0);
  return StartLoop([checks](std::stop_token stop) {
    return CheckPermissions().Then([checks, stop](const async::Task<bool>& check) -> async::Task<bool> {
      if (const std::exception_ptr error = check.Error()) {
        ErrorReporting::CaptureException(error);
        return async::FromResult(false);
      }
      if (check.Get()) return async::FromResult(false);
      const bool more = ++*checks < kSettingsPollChecks;
      return async::Delay(State().pollPause.load(), stop).Then([more](const async::Task<void>& paused) {
        paused.Get();
        return more;
      });
    });
  });
}

void Program::Main(int argc, char** argv) {
  // 1. Error reporting, before anything else.
  SentryOptions options;
  ConfigureErrorReporting(options);
  SentryClient::Init(std::move(options));
  // 2. What the SDK hands to its error callback.
  Tavlin::OnError = [](std::exception_ptr error) { ErrorReporting::CaptureException(std::move(error)); };
  // 3. A failure that no code handles: reported, then the process ends.
  std::set_terminate(&ErrorReporting::TerminateHandler);
  // 4. Failed background work that nobody observed.
  async::SetUnobservedTaskErrorHandler(
      [](std::exception_ptr error) { ErrorReporting::CaptureException(std::move(error)); });

  // 5. The update framework's start-up entry, which may end the process.
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  UpdateStartup::Run(arguments);

  // 6. The newest instance wins.
  EndOlderInstances();

  // 7. The update timer and the tray thread.
  AutoUpdates::Initialize();
  TrayIcon::Initialize();

  // 8. The SDK's set-up; its status is not looked at: the SDK reports its
  // own set-up errors, and the start attempts run whatever it is.
  (void)Tavlin::Setup(Brand::BrandHttpsPort(), Brand::BrandRegistryKeyName()).Get();

  // 9. The start-up gate (free), no pending retry, the retry delay.
  (void)State();

  // 10, 11. The tray's actions; each runs on a pool task of the tray.
  TrayIcon::SetStartupRetryAction([] { RetryStartupViaDialogAsync(); });
  TrayIcon::SetOpenPermissionsAction(&OpenLocationSettings);

  // 12, 13. Neither is waited for.
  StartPermissionsStateMonitorAsync();
  AttemptStartupAsync();

  // 14. The process ends elsewhere.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

Program::ScopedPausesForTesting::ScopedPausesForTesting(std::chrono::milliseconds retry_delay,
                                                        std::chrono::milliseconds monitor_pause,
                                                        std::chrono::milliseconds poll_pause) {
  ProgramState& state = State();
  state.retryDelay = retry_delay;
  state.monitorPause = monitor_pause;
  state.pollPause = poll_pause;
}

Program::ScopedPausesForTesting::~ScopedPausesForTesting() {
  ProgramState& state = State();
  state.retryDelay = kRetryDelay;
  state.monitorPause = kPermissionsMonitorPause;
  state.pollPause = kSettingsPollPause;
}

int Program::WaitingRetriesForTesting() {
  ProgramState& state = State();
  std::lock_guard lock(state.mutex);
  return state.waitingRetries;
}

void Program::ResetForTesting() {
  using namespace std::chrono_literals;
  ProgramState& state = State();
  state.loopsStop.request_stop();
  for (;;) {
    // Once the attempt under way has ended, the pending retry is cancelled;
    // a retry that an attempt scheduled meanwhile goes the next round.
    if (!state.startupGate.test_and_set(std::memory_order_acquire)) {
      if (state.retryCts) {
        state.retryCts->request_stop();
        state.retryCts.reset();
      }
      state.startupGate.clear(std::memory_order_release);
    }
    std::unique_lock lock(state.mutex);
    if (state.routineEnded.wait_for(lock, 10ms, [&] { return state.routines == 0; })) break;
  }
  state.loopsStop = std::stop_source();
}

}  // namespace tavlin::app
