/*
 * Turns error kinds into their fixed names and builds the message of the time-out error, giving
 * the limit in seconds.
 */
#include "sdk/net/http_errors.h"

#include <charconv>

namespace tavlin::net {

std::string_view HttpRequestErrorKindName(HttpRequestErrorKind kind) {
  switch (kind) {
    case HttpRequestErrorKind::Unknown: return "Unknown";
    case HttpRequestErrorKind::NameResolutionError: return "NameResolutionError";
    case HttpRequestErrorKind::ConnectionError: return "ConnectionError";
    case HttpRequestErrorKind::SecureConnectionError: return "SecureConnectionError";
    case HttpRequestErrorKind::HttpProtocolError: return "HttpProtocolError";
    case HttpRequestErrorKind::ExtendedConnectNotSupported: return "ExtendedConnectNotSupported";
    case HttpRequestErrorKind::VersionNegotiationError: return "VersionNegotiationError";
    case HttpRequestErrorKind::UserAuthenticationError: return "UserAuthenticationError";
    case HttpRequestErrorKind::ProxyTunnelError: return "ProxyTunnelError";
    case HttpRequestErrorKind::InvalidResponse: return "InvalidResponse";
    case HttpRequestErrorKind::ResponseEnded: return "ResponseEnded";
    case HttpRequestErrorKind::ConfigurationLimitExceeded: return "ConfigurationLimitExceeded";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer; the switch
  // has no default, so compilers can warn when a new kind lacks a case.
  return "Unknown";
}

namespace {

std::string TimeoutMessage(std::chrono::milliseconds timeout) {
  char seconds[32];
  // The shortest exact form, whatever the locale: 100000 ms gives "100" and 1500 ms gives "1.5".
  // It always fits in 32 characters, and to_chars writes no terminating NUL, hence the end pointer
  // below.
  const auto end = std::to_chars(seconds, seconds + sizeof seconds,
                                 static_cast<double>(timeout.count()) / 1000.0).ptr;
  return "The request was canceled because the time-out of " + std::string(seconds, end) +
         " seconds elapsed.";
}

}  // namespace

HttpTimeoutError::HttpTimeoutError(std::chrono::milliseconds timeout)
    : std::runtime_error(TimeoutMessage(timeout)), timeout_(timeout) {}

}  // namespace tavlin::net
