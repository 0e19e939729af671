#include "TavlinVerify.App/updates/auto_updates.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>

#include "TavlinVerify.App/brand/brand.h"
#include "TavlinVerify.App/program/process_exit.h"
#include "TavlinVerify.App/reporting/error_reporting.h"
#include "TavlinVerify.App/tray/tray_icon.h"
#include "base/async/task.h"
#include "platform/dialogs.h"

namespace tavlin::app {
namespace {

struct UpdatesState {
  std::mutex mutex;
  std::condition_variable runs_ended;
  UpdateManager* manager = nullptr;  // the program's own, built at first use
  UpdateManager* test_manager = nullptr;
  UpdateTimer* timer = nullptr;
  std::function<void(bool)> observer;
  int runs = 0;
};

// Never destroyed: pool work of a run may touch it until the process ends.
UpdatesState& State() {
  static UpdatesState* const state = new UpdatesState;
  return *state;
}

// Builds the manager and the timer at the first use of AutoUpdates.
void EnsureBuilt(UpdatesState& s) {
  if (s.timer != nullptr) return;
  s.manager = new UpdateManager(Brand::VelopackUpdateUrl());
  s.timer = new UpdateTimer([] { AutoUpdates::CheckForUpdatesTick(); });
}

UpdateTimer& Timer() {
  UpdatesState& s = State();
  std::lock_guard lock(s.mutex);
  EnsureBuilt(s);
  return *s.timer;
}

UpdateManager& Manager() {
  UpdatesState& s = State();
  std::lock_guard lock(s.mutex);
  EnsureBuilt(s);
  return s.test_manager != nullptr ? *s.test_manager : *s.manager;
}

void RunEnded() {
  UpdatesState& s = State();
  {
    std::lock_guard lock(s.mutex);
    --s.runs;
  }
  s.runs_ended.notify_all();
}

// Reported, and the hourly checks go on from now. What fails here is not caught.
void RunFailed(std::exception_ptr error) {
  ErrorReporting::CaptureException(std::move(error));
  Timer().Change(AutoUpdates::kCheckPeriod, AutoUpdates::kCheckPeriod);
}

void ShowUpToDate() {
  const std::string& name = Brand::BrandDisplayName();
  // A pool worker that blocks lets the pool start another.
  const async::ThreadPool::BlockingScope blocking;
  platform::Get<platform::Dialogs>().MessageBoxW(nullptr, name + " is already up to date.", name, win32::MB_OK);
}

}  // namespace

void AutoUpdates::Initialize() { Timer().Change(std::chrono::milliseconds(0), kCheckPeriod); }

void AutoUpdates::CheckForUpdatesTick() { Update(false); }

void AutoUpdates::Update(bool manual) {
  UpdatesState& s = State();
  std::function<void(bool)> observer;
  {
    std::lock_guard lock(s.mutex);
    observer = s.observer;
  }
  if (observer) observer(manual);
  UpdateManager& manager = Manager();
  {
    std::lock_guard lock(s.mutex);
    ++s.runs;
  }
  // Ends the run however it ends, unless the process does first.
  struct EndOfRun {
    bool armed = true;
    ~EndOfRun() {
      if (armed) RunEnded();
    }
  };
  EndOfRun end;
  try {
    // A release downloaded earlier waits for the next start: nothing to do.
    if (manager.UpdatePendingRestart()) return;
    manager.CheckForUpdatesAsync()
        .Then([&manager, manual](const async::Task<std::optional<UpdateInfo>>& checked) -> async::Task<void> {
          const std::optional<UpdateInfo> update = checked.Get();
          if (!update) {
            if (manual) ShowUpToDate();
            return async::CompletedTask();
          }
          Timer().Stop();
          const ReleaseAsset release = update->TargetFullRelease;
          return manager.DownloadUpdatesAsync(*update).Then([&manager, release](const async::Task<void>& downloaded) {
            downloaded.Get();
            manager.WaitExitThenApplyUpdates(release, /*silent=*/true, /*restart=*/true, {});
            TrayIcon::RemoveIcon();
            ProcessExit::Exit(0);
          });
        })
        .Then([](const async::Task<void>& run) {
          EndOfRun ended;
          if (const std::exception_ptr error = run.Error()) RunFailed(error);
        });
    end.armed = false;  // the last continuation ends it
  } catch (...) {
    RunFailed(std::current_exception());
  }
}

AutoUpdates::ScopedManagerForTesting::ScopedManagerForTesting(UpdateManager& manager) {
  UpdatesState& s = State();
  std::lock_guard lock(s.mutex);
  previous_ = s.test_manager;
  s.test_manager = &manager;
}

AutoUpdates::ScopedManagerForTesting::~ScopedManagerForTesting() {
  UpdatesState& s = State();
  std::lock_guard lock(s.mutex);
  s.test_manager = previous_;
}

void AutoUpdates::OnUpdateForTesting(std::function<void(bool manual)> observer) {
  UpdatesState& s = State();
  std::lock_guard lock(s.mutex);
  s.observer = std::move(observer);
}

UpdateTimer::Schedule AutoUpdates::TimerScheduleForTesting() { return Timer().Current(); }

bool AutoUpdates::WaitForRunsForTesting(std::chrono::milliseconds timeout) {
  UpdatesState& s = State();
  std::unique_lock lock(s.mutex);
  const async::ThreadPool::BlockingScope blocking;
  return s.runs_ended.wait_for(lock, timeout, [&] { return s.runs == 0; });
}

void AutoUpdates::ResetForTesting() {
  Timer().Stop();
  OnUpdateForTesting(nullptr);
}

}  // namespace tavlin::app
