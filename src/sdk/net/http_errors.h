#pragma once
// The failures of the SDK's HTTP client. A failed exchange raises an
// HttpRequestError whose kind names what failed, in the categories the
// error-reporting filter tells apart; the time-out raises HttpTimeoutError.

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavlin::net {

enum class HttpRequestErrorKind {
  Unknown,
  NameResolutionError,
  ConnectionError,
  SecureConnectionError,
  HttpProtocolError,
  ExtendedConnectNotSupported,
  VersionNegotiationError,
  UserAuthenticationError,
  ProxyTunnelError,
  InvalidResponse,
  ResponseEnded,
  ConfigurationLimitExceeded,
};

// "SecureConnectionError" and so on.
std::string_view HttpRequestErrorKindName(HttpRequestErrorKind kind);

class HttpRequestError : public std::runtime_error {
 public:
  HttpRequestError(HttpRequestErrorKind kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}

  HttpRequestErrorKind kind() const noexcept { return kind_; }

 private:
  HttpRequestErrorKind kind_;
};

// The request did not end within the client's time-out.
class HttpTimeoutError : public std::runtime_error {
 public:
  explicit HttpTimeoutError(std::chrono::milliseconds timeout);

  std::chrono::milliseconds timeout() const noexcept { return timeout_; }

 private:
  std::chrono::milliseconds timeout_;
};

// A header name or value that the client's header rules reject.
class HttpHeaderFormatError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

}  // namespace tavlin::net
