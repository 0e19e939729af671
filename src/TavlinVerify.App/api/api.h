#pragma once
// Api: the companion app's local HTTP API, GET /v1/verify, and the local
// web server that serves it on the loopback ports.
//
// Thread contract: Verify runs for many requests at once on the server's
// workers and keeps no state between them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TavlinVerify.App/api/verify_binding.h"
#include "base/async/task.h"
#include "sdk/tavlin_status.h"

namespace tavlin::app {

// One answer of the local API: status, content type (none for an empty
// error answer) and body.
struct ApiAnswer {
  int status = 200;
  std::optional<std::string> content_type;
  std::string body;

  bool operator==(const ApiAnswer&) const = default;
};

class Api {
 public:
  Api() = delete;

  static constexpr std::string_view kJsonContentType = "application/json; charset=utf-8";

  // The verify handler: 401 without an authorization (or with the text
  // "null"), other "null" arguments made absent, then the SDK's verdict as
  // an answer. Fails with the SDK's failure when the whole call fails.
  static async::Task<ApiAnswer> Verify(VerifyArguments arguments);

  // The answer for an SDK result: Success passes the verification API's
  // status (200 when none) and text through as JSON; each error status has
  // its fixed status and error code.
  static ApiAnswer AnswerFor(TavlinStatus status, std::optional<std::int32_t> status_code,
                             const std::optional<std::string>& text);

  // {"meta":{"error":error}} with the JSON content type and `status_code`.
  static ApiAnswer ErrorJson(std::string_view error, int status_code);
};

}  // namespace tavlin::app
