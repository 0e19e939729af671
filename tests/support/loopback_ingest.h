#pragma once
// A stand-in for the error-reporting service's ingest on 127.0.0.1: it
// takes every request, answers each with the next answer a test scripted
// (200 and an empty JSON object once none is left), and reads what arrived
// as the service would: the headers, the body gunzipped, and the envelope
// split into its header and items, each parsed as JSON. It stops when it
// is destroyed.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/raw_http_server.h"

namespace tavlin::testing {

struct ReceivedItem {
  nlohmann::json header;   // {"type":..., "length":...}
  std::string payload;     // the payload's bytes
  nlohmann::json json;     // the payload parsed
};

struct ReceivedEnvelope {
  std::string request_line;                    // "POST /api/42/envelope/ HTTP/1.1"
  std::map<std::string, std::string> headers;  // names in lower case
  std::string raw_body;                        // as it arrived
  std::string body;                            // gunzipped when sent with Content-Encoding gzip
  nlohmann::json header;                       // the envelope's first line
  std::vector<ReceivedItem> items;
  std::string error;  // what was malformed, empty when all was well

  // The parsed payloads of the items of `type`, in order.
  std::vector<nlohmann::json> Payloads(std::string_view type) const;
};

class LoopbackIngest {
 public:
  LoopbackIngest();

  // The answers to the next requests, in order: the whole HTTP response.
  void Answer(std::string response);
  // "HTTP/1.1 STATUS ...", the given header lines, an empty JSON body.
  static std::string Response(int status, const std::vector<std::string>& header_lines = {});

  // "http://KEY@127.0.0.1:PORT/PROJECT".
  std::string Dsn(std::string_view key = "0123456789abcdef0123456789abcdef",
                  std::string_view project = "42") const;
  int port() const { return server_->port(); }

  std::vector<ReceivedEnvelope> Envelopes() const;
  // The payloads of every item of `type` received so far, in order.
  std::vector<nlohmann::json> Payloads(std::string_view type) const;
  std::size_t RequestCount() const;

  // Waits until at least `count` requests have arrived; false after `timeout`.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

 private:
  std::string Respond();

  mutable std::mutex mutex_;
  std::deque<std::string> answers_;
  std::unique_ptr<RawHttpServer> server_;
};

// The bytes of a gzip stream; throws std::runtime_error when it is not one.
std::string Gunzip(std::string_view bytes);

}  // namespace tavlin::testing
