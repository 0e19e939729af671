#include "TavlinVerify.App/updates/update_startup.h"

#include <exception>
#include <string_view>

#include "TavlinVerify.App/program/process_exit.h"
#include "TavlinVerify.App/reporting/error_reporting.h"
#include "TavlinVerify.App/updates/apply_command.h"
#include "platform/environment.h"

namespace tavlin::app {
namespace {

constexpr std::string_view kHookArguments[] = {"--veloapp-install", "--veloapp-updated", "--veloapp-obsolete",
                                               "--veloapp-uninstall"};

bool IsHook(std::string_view argument) {
  for (std::string_view hook : kHookArguments) {
    if (argument == hook) return true;
  }
  return false;
}

bool RestartedByUpdater() {
  return platform::Get<platform::Environment>().GetEnvironmentVariableW(kRestartedByUpdaterVariable) == "1";
}

}  // namespace

UpdateStartup::Outcome UpdateStartup::Handle(std::span<const std::string> arguments, UpdateManager& manager) {
  // The installer's hook calls end the process whatever version follows: a
  // hook run must never become a full start of the program.
  if (!arguments.empty() && IsHook(arguments[0])) return Outcome::HookRun;
  if (!manager.IsInstalled()) return Outcome::Continue;
  const auto pending = manager.UpdatePendingRestart();
  if (!pending || RestartedByUpdater()) return Outcome::Continue;
  manager.WaitExitThenApplyUpdates(*pending, /*silent=*/true, /*restart=*/true, {});
  return Outcome::ApplyingUpdate;
}

void UpdateStartup::Run(std::span<const std::string> arguments) {
  Outcome outcome = Outcome::Continue;
  try {
    // The feed is not asked at start-up; the manager needs no address here.
    UpdateManager manager{std::string()};
    outcome = Handle(arguments, manager);
  } catch (...) {
    ErrorReporting::CaptureException(std::current_exception());
  }
  if (outcome != Outcome::Continue) ProcessExit::Exit(0);
}

}  // namespace tavlin::app
