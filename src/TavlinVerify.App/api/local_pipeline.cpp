/*
 * Takes one request through three stages, of which each can give the answer: the cross-origin
 * preflight, the check of path and method, and the call of Api::Verify with the arguments bound
 * from headers and query. The first two return finished tasks. The third continues on the verify
 * task, where success and failure meet, so one place adds the cross-origin header to both.
 */
#include "TavlinVerify.App/api/local_pipeline.h"

#include <exception>
#include <optional>

#include "TavlinVerify.App/api/app_json_context.h"
#include "TavlinVerify.App/reporting/error_reporting.h"
#include "base/text/strings.h"

namespace tavlin::app {

namespace {

constexpr std::string_view kVerifyPath = "/v1/verify";

// The first matching line wins and later ones are ignored, unlike the joining done when arguments
// are bound.
std::optional<std::string> FirstHeader(const std::vector<NameValue>& headers, std::string_view name) {
  for (const NameValue& header : headers) {
    if (text::EqualsIgnoreAsciiCase(header.name, name)) return header.value;
  }
  return std::nullopt;
}

std::string MessageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "An unknown error occurred.";
  }
}

// The middleware's answer to a failure of the route.
ApiAnswer FailureAnswer(const std::exception_ptr& error) {
  ErrorReporting::CaptureException(error);
  ApiErrorResponse response;
  ApiErrorMeta& meta = response.Meta.emplace();
  meta.Error = "ERROR_UNKNOWN";
  meta.Message = MessageOf(error);
  return {500, std::string(Api::kJsonContentType), AppJsonContext::Default().Write(response), {}};
}

ApiAnswer WithAllowOrigin(ApiAnswer answer) {
  answer.headers.push_back({"Access-Control-Allow-Origin", "*"});
  return answer;
}

}  // namespace

async::Task<ApiAnswer> HandleLocalRequest(LocalRequest request) {
  // Presence alone counts: an Origin line with an empty value still gets the cross-origin header.
  const bool has_origin = FirstHeader(request.headers, "Origin").has_value();
  if (has_origin && request.method == "OPTIONS") {
    // Without this header an OPTIONS request is no preflight and goes on to routing, where
    // /v1/verify answers it with 405.
    if (auto method = FirstHeader(request.headers, "Access-Control-Request-Method")) {
      ApiAnswer preflight{204, std::nullopt, std::string(), {}};
      preflight.headers.push_back({"Access-Control-Allow-Origin", "*"});
      preflight.headers.push_back({"Access-Control-Allow-Methods", *method});
      if (auto headers = FirstHeader(request.headers, "Access-Control-Request-Headers")) {
        preflight.headers.push_back({"Access-Control-Allow-Headers", *headers});
      }
      return async::FromResult(std::move(preflight));
    }
  }

  ApiAnswer routed{404, std::nullopt, std::string(), {}};
  // The comparison is exact, letter case and a trailing slash included: "/v1/verify/" stays 404.
  if (request.path == kVerifyPath) routed.status = 405;
  if (request.path != kVerifyPath || request.method != "GET") {
    return async::FromResult(has_origin ? WithAllowOrigin(std::move(routed)) : std::move(routed));
  }

  async::Task<ApiAnswer> verified;
  try {
    verified = Api::Verify(BindVerifyArguments(request.headers, ParseQueryString(request.raw_query)));
  } catch (...) {
    // Binding or Verify can throw before a task exists; as a failed task that exception reaches
    // the same continuation as a later failure.
    verified = async::Task<ApiAnswer>::FromError(std::current_exception());
  }
  return verified.Then([has_origin](const async::Task<ApiAnswer>& outcome) {
    ApiAnswer answer = outcome.Error() ? FailureAnswer(outcome.Error()) : outcome.Get();
    return has_origin ? WithAllowOrigin(std::move(answer)) : answer;
  });
}

}  // namespace tavlin::app
