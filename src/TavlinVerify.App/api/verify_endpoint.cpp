#include "TavlinVerify.App/api/api.h"
#include "TavlinVerify.App/api/app_json_context.h"

namespace tavlin::app {

ApiAnswer Api::ErrorJson(std::string_view error, int status_code) {
  ApiErrorResponse response;
  response.Meta.emplace().Error = std::string(error);
  return {status_code, std::string(kJsonContentType), AppJsonContext::Default().Write(response)};
}

ApiAnswer Api::AnswerFor(TavlinStatus status, std::optional<std::int32_t> status_code,
                         const std::optional<std::string>& text) {
  switch (status) {
    case TavlinStatus::Success:
      return {status_code.value_or(200), std::string(kJsonContentType), text.value_or("")};
    case TavlinStatus::ErrorPermissions: return ErrorJson("ERROR_PERMISSIONS", 400);
    case TavlinStatus::ErrorLocation: return ErrorJson("ERROR_LOCATION", 400);
    case TavlinStatus::ErrorNetwork: return ErrorJson("ERROR_NETWORK", 400);
    case TavlinStatus::ErrorConfig:
    case TavlinStatus::ErrorTrack:
      return ErrorJson("ERROR_NETWORK", 503);
    case TavlinStatus::ErrorPublishableKey: return {401, std::nullopt, std::string()};
    case TavlinStatus::ErrorBadRequest: return {400, std::nullopt, std::string()};
    default:
      // ErrorUnauthorized to ErrorUnknown, and any value outside the enumeration.
      return ErrorJson("ERROR_UNKNOWN", 500);
  }
}

}  // namespace tavlin::app
