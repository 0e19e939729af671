/*
 * Carries the bound arguments of one request into the SDK and turns the outcome into an HTTP
 * answer. Verify ends early with 401 when there is no authorization; otherwise
 * Tavlin::TrackVerifiedRaw does the work and its result goes to AnswerFor. That picks the SDK's
 * own text, a JSON error built by ErrorJson, or a bare status without a body.
 */
#include "TavlinVerify.App/api/api.h"
#include "TavlinVerify.App/api/app_json_context.h"
#include "sdk/tavlin.h"

namespace tavlin::app {

namespace {

// The text "null", compared whole and exactly, stands for no value.
std::optional<std::string> NullIsAbsent(std::optional<std::string> value) {
  // "NULL", " null" and the empty text all remain values.
  if (value && *value == "null") return std::nullopt;
  return value;
}

}  // namespace

async::Task<ApiAnswer> Api::Verify(VerifyArguments a) {
  // An empty authorization is present and therefore goes on to the SDK.
  if (!a.authorization || *a.authorization == "null") {
    return async::FromResult(ApiAnswer{401, std::nullopt, std::string(), {}});
  }
  // The order is not that of the struct: metadata comes before the two versions and userAgent is
  // last. The arguments share one type, so a swapped pair would still compile.
  return Tavlin::TrackVerifiedRaw(std::move(a.authorization), NullIsAbsent(std::move(a.userId)),
                                  NullIsAbsent(std::move(a.expectedCountryCode)),
                                  NullIsAbsent(std::move(a.expectedStateCode)),
                                  NullIsAbsent(std::move(a.expectedAddress)), NullIsAbsent(std::move(a.product)),
                                  NullIsAbsent(std::move(a.reason)), NullIsAbsent(std::move(a.transactionId)),
                                  NullIsAbsent(std::move(a.metadata)), NullIsAbsent(std::move(a.sdkVersion)),
                                  NullIsAbsent(std::move(a.fraudSdkVersion)), NullIsAbsent(std::move(a.userAgent)))
      .Then([](const async::Task<TrackResult>& result) {
        const TrackResult& r = result.Get();  // a failure of the whole call goes on unchanged
        return AnswerFor(r.Status, r.StatusCode, r.ResponseText);
      });
}

ApiAnswer Api::ErrorJson(std::string_view error, int status_code) {
  ApiErrorResponse response;
  // Message stays unset and is left out of the text: {"meta":{"error":"ERROR_NETWORK"}}.
  response.Meta.emplace().Error = std::string(error);
  return {status_code, std::string(kJsonContentType), AppJsonContext::Default().Write(response), {}};
}

ApiAnswer Api::AnswerFor(TavlinStatus status, std::optional<std::int32_t> status_code,
                         const std::optional<std::string>& text) {
  switch (status) {
    case TavlinStatus::Success:
      // The SDK's text is passed on unchanged; 200 stands in only when the result has no status
      // code.
      return {status_code.value_or(200), std::string(kJsonContentType), text.value_or(""), {}};
    case TavlinStatus::ErrorPermissions: return ErrorJson("ERROR_PERMISSIONS", 400);
    case TavlinStatus::ErrorLocation: return ErrorJson("ERROR_LOCATION", 400);
    case TavlinStatus::ErrorNetwork: return ErrorJson("ERROR_NETWORK", 400);
    case TavlinStatus::ErrorConfig:
    case TavlinStatus::ErrorTrack:
      // The same error text as for ErrorNetwork; only 503 instead of 400 tells a client the
      // difference.
      return ErrorJson("ERROR_NETWORK", 503);
    case TavlinStatus::ErrorPublishableKey: return {401, std::nullopt, std::string(), {}};
    case TavlinStatus::ErrorBadRequest: return {400, std::nullopt, std::string(), {}};
    default:
      // ErrorUnauthorized to ErrorUnknown, and any value outside the enumeration.
      return ErrorJson("ERROR_UNKNOWN", 500);
  }
}

}  // namespace tavlin::app
