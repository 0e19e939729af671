/*
 * Obtains one position in two asynchronous steps, access first and then the fix, and turns
 * failures on the way into a PositionOutcome. AcquirePosition starts the chain and goes on to
 * TakeFix only when access is allowed. Each step is guarded twice, because the service can throw
 * while the call is being started or fail later through its task.
 */
#include "sdk/location/position.h"

#include "base/errors.h"
#include "platform/win32/types.h"
#include "sdk/tavlin.h"

namespace tavlin {

using platform::GeolocationAccessStatus;
using platform::Geoposition;

// Rethrowing is how the stored exception's type is examined, so error must not be null.
bool IsAccessDenied(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const HResultError& e) {
    return e.hresult() == win32::E_ACCESSDENIED;
  } catch (...) {
    return false;
  }
}

namespace {

// A denial is answered by its status alone; only the other failures go through RaiseError.
PositionOutcome Failed(std::exception_ptr error) {
  if (IsAccessDenied(error)) return {TavlinStatus::ErrorPermissions, nullptr};
  Tavlin::RaiseError(error);
  return {TavlinStatus::ErrorLocation, nullptr};
}

async::Task<PositionOutcome> TakeFix() {
  async::Task<std::shared_ptr<const Geoposition>> fix;
  try {
    fix = platform::Get<platform::LocationService>().GetGeopositionAsync(
        platform::PositionAccuracy::High);
  } catch (...) {
    return async::FromResult(Failed(std::current_exception()));
  }
  return fix.Then([](const async::Task<std::shared_ptr<const Geoposition>>& done) {
    try {
      // Get throws if the task failed, which brings a late failure into the catch below.
      return PositionOutcome{TavlinStatus::Success, done.Get()};
    } catch (...) {
      return Failed(std::current_exception());
    }
  });
}

}  // namespace

async::Task<PositionOutcome> AcquirePosition() {
  async::Task<GeolocationAccessStatus> access;
  try {
    access = platform::Get<platform::LocationService>().RequestAccessAsync();
  } catch (...) {
    return async::FromResult(Failed(std::current_exception()));
  }
  return access.Then(
      [](const async::Task<GeolocationAccessStatus>& answered) -> async::Task<PositionOutcome> {
        GeolocationAccessStatus status;
        try {
          status = answered.Get();
        } catch (...) {
          return async::FromResult(Failed(std::current_exception()));
        }
        // An answer other than Allowed is a normal result, not an exception, so it bypasses Failed
        // and nothing is raised.
        if (status != GeolocationAccessStatus::Allowed) {
          return async::FromResult(PositionOutcome{TavlinStatus::ErrorPermissions, nullptr});
        }
        return TakeFix();
      });
}

}  // namespace tavlin
