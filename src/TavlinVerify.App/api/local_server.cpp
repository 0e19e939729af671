// Api's server half: starting the local web server once, behind initLock,
// and the location-permission probe that keeps the tray's warning current.

#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>

#include "TavlinVerify.App/api/api.h"
#include "TavlinVerify.App/api/local_host.h"
#include "TavlinVerify.App/brand/brand.h"
#include "TavlinVerify.App/certificate/ssl_certificate.h"
#include "TavlinVerify.App/reporting/error_reporting.h"
#include "TavlinVerify.App/tray/tray_icon.h"
#include "base/async/thread_pool.h"
#include "base/errors.h"
#include "platform/location.h"
#include "platform/win32/types.h"

namespace tavlin::app {

namespace {

// What Initialize shares between its calls. A non-null runningApp doubles as the mark that the
// server has started, and shutdownTask keeps the continuation that reports a failed listener.
struct ApiState {
  std::binary_semaphore initLock{1};
  std::unique_ptr<LocalHost> runningApp;  // set once, never cleared
  std::optional<async::Task<void>> shutdownTask;
  // When set, this pair replaces both brand ports at the next start.
  std::optional<std::pair<std::int32_t, std::int32_t>> test_ports;
};

// Never destroyed: the running server lives until the process ends.
ApiState& State() {
  static ApiState* const state = new ApiState;
  return *state;
}

// A failure code of the location service that carries no more specific
// meaning (a plain COM error).
bool IsPlainComError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const HResultError& e) {
    // Compared unsigned because these codes have their top bit set and would be negative as signed
    // 32-bit numbers.
    switch (static_cast<std::uint32_t>(e.hresult())) {
      case 0x80070005u:  // E_ACCESSDENIED: access denied
      case 0x80070057u:  // E_INVALIDARG
      case 0x8007000Eu:  // E_OUTOFMEMORY
      case 0x80004001u:  // E_NOTIMPL
      case 0x80004003u:  // E_POINTER
      case 0x800704C7u:  // ERROR_CANCELLED: an ended operation
      case 0x8000000Bu:  // E_BOUNDS
      case 0x8000000Eu:  // E_ILLEGAL_METHOD_CALL
        return false;
      default:
        return true;
    }
  } catch (...) {
    // An exception that is no HResultError is not a plain COM error either, so the caller passes
    // it on.
    return false;
  }
}

}  // namespace

async::Task<bool> Api::RefreshPermissionsErrorState() {
  async::Task<platform::GeolocationAccessStatus> access;
  try {
    access = platform::Get<platform::LocationService>().RequestAccessAsync();
  } catch (...) {
    access = async::Task<platform::GeolocationAccessStatus>::FromError(std::current_exception());
  }
  return access.Then([](const async::Task<platform::GeolocationAccessStatus>& answer) {
    bool allowed = false;
    if (const std::exception_ptr error = answer.Error()) {
      // A plain COM error counts as "not allowed": the tray warning is set and the result is
      // false. Another failure leaves here before SetPermissionsError, so the tray keeps its state
      // and the returned task fails.
      if (!IsPlainComError(error)) std::rethrow_exception(error);
    } else {
      allowed = answer.Get() == platform::GeolocationAccessStatus::Allowed;
    }
    TrayIcon::SetPermissionsError(!allowed);
    return allowed;
  });
}

// Can be called repeatedly: a second call waits for the first and then finds runningApp set. When
// a step throws, runningApp is still null, so the next call starts again from the permission
// probe.
async::Task<void> Api::Initialize() {
  return async::Run([] {
    ApiState& state = State();
    {
      // Covers only the wait for initLock, during which this worker of the pool is blocked.
      async::ThreadPool::BlockingScope blocking;
      state.initLock.acquire();
    }
    // Releases initLock on the early return and on every throw below; otherwise the next call
    // would wait forever.
    struct Release {
      ApiState& state;
      ~Release() { state.initLock.release(); }
    } release{state};
    if (state.runningApp) return;

    // Waits for the probe but ignores its answer: a denied permission does not keep the server
    // from starting, whereas a failure that the probe rethrows does.
    RefreshPermissionsErrorState().Get();
    const LocalCertificate* certificate = SslCertificate::localCertificate();
    if (certificate == nullptr) throw InvalidOperationError("The local server certificate is not available.");
    const auto [http_port, https_port] =
        state.test_ports.value_or(std::pair{Brand::BrandHttpPort(), Brand::BrandHttpsPort()});
    std::unique_ptr<LocalHost> host =
        LocalHost::Start(http_port, https_port, certificate->certificate(), certificate->private_key());
    // Hooked up while the host is still held locally, so a listener's failure is reported even if
    // it comes right after the start.
    state.shutdownTask = host->Shutdown().Then([](const async::Task<void>& shutdown) {
      if (shutdown.Error()) ReportHostFault(shutdown.Error());
    });
    // Comes last, since later calls return as soon as this is set.
    state.runningApp = std::move(host);
  });
}

void Api::ReportHostFault(std::exception_ptr failure) { ErrorReporting::CaptureException(std::move(failure)); }

// Keeps the earlier override and puts it back on destruction, so scopes can be nested.
Api::ScopedPortsForTesting::ScopedPortsForTesting(std::int32_t http_port, std::int32_t https_port)
    : previous_(State().test_ports) {
  State().test_ports = std::pair{http_port, https_port};
}

Api::ScopedPortsForTesting::~ScopedPortsForTesting() { State().test_ports = previous_; }

void Api::ResetForTesting() {
  ApiState& state = State();
  // Destroying the host stops both listeners and joins their threads; the next Initialize then
  // starts a new server.
  state.runningApp.reset();
  state.shutdownTask.reset();
}

}  // namespace tavlin::app
