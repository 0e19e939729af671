#pragma once

#include <cstdint>

namespace tavlin {

// Result status of the SDK. The SDK produces Success to ErrorBadRequest and
// ErrorNotSetup; the app maps every value.
enum class TavlinStatus : std::int32_t {
  Success = 0,
  ErrorPermissions = 1,
  ErrorLocation = 2,
  ErrorNetwork = 3,
  ErrorConfig = 4,
  ErrorTrack = 5,
  ErrorPublishableKey = 6,
  ErrorBadRequest = 7,
  ErrorUnauthorized = 8,
  ErrorPaymentRequired = 9,
  ErrorForbidden = 10,
  ErrorNotFound = 11,
  ErrorRateLimit = 12,
  ErrorServer = 13,
  ErrorNotSetup = 14,
  ErrorUnknown = 15,
};

// The member's name, such as "ErrorPermissions".
const char* ToString(TavlinStatus status);

}  // namespace tavlin
