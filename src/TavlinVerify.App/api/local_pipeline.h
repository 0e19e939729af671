#pragma once
// The local API's request pipeline, apart from the HTTP server that carries
// it: routing (GET /v1/verify is the only route; another method there is
// 405, another path 404, both with empty bodies), the error middleware
// (a failure of the route is captured and answered 500 with
// "ERROR_UNKNOWN" and its message), and the cross-origin policy (any
// origin, method and header, no credentials: a preflight is answered 204
// by the policy itself, every other answer to a request with an Origin
// carries "Access-Control-Allow-Origin: *", the 500 included; a request
// without an Origin gets no cross-origin header).
//
// Thread contract: any number of requests at once, on any threads; no
// state is kept between them.

#include <string>
#include <vector>

#include "TavlinVerify.App/api/api.h"
#include "TavlinVerify.App/api/verify_binding.h"
#include "base/async/task.h"

namespace tavlin::app {

struct LocalRequest {
  std::string method;
  std::string path;       // without the query
  std::string raw_query;  // after '?', undecoded
  std::vector<NameValue> headers;
};

// The answer to one request. Never fails: a failure of the route becomes
// the middleware's 500.
async::Task<ApiAnswer> HandleLocalRequest(LocalRequest request);

}  // namespace tavlin::app
