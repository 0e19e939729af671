/*
 * Sends each request through the handler after merging in the default headers and reading the
 * current time-out. These live in one shared State, which SendAsync's pool task co-owns, so the
 * exchange can outlast the client. Only the time-out is atomic; the default headers are read
 * without a lock.
 */
#include "sdk/net/http_client.h"

#include <atomic>


namespace tavlin::net {

struct HttpClient::State {
  std::unique_ptr<HttpClientHandler> handler;
  HttpHeaders default_headers;
  std::atomic<std::chrono::milliseconds> timeout{kDefaultTimeout};

  HttpResponse Send(const HttpRequest& request) {
    // The defaults first, each unless the request carries a header of that name.
    HttpRequest sent;
    sent.method = request.method;
    sent.url = request.url;
    sent.content = request.content;
    // The check looks at the request's headers, not at what was already added, so two defaults of
    // one name are both sent.
    for (const auto& h : default_headers.entries()) {
      if (!request.headers.Find(h.name)) sent.headers.Add(h.name, h.value);
    }
    for (const auto& h : request.headers.entries()) sent.headers.Add(h.name, h.value);
    // The time-out is read once per exchange; a later SetTimeout does not alter one under way.
    return handler->Send(sent, timeout.load());
  }
};

HttpClient::HttpClient(std::unique_ptr<HttpClientHandler> handler) : state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
}

void HttpClient::SetTimeout(std::chrono::milliseconds timeout) { state_->timeout.store(timeout); }

std::chrono::milliseconds HttpClient::Timeout() const { return state_->timeout.load(); }

HttpHeaders& HttpClient::DefaultRequestHeaders() { return state_->default_headers; }

HttpResponse HttpClient::Send(HttpRequest request) { return state_->Send(request); }

async::Task<HttpResponse> HttpClient::SendAsync(HttpRequest request) {
  return async::Run([state = state_, request = std::move(request)] { return state->Send(request); });
}

}  // namespace tavlin::net
