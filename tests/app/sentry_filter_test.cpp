#include "TavlinVerify.App/reporting/sentry_filter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "sdk/net/http_errors.h"
#include "support/count_down.h"

namespace tavlin::app {
namespace {

using net::HttpRequestError;
using net::HttpRequestErrorKind;

// An event for `error` as the client builds it.
SentryEvent EventOf(std::exception_ptr error) {
  SentryEvent event;
  event.exceptions = BuildExceptionChain(std::move(error));
  return event;
}

template <class Outer, class Inner>
SentryEvent NestedEvent(Outer outer, Inner inner) {
  try {
    try {
      throw inner;
    } catch (...) {
      std::throw_with_nested(outer);
    }
  } catch (...) {
    return EventOf(std::current_exception());
  }
}

SentryEvent LogEvent(std::string logger, std::string message) {
  SentryEvent event;
  event.logger = std::move(logger);
  event.log_entry = SentryLogEntry{std::move(message), std::nullopt};
  return event;
}

SentryEvent MessageEvent(std::string message) {
  SentryEvent event;
  event.level = SentryLevel::Info;
  event.log_entry = SentryLogEntry{std::move(message), std::nullopt};
  return event;
}

HttpRequestError Http(HttpRequestErrorKind kind) { return HttpRequestError(kind, "The request failed"); }

TEST(SentryFilterTest, SignatureOfEachKind) {
  const std::string bind = std::string(kBindFailureMessagePrefix) + " http://127.0.0.1:52516: address already in use.";
  const std::string category(kWebServerLogCategory);
  struct Case {
    const char* what;
    SentryEvent event;
    std::optional<std::string> signature;
  };
  std::vector<Case> cases = {
      {"access denied", EventOf(std::make_exception_ptr(SocketError(10013))), "socket-access-forbidden"},
      {"address in use", EventOf(std::make_exception_ptr(SocketError(10048))), "socket-address-in-use"},
      {"start failure caused by address in use",
       NestedEvent(InvalidOperationError("The local server could not start."), SocketError(10048)),
       "socket-address-in-use"},
      {"socket error inside an HTTP failure",
       NestedEvent(Http(HttpRequestErrorKind::ConnectionError), SocketError(10048)), "http-request-ConnectionError"},
      {"HTTP failure inside a wrapper",
       NestedEvent(std::runtime_error("The download failed"), Http(HttpRequestErrorKind::ProxyTunnelError)),
       "http-request-ProxyTunnelError"},
      {"time-out", EventOf(std::make_exception_ptr(net::HttpTimeoutError(std::chrono::seconds(10)))),
       "http-request-Timeout"},
      {"connection refused", EventOf(std::make_exception_ptr(SocketError(10061))), std::nullopt},
      {"invalid operation", EventOf(std::make_exception_ptr(InvalidOperationError("no"))), std::nullopt},
      {"not a std::exception", EventOf(std::make_exception_ptr(42)), std::nullopt},
      {"bind failure of the server", LogEvent(category, bind), "web-server-bind-failure"},
      {"bind failure under a subcategory", LogEvent(category + ".Https", bind), "web-server-bind-failure"},
      {"bind failure under another logger", LogEvent("Other.Category", bind), std::nullopt},
      {"bind failure in lower case", LogEvent(category, "failed to bind to address x"), std::nullopt},
      {"another record of the server", LogEvent(category, "Connection reset"), std::nullopt},
      {"message", MessageEvent(bind), std::nullopt},
      {"empty event", SentryEvent{}, std::nullopt},
  };
  for (int kind = 0; kind <= static_cast<int>(HttpRequestErrorKind::ConfigurationLimitExceeded); ++kind) {
    const auto k = static_cast<HttpRequestErrorKind>(kind);
    cases.push_back({"HTTP kind", EventOf(std::make_exception_ptr(Http(k))),
                     "http-request-" + std::string(net::HttpRequestErrorKindName(k))});
  }
  SentryEvent no_log_message = LogEvent(category, bind);
  no_log_message.log_entry->message.reset();
  no_log_message.log_entry->formatted = bind;  // only the message field counts
  cases.push_back({"record without a message field", no_log_message, std::nullopt});
  SentryEvent no_entry = LogEvent(category, bind);
  no_entry.log_entry.reset();
  cases.push_back({"record without a log entry", no_entry, std::nullopt});

  for (const Case& c : cases) {
    EXPECT_EQ(SentryFilter::GetDedupeSignature(c.event), c.signature) << c.what;
  }
}

TEST(SentryFilterTest, EachSignaturePassesOncePerRun) {
  SentryFilter::SeenSignatures run;
  auto passes = [&](SentryEvent event) { return SentryFilter::BeforeSend(std::move(event), run).has_value(); };
  const auto name_resolution = [] { return EventOf(std::make_exception_ptr(Http(HttpRequestErrorKind::NameResolutionError))); };
  const auto in_use = [] {
    return NestedEvent(InvalidOperationError("The local server could not start."), SocketError(10048));
  };
  EXPECT_TRUE(passes(in_use()));
  EXPECT_FALSE(passes(in_use()));
  EXPECT_TRUE(passes(name_resolution()));
  EXPECT_TRUE(passes(EventOf(std::make_exception_ptr(Http(HttpRequestErrorKind::ConnectionError)))));
  EXPECT_FALSE(passes(name_resolution()));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(passes(EventOf(std::make_exception_ptr(SocketError(10061)))));
    EXPECT_TRUE(passes(MessageEvent("Tray icon load fallback used")));
    EXPECT_TRUE(passes(EventOf(std::make_exception_ptr(InvalidOperationError("no")))));
  }
  const SentryEvent bind = LogEvent(std::string(kWebServerLogCategory), "Failed to bind to address x");
  EXPECT_TRUE(passes(bind));
  EXPECT_FALSE(passes(bind));
  EXPECT_TRUE(passes(LogEvent("Other", "Failed to bind to address x")));
  EXPECT_TRUE(passes(LogEvent("Other", "Failed to bind to address x")));

  // A new run (a restarted program) reports each kind once again.
  SentryFilter::SeenSignatures next_run;
  EXPECT_TRUE(SentryFilter::BeforeSend(in_use(), next_run).has_value());
}

TEST(SentryFilterTest, ThePassedEventIsUnchanged) {
  SentryFilter::SeenSignatures run;
  SentryEvent event = NestedEvent(InvalidOperationError("outer"), SocketError(10013));
  event.event_id = "0123";
  const auto passed = SentryFilter::BeforeSend(event, run);
  ASSERT_TRUE(passed);
  EXPECT_EQ(*passed, event);
}

TEST(SentryFilterTest, OfConcurrentDuplicatesExactlyOnePasses) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  SentryFilter::SeenSignatures run;
  std::vector<SentryEvent> events;
  for (int round = 0; round < kRounds; ++round) {
    // A signature of its own per round, so that every round races anew.
    SentryEvent event;
    event.exceptions.push_back({"T", "v", std::nullopt, "Kind" + std::to_string(round)});
    events.push_back(std::move(event));
  }
  std::vector<std::atomic<int>> passed(kRounds);
  testing::CountDown start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      start.Arrive();
      start.Wait();
      for (int round = 0; round < kRounds; ++round) {
        if (SentryFilter::BeforeSend(events[round], run)) ++passed[round];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int round = 0; round < kRounds; ++round) EXPECT_EQ(passed[round].load(), 1) << round;
}

TEST(ExceptionChainTest, NamesEachLinkOutermostFirst) {
  SentryEvent event = NestedEvent(InvalidOperationError("The local server could not start."), SocketError(10048));
  ASSERT_EQ(event.exceptions.size(), 2u);
  EXPECT_EQ(event.exceptions[0].type, "tavlin::InvalidOperationError");
  EXPECT_EQ(event.exceptions[0].value, "The local server could not start.");
  EXPECT_EQ(event.exceptions[0].socket_error_code, std::nullopt);
  EXPECT_EQ(event.exceptions[1].type, "tavlin::SocketError");
  EXPECT_EQ(event.exceptions[1].value,
            "Only one usage of each socket address (protocol/network address/port) is normally permitted.");
  EXPECT_EQ(event.exceptions[1].socket_error_code, 10048);

  const SentryEvent http = EventOf(std::make_exception_ptr(Http(HttpRequestErrorKind::SecureConnectionError)));
  ASSERT_EQ(http.exceptions.size(), 1u);
  EXPECT_EQ(http.exceptions[0].type, "tavlin::net::HttpRequestError");
  EXPECT_EQ(http.exceptions[0].http_request_failure, "SecureConnectionError");

  const SentryEvent odd = EventOf(std::make_exception_ptr(42));
  ASSERT_EQ(odd.exceptions.size(), 1u);
  EXPECT_EQ(odd.exceptions[0].type, "int");
  EXPECT_TRUE(BuildExceptionChain(nullptr).empty());
}

TEST(ExceptionChainTest, AnEndlessChainIsCut) {
  std::exception_ptr error = std::make_exception_ptr(SocketError(10061));
  for (int i = 0; i < 40; ++i) {
    try {
      try {
        std::rethrow_exception(error);
      } catch (...) {
        std::throw_with_nested(std::runtime_error("level " + std::to_string(i)));
      }
    } catch (...) {
      error = std::current_exception();
    }
  }
  const auto chain = BuildExceptionChain(error);
  ASSERT_EQ(chain.size(), kMaxExceptionChain);
  EXPECT_EQ(chain.front().value, "level 39");
}

TEST(SocketErrorTest, CodesOfErrnoValues) {
  EXPECT_EQ(SocketErrorCodeFromErrno(EACCES), 10013);
  EXPECT_EQ(SocketErrorCodeFromErrno(EADDRINUSE), 10048);
  EXPECT_EQ(SocketErrorCodeFromErrno(ECONNREFUSED), 10061);
  EXPECT_EQ(SocketErrorCodeFromErrno(EADDRNOTAVAIL), 10049);
  EXPECT_EQ(SocketErrorCodeFromErrno(EWOULDBLOCK), 10035);
  EXPECT_EQ(SocketErrorCodeFromErrno(0), kUnknownSocketError);
  EXPECT_EQ(SocketError(10061).code(), 10061);
  EXPECT_EQ(std::string(SocketError(10099).what()), "The socket operation failed with error 10099.");
}

}  // namespace
}  // namespace tavlin::app
