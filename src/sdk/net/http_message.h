#pragma once
// One request and its answer, as the SDK's HTTP client exchanges them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/net/http_headers.h"

namespace tavlin::net {

struct HttpContent {
  std::string bytes;
  std::string content_type;  // the Content-Type header sent with the bytes
};

// UTF-8 JSON bytes with the content type "application/json; charset=utf-8".
HttpContent JsonContent(std::string utf8_json);

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;  // sent after the client's default headers
  std::optional<HttpContent> content;
};

struct HttpResponse {
  int status_code = 0;
  std::vector<HttpHeader> headers;  // of the final answer, in the order received
  std::string body;                 // the bytes as received; no content encoding is asked for

  // The first header of that name (letter case ignored), or none.
  std::optional<std::string> Header(std::string_view name) const;
  // The body as text, decoded as DecodeContentText says.
  std::string ReadAsString() const;
};

}  // namespace tavlin::net
