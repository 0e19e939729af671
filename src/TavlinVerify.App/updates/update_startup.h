#pragma once
// The update framework's start-up entry, which Main runs first thing after
// error reporting and its exception hooks are set up:
//
// - "--veloapp-install", "--veloapp-updated", "--veloapp-obsolete" or
//   "--veloapp-uninstall" as the first argument (the installer runs the
//   program only for one of its hooks, with a version after it): the app
//   has no hooks of its own, so the process ends with exit code 0.
// - Not installed: returns at once.
// - A downloaded package newer than the running version waits
//   (UpdateManager::UpdatePendingRestart) and the program was not just
//   started again by the update helper (kRestartedByUpdaterVariable): the
//   helper is started to apply it silently and start the program again,
//   and the process ends with exit code 0.
// - Otherwise returns.
//
// A failure to start the helper is reported to error reporting and the
// program starts as usual: a broken update must not keep it from running.
//
// Thread contract: called once, by Main on its thread.

#include <span>
#include <string>

#include "TavlinVerify.App/updates/update_manager.h"

namespace tavlin::app {

class UpdateStartup {
 public:
  UpdateStartup() = delete;

  enum class Outcome { Continue, HookRun, ApplyingUpdate };

  // What the entry decides for `arguments` (without the program's name) and
  // does, short of ending the process. Throws what starting the helper throws.
  static Outcome Handle(std::span<const std::string> arguments, UpdateManager& manager);

  // The entry: Handle for the running program, then the process ends with
  // exit code 0 (ProcessExit) unless the outcome is Continue.
  static void Run(std::span<const std::string> arguments);
};

}  // namespace tavlin::app
