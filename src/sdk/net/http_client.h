#pragma once
// HttpClient: the SDK's HTTP client. It owns its handler (and with it the
// connections and cookies), adds its default headers to every request, and
// bounds each exchange, redirects and the reading of the whole answer
// included, by its time-out.
//
// Threading: Send blocks the calling thread, which must be one that may
// block (on a worker of the pool it holds a BlockingScope while it waits);
// SendAsync runs Send on the pool and returns at once. Set the default
// headers and the time-out before the first request; requests may then be
// sent from any thread, one exchange at a time. The client may be destroyed
// while a SendAsync is under way: the exchange keeps what it needs alive.

#include <chrono>
#include <memory>

#include "base/async/task.h"
#include "sdk/net/http_client_handler.h"
#include "sdk/net/http_headers.h"
#include "sdk/net/http_message.h"

namespace tavlin::net {

class HttpClient {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{100000};

  explicit HttpClient(std::unique_ptr<HttpClientHandler> handler);

  void SetTimeout(std::chrono::milliseconds timeout);
  std::chrono::milliseconds Timeout() const;

  // Added through the header rules of HttpHeaders::Add.
  HttpHeaders& DefaultRequestHeaders();

  HttpResponse Send(HttpRequest request);
  async::Task<HttpResponse> SendAsync(HttpRequest request);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tavlin::net
