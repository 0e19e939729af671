#pragma once
// Api: the companion app's local HTTP API, GET /v1/verify, and the local
// web server that serves it on the loopback ports.
//
// Thread contract: Verify runs for many requests at once on the server's
// workers and keeps no state between them.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  std::vector<NameValue> headers;  // further headers, such as the cross-origin ones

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

  // Starts the local web server once: 127.0.0.1 on BrandHttpPort (plain)
  // and BrandHttpsPort (TLS with the local server certificate), both bound
  // before the task completes. Completes at once when the server runs.
  // Fails with the failure that stopped the start, after releasing what
  // was bound; the next call starts afresh. Calls wait for each other.
  static async::Task<void> Initialize();

  // Asks the location service for access and sets the tray's permission
  // warning to the opposite; true when access is allowed. A plain COM error
  // reads as not allowed; other failures fail the task and leave the
  // warning as it was.
  static async::Task<bool> RefreshPermissionsErrorState();

  // Reports a failure of the running server's listeners.
  static void ReportHostFault(std::exception_ptr failure);

  // Tests only: while it lives, the server binds these ports instead of
  // the brand's. The shipped program never creates one.
  class ScopedPortsForTesting {
   public:
    ScopedPortsForTesting(std::int32_t http_port, std::int32_t https_port);
    ~ScopedPortsForTesting();
    ScopedPortsForTesting(const ScopedPortsForTesting&) = delete;
    ScopedPortsForTesting& operator=(const ScopedPortsForTesting&) = delete;

   private:
    std::optional<std::pair<std::int32_t, std::int32_t>> previous_;
  };
  // Tests only: stops a running server (both listeners released) so that
  // the next Initialize starts anew. No Initialize may be under way.
  static void ResetForTesting();
};

}  // namespace tavlin::app
