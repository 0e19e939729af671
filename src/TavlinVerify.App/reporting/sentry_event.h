#pragma once
// SentryEvent: one event of the error-reporting client as the before-send
// filter sees it and as the envelope writer sends it. Its exception chain
// holds, beside each failure's type name and message, what the filter tells
// failures apart by: a socket error's code and the kind of an HTTP request
// failure of the SDK's HTTP client.
//
// Thread contract: plain values; BuildExceptionChain may run on any thread.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "TavlinVerify.App/reporting/error_reporting.h"

namespace tavlin::app {

struct SentryException {
  std::string type;   // the failure's type name, "tavlin::SocketError"
  std::string value;  // its message, secrets filtered out
  // Set for a SocketError.
  std::optional<std::int32_t> socket_error_code;
  // Set for a failed exchange of the SDK's HTTP client: the name of its
  // kind ("ConnectionError", HttpRequestErrorKindName), or "Timeout" for
  // an exchange that ran out of time.
  std::optional<std::string> http_request_failure;

  bool operator==(const SentryException&) const = default;
};

struct SentryLogEntry {
  std::optional<std::string> message;    // the text the entry was made with (a template, perhaps)
  std::optional<std::string> formatted;  // the rendered text, when it differs

  bool operator==(const SentryLogEntry&) const = default;
};

struct SentryEvent {
  std::string event_id;  // 32 lower-case hexadecimal digits
  std::int64_t timestamp_ticks = 0;  // UTC, 100-ns intervals since 0001-01-01
  SentryLevel level = SentryLevel::Error;
  std::optional<std::string> logger;
  std::optional<SentryLogEntry> log_entry;
  // The failure and its nested causes, outermost first (the envelope lists
  // them the other way round).
  std::vector<SentryException> exceptions;
  // False for a failure that no code handled and that ends the process.
  bool handled = true;

  bool operator==(const SentryEvent&) const = default;
};

// The "Timeout" kind name of SentryException::http_request_failure.
inline constexpr std::string_view kHttpTimeoutFailureName = "Timeout";

// At most this many links of a chain are read; a longer one is cut.
inline constexpr std::size_t kMaxExceptionChain = 16;

// The failure in `error` and the causes nested in it (std::nested_exception),
// outermost first; empty for a null `error`. Messages pass through
// ScrubSecrets. Never throws.
std::vector<SentryException> BuildExceptionChain(std::exception_ptr error) noexcept;

// The readable name of a type from its std::type_info name: demangled where
// the compiler mangles, with the standard library's wrapper of
// std::throw_with_nested taken off.
std::string ReadableTypeName(const char* type_info_name);

}  // namespace tavlin::app
