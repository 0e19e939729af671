/*
 * Turns a status into its enumerator's name through a switch with one case for each enumerator, 0
 * to 15. The results are string literals: they stay valid for the whole process and must not be
 * freed.
 */
#include "sdk/tavlin_status.h"

namespace tavlin {

const char* ToString(TavlinStatus status) {
  switch (status) {
    case TavlinStatus::Success: return "Success";
    case TavlinStatus::ErrorPermissions: return "ErrorPermissions";
    case TavlinStatus::ErrorLocation: return "ErrorLocation";
    case TavlinStatus::ErrorNetwork: return "ErrorNetwork";
    case TavlinStatus::ErrorConfig: return "ErrorConfig";
    case TavlinStatus::ErrorTrack: return "ErrorTrack";
    case TavlinStatus::ErrorPublishableKey: return "ErrorPublishableKey";
    case TavlinStatus::ErrorBadRequest: return "ErrorBadRequest";
    case TavlinStatus::ErrorUnauthorized: return "ErrorUnauthorized";
    case TavlinStatus::ErrorPaymentRequired: return "ErrorPaymentRequired";
    case TavlinStatus::ErrorForbidden: return "ErrorForbidden";
    case TavlinStatus::ErrorNotFound: return "ErrorNotFound";
    case TavlinStatus::ErrorRateLimit: return "ErrorRateLimit";
    case TavlinStatus::ErrorServer: return "ErrorServer";
    case TavlinStatus::ErrorNotSetup: return "ErrorNotSetup";
    case TavlinStatus::ErrorUnknown: return "ErrorUnknown";
  }
  // Reached only by a number outside the enumeration, such as 16 cast to TavlinStatus. As the
  // switch has no default label, a compiler can warn when a new enumerator lacks its case.
  return "Unknown";
}

}  // namespace tavlin
