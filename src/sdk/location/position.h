#pragma once
// One position from the location service, with the permission rule that
// set-up and the verify flow share: ask for access, and only when it is
// allowed take one fix with high accuracy and no time limit.

#include <memory>

#include "base/async/task.h"
#include "platform/location.h"
#include "sdk/tavlin_status.h"

namespace tavlin {

struct PositionOutcome {
  // Success with a position (which may still be null when the service gave
  // none), ErrorPermissions when access is not allowed or was denied, or
  // ErrorLocation after any other failure, which has then been reported
  // through Tavlin::RaiseError.
  TavlinStatus status = TavlinStatus::ErrorLocation;
  std::shared_ptr<const platform::Geoposition> position;
};

// Never fails; the access request starts on the calling thread.
async::Task<PositionOutcome> AcquirePosition();

// True for the location service's access-denied failure (E_ACCESSDENIED).
bool IsAccessDenied(const std::exception_ptr& error);

}  // namespace tavlin
