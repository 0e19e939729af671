#include "sdk/tavlin.h"

#include "sdk/location/position.h"
#include "sdk/verification/verification.h"

namespace tavlin {

void Tavlin::RaiseError(std::exception_ptr error) noexcept {
  try {
    const auto callback = OnError.Load();
    if (callback && *callback) (*callback)(error);
  } catch (...) {
    // A failing sink must not break the code that reports.
  }
}

bool Tavlin::IsValidHeaderValue(std::string_view value) {
  for (char c : value) {
    if (c < 0x20 || c > 0x7E) return false;  // bytes of non-ASCII characters fail too
  }
  return true;
}

bool Tavlin::IsNullOrValidHeaderValue(const std::optional<std::string>& value) {
  return !value || IsValidHeaderValue(*value);
}

async::Task<TavlinStatus> Tavlin::Setup(std::int32_t port,
                                        std::optional<std::string> registry_key_name) {
  Verification::SetLocalServerPort(port);
  std::lock_guard lock(*SetupLock);
  if (*setupTask) return **setupTask;
  async::Task<TavlinStatus> run = RunSetup(std::move(registry_key_name));
  // A run that already ended (inside this call) is never stored.
  if (!run.IsCompleted()) *setupTask = run;
  return run;
}

async::Task<TavlinStatus> Tavlin::RunSetup(std::optional<std::string> registry_key_name) {
  return PerformSetup(std::move(registry_key_name))
      .Then([](const async::Task<TavlinStatus>& perform) {
        {
          std::lock_guard lock(*SetupLock);
          setupTask->reset();
        }
        return perform.Get();  // the status, or the failure unchanged
      });
}

async::Task<TavlinStatus> Tavlin::PerformSetup(std::optional<std::string> registry_key_name) {
  // Failures of the first three steps end the run and reach the callers unreported.
  try {
    isSetUp.store(true);
    Verification::SetInstallIdRegistryKey(registry_key_name);
    Verification::InitializeVirtualMouseDetection();
  } catch (...) {
    return async::Task<TavlinStatus>::FromError(std::current_exception());
  }

  try {
    installId->Store(Verification::InstallId());
  } catch (...) {
    RaiseError(std::current_exception());
  }
  try {
    deviceId->Store(Verification::DeviceId());
  } catch (...) {
    RaiseError(std::current_exception());
  }

  // The position itself is dropped: set-up only settles the permission.
  return AcquirePosition().Then(
      [](const async::Task<PositionOutcome>& outcome) { return outcome.Get().status; });
}

void Tavlin::ResetForTesting() {
  std::lock_guard lock(*SetupLock);
  setupTask->reset();
  isSetUp.store(false);
  installId->Store(std::nullopt);
  deviceId->Store(std::nullopt);
  OnError = nullptr;
}

bool Tavlin::HasSetupTaskForTesting() {
  std::lock_guard lock(*SetupLock);
  return setupTask->has_value();
}

}  // namespace tavlin
