#pragma once
// SentryFilter: the before-send filter of error reporting. A few failures
// recur for as long as their cause lasts (a start attempt that cannot bind
// its port every 10 seconds, a download that cannot reach its host); each
// of their kinds is let through once per process run, and every other
// event always passes.
//
// Signatures, first match wins, the exception chain walked from the
// outermost failure inwards:
//   "socket-access-forbidden"   a SocketError with code 10013 (WSAEACCES)
//   "socket-address-in-use"     a SocketError with code 10048 (WSAEADDRINUSE)
//   "http-request-" + kind      a failed exchange of the SDK's HTTP client:
//                               the kind's name (HttpRequestErrorKindName),
//                               or "Timeout" for one that ran out of time
//   kWebServerBindFailure       no link matched, and the event is a log
//                               record of the web server (logger name
//                               beginning with kWebServerLogCategory) whose
//                               message begins with kBindFailureMessagePrefix
// Comparisons are ordinal (case-sensitive). The signatures are keys of the
// seen set only and are never sent.
//
// Thread contract: BeforeSend runs on the capturing threads, several at a
// time; the add to the seen set is atomic, so of several events with the
// same new signature exactly one passes.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "TavlinVerify.App/reporting/sentry_event.h"

namespace tavlin::app {

// The log category under which the local web server reports its listener's
// records (ErrorReporting::CaptureLogRecord), and the text with which its
// record of a failed bind begins.
inline constexpr std::string_view kWebServerLogCategory = "TavlinVerify.App.WebServer";
inline constexpr std::string_view kBindFailureMessagePrefix = "Failed to bind to address";

class SentryFilter {
 public:
  SentryFilter() = delete;

  static constexpr std::string_view kSocketAccessForbidden = "socket-access-forbidden";
  static constexpr std::string_view kSocketAddressInUse = "socket-address-in-use";
  static constexpr std::string_view kHttpRequestPrefix = "http-request-";
  static constexpr std::string_view kWebServerBindFailure = "web-server-bind-failure";

  // The signatures let through so far; starts empty and only grows.
  class SeenSignatures {
   public:
    // True when `signature` was not in the set and has been added.
    bool Add(std::string signature);

   private:
    std::mutex mutex_;
    std::unordered_set<std::string> signatures_;
  };

  // The event when its signature is new in this run or it has none; none
  // when an event of the same signature has passed before.
  static std::optional<SentryEvent> BeforeSend(SentryEvent event);
  // The same against a set of the caller's (tests: a new set is a new run).
  static std::optional<SentryEvent> BeforeSend(SentryEvent event, SeenSignatures& seen);

  static std::optional<std::string> GetDedupeSignature(const SentryEvent& event);
};

}  // namespace tavlin::app
