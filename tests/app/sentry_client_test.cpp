#include "TavlinVerify.App/reporting/sentry_client.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include "TavlinVerify.App/reporting/sentry_filter.h"
#include "base/errors.h"
#include "sdk/net/http_errors.h"
#include "support/loopback_ingest.h"
#include "support/loopback_socket.h"

namespace tavlin::app {
namespace {

using nlohmann::json;
using testing::LoopbackIngest;
using testing::ReceivedEnvelope;

constexpr auto kWait = std::chrono::seconds(20);

SentryOptions OptionsFor(const LoopbackIngest& ingest, bool sessions = false) {
  SentryOptions options;
  options.dsn = ingest.Dsn();
  options.auto_session_tracking = sessions;
  options.shutdown_timeout = std::chrono::seconds(10);
  options.send_timeout = std::chrono::seconds(10);
  return options;
}

std::exception_ptr StartFailure() {
  try {
    try {
      throw SocketError(10048);
    } catch (...) {
      std::throw_with_nested(InvalidOperationError("The local server could not start."));
    }
  } catch (...) {
    return std::current_exception();
  }
}

bool IsRfc3339Utc(const json& value) {
  static const std::regex kForm(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)");
  return value.is_string() && std::regex_match(value.get<std::string>(), kForm);
}

// The envelopes, each checked for form: parsed, item types and lengths.
std::vector<ReceivedEnvelope> Received(const LoopbackIngest& ingest) {
  std::vector<ReceivedEnvelope> envelopes = ingest.Envelopes();
  for (const ReceivedEnvelope& e : envelopes) EXPECT_EQ(e.error, "") << e.body;
  return envelopes;
}

std::vector<std::string> ItemTypes(const ReceivedEnvelope& envelope) {
  std::vector<std::string> types;
  for (const auto& item : envelope.items) types.push_back(item.header.at("type"));
  return types;
}

TEST(SentryClientTest, SendsAnExceptionWithItsChainAsTheServiceReadsIt) {
  LoopbackIngest ingest;
  SentryClient client(OptionsFor(ingest));
  client.CaptureException(StartFailure());
  ASSERT_TRUE(client.Flush(kWait));

  const auto envelopes = Received(ingest);
  ASSERT_EQ(envelopes.size(), 1u);
  const ReceivedEnvelope& e = envelopes[0];
  EXPECT_EQ(e.request_line, "POST /api/42/envelope/ HTTP/1.1");
  EXPECT_EQ(e.headers.at("x-sentry-auth"),
            "Sentry sentry_version=7, sentry_client=tavlin.reporting/1.0.18, "
            "sentry_key=0123456789abcdef0123456789abcdef");
  EXPECT_EQ(e.headers.at("content-type"), "application/x-sentry-envelope");
  EXPECT_EQ(e.headers.at("content-encoding"), "gzip");
  EXPECT_EQ(e.headers.at("user-agent"), "tavlin.reporting/1.0.18");
  EXPECT_EQ(e.raw_body.substr(0, 2), "\x1f\x8b");
  EXPECT_EQ(e.headers.count("authorization"), 0u);

  EXPECT_TRUE(IsRfc3339Utc(e.header.at("sent_at")));
  EXPECT_EQ(e.header.at("sdk"), (json{{"name", "tavlin.reporting"}, {"version", "1.0.18"}}));
  ASSERT_EQ(ItemTypes(e), std::vector<std::string>{"event"});
  EXPECT_EQ(e.items[0].header.at("length"), e.items[0].payload.size());

  const json& event = e.items[0].json;
  EXPECT_EQ(e.header.at("event_id"), event.at("event_id"));
  EXPECT_TRUE(std::regex_match(event.at("event_id").get<std::string>(), std::regex("[0-9a-f]{32}")));
  EXPECT_TRUE(IsRfc3339Utc(event.at("timestamp")));
  EXPECT_EQ(event.at("platform"), "native");
  EXPECT_EQ(event.at("level"), "error");
  EXPECT_EQ(event.at("release"), "tavlin-verify@1.0.18");
  EXPECT_EQ(event.at("environment"), "production");
  EXPECT_FALSE(event.contains("logger"));
  EXPECT_FALSE(event.contains("logentry"));
  const json mechanism{{"type", "generic"}, {"handled", true}};
  const json values = json::array(
      {{{"type", "tavlin::SocketError"},
        {"value", "Only one usage of each socket address (protocol/network address/port) is normally permitted."},
        {"mechanism", mechanism}},
       {{"type", "tavlin::InvalidOperationError"},
        {"value", "The local server could not start."},
        {"mechanism", mechanism}}});
  EXPECT_EQ(event.at("exception").at("values"), values);
  EXPECT_EQ(client.GetStats().sent, 1u);
}

TEST(SentryClientTest, SendsMessagesAndErrorLogRecords) {
  LoopbackIngest ingest;
  SentryClient client(OptionsFor(ingest));
  client.CaptureMessage("Tray icon loader warning: TryLoadIcon failed", SentryLevel::Warning);
  client.CaptureLogRecord({std::string(kWebServerLogCategory), "Failed to bind to address {address}",
                           "Failed to bind to address http://127.0.0.1:52516", SentryLevel::Error});
  client.CaptureLogRecord({std::string(kWebServerLogCategory), "Connection id {id} reset", "Connection id 7 reset",
                           SentryLevel::Warning});
  ASSERT_TRUE(client.Flush(kWait));

  const auto events = ingest.Payloads("event");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].at("level"), "warning");
  EXPECT_EQ(events[0].at("logentry"), (json{{"message", "Tray icon loader warning: TryLoadIcon failed"}}));
  EXPECT_FALSE(events[0].contains("exception"));
  EXPECT_FALSE(events[0].contains("logger"));
  EXPECT_EQ(events[1].at("level"), "error");
  EXPECT_EQ(events[1].at("logger"), kWebServerLogCategory);
  EXPECT_EQ(events[1].at("logentry"), (json{{"message", "Failed to bind to address {address}"},
                                            {"formatted", "Failed to bind to address http://127.0.0.1:52516"}}));
}

TEST(SentryClientTest, TracksTheSessionFromStartToACleanExit) {
  LoopbackIngest ingest;
  SentryOptions options = OptionsFor(ingest, true);
  options.environment = "staging";
  SentryClient client(std::move(options));
  client.CaptureMessage("an info message", SentryLevel::Info);
  client.CaptureException(std::make_exception_ptr(std::runtime_error("first")));
  client.CaptureException(std::make_exception_ptr(std::runtime_error("second")));
  client.Close();

  const auto envelopes = Received(ingest);
  ASSERT_EQ(envelopes.size(), 5u);
  EXPECT_EQ(ItemTypes(envelopes[0]), std::vector<std::string>{"session"});
  EXPECT_FALSE(envelopes[0].header.contains("event_id"));
  EXPECT_EQ(ItemTypes(envelopes[1]), std::vector<std::string>{"event"});  // messages are no errors
  EXPECT_EQ(ItemTypes(envelopes[2]), (std::vector<std::string>{"event", "session"}));
  EXPECT_EQ(ItemTypes(envelopes[3]), std::vector<std::string>{"event"});
  EXPECT_EQ(ItemTypes(envelopes[4]), std::vector<std::string>{"session"});

  const auto sessions = ingest.Payloads("session");
  ASSERT_EQ(sessions.size(), 3u);
  const json& start = sessions[0];
  EXPECT_TRUE(std::regex_match(start.at("sid").get<std::string>(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(start.at("init"), true);
  EXPECT_EQ(start.at("status"), "ok");
  EXPECT_EQ(start.at("errors"), 0);
  EXPECT_TRUE(IsRfc3339Utc(start.at("started")));
  EXPECT_TRUE(IsRfc3339Utc(start.at("timestamp")));
  EXPECT_EQ(start.at("attrs"), (json{{"release", "tavlin-verify@1.0.18"}, {"environment", "staging"}}));

  EXPECT_EQ(sessions[1].at("status"), "ok");
  EXPECT_EQ(sessions[1].at("errors"), 1);
  EXPECT_EQ(sessions[2].at("status"), "exited");
  EXPECT_EQ(sessions[2].at("errors"), 2);
  EXPECT_GE(sessions[2].at("duration").get<double>(), 0.0);
  for (const json& update : {sessions[1], sessions[2]}) {
    EXPECT_EQ(update.at("sid"), start.at("sid"));
    EXPECT_EQ(update.at("started"), start.at("started"));
    EXPECT_FALSE(update.contains("init"));
  }
}

TEST(SentryClientTest, AFailureNoCodeHandledEndsTheSessionAsCrashed) {
  LoopbackIngest ingest;
  SentryClient client(OptionsFor(ingest, true));
  client.CaptureUnhandledFailure(StartFailure());  // flushes before it returns
  EXPECT_EQ(ingest.RequestCount(), 3u);
  client.Close();  // the session has ended already

  const auto events = ingest.Payloads("event");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].at("level"), "fatal");
  for (const json& value : events[0].at("exception").at("values")) {
    EXPECT_EQ(value.at("mechanism"), (json{{"type", "terminate"}, {"handled", false}}));
  }
  EXPECT_EQ(events[0].at("exception").at("values").at(1).at("type"), "tavlin::InvalidOperationError");
  const auto sessions = ingest.Payloads("session");
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_EQ(sessions[1].at("status"), "ok");
  EXPECT_EQ(sessions[2].at("status"), "crashed");
  EXPECT_EQ(sessions[2].at("errors"), 1);
}

TEST(SentryClientTest, TheBeforeSendCallbackDecides) {
  LoopbackIngest ingest;
  SentryFilter::SeenSignatures run;
  SentryOptions options = OptionsFor(ingest);
  options.before_send = [&run](SentryEvent event) { return SentryFilter::BeforeSend(std::move(event), run); };
  SentryClient client(std::move(options));
  client.CaptureException(StartFailure());
  client.CaptureException(StartFailure());
  client.CaptureException(std::make_exception_ptr(net::HttpRequestError(
      net::HttpRequestErrorKind::NameResolutionError, "The host name could not be resolved")));
  ASSERT_TRUE(client.Flush(kWait));
  EXPECT_EQ(ingest.Payloads("event").size(), 2u);
  EXPECT_EQ(client.GetStats().filtered, 1u);
}

TEST(SentryClientTest, AFailingBeforeSendCallbackCostsNoReport) {
  LoopbackIngest ingest;
  SentryOptions options = OptionsFor(ingest);
  options.before_send = [](SentryEvent) -> std::optional<SentryEvent> { throw std::runtime_error("broken"); };
  SentryClient client(std::move(options));
  client.CaptureMessage("still sent", SentryLevel::Info);
  ASSERT_TRUE(client.Flush(kWait));
  EXPECT_EQ(ingest.Payloads("event").size(), 1u);
}

TEST(SentryClientTest, AFullQueueDropsAndCountsWithoutBlocking) {
  // An ingest that accepts the connection and never answers: the sender is
  // held in its first exchange while the captures fill the queue.
  int port = 0;
  const testing::loopback::Socket silent = testing::loopback::Listen(&port);
  SentryOptions options;
  options.dsn = "http://key@127.0.0.1:" + std::to_string(port) + "/1";
  options.max_queue_items = 5;
  options.shutdown_timeout = std::chrono::milliseconds(100);
  options.send_timeout = std::chrono::seconds(2);
  {
    SentryClient client(std::move(options));
    client.CaptureMessage("in flight", SentryLevel::Info);
    ASSERT_TRUE(testing::loopback::WaitReadable(silent, 20000));  // the sender has connected
    for (int i = 0; i < 8; ++i) client.CaptureMessage("queued " + std::to_string(i), SentryLevel::Info);
    EXPECT_EQ(client.GetStats().queue_full, 3u);
    EXPECT_FALSE(client.Flush(std::chrono::milliseconds(50)));
  }
  testing::loopback::Close(silent);
}

TEST(SentryClientTest, HonoursTheIngestsRateLimits) {
  struct Case {
    const char* what;
    std::string first_answer;
    bool events_pass;
    bool sessions_pass;
  };
  const Case cases[] = {
      {"errors limited", LoopbackIngest::Response(200, {"X-Sentry-Rate-Limits: 60:error;transaction:organization"}),
       false, true},
      {"sessions limited", LoopbackIngest::Response(429, {"X-Sentry-Rate-Limits: 60:session:project, 5:default:key",
                                                         "Retry-After: 1"}),
       true, false},
      {"every category", LoopbackIngest::Response(200, {"X-Sentry-Rate-Limits: 2700::organization:quota"}), false,
       false},
      {"429 with Retry-After", LoopbackIngest::Response(429, {"Retry-After: 120"}), false, false},
      {"bare 429", LoopbackIngest::Response(429), false, false},
      {"a limit already over", LoopbackIngest::Response(200, {"X-Sentry-Rate-Limits: 0:error:key"}), true, true},
      {"an error answer without limits", LoopbackIngest::Response(503), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackIngest ingest;
    ingest.Answer(c.first_answer);  // to the session's start
    SentryClient client(OptionsFor(ingest, true));
    ASSERT_TRUE(ingest.WaitForRequests(1, kWait));
    ASSERT_TRUE(client.Flush(kWait));
    client.CaptureException(std::make_exception_ptr(std::runtime_error("failure")));
    client.Close();
    const std::size_t expected_after = (c.events_pass ? 1u : 0u) + (c.sessions_pass ? 2u : 0u);
    EXPECT_EQ(ingest.Payloads("event").size(), c.events_pass ? 1u : 0u);
    EXPECT_EQ(ingest.Payloads("session").size(), 1u + (c.sessions_pass ? 2u : 0u));
    EXPECT_EQ(client.GetStats().rate_limited, 3u - expected_after);
  }
}

TEST(SentryClientTest, AFailedSendCostsOnlyItsEnvelope) {
  LoopbackIngest ingest;
  ingest.Answer(LoopbackIngest::Response(500));
  ingest.Answer("garbage that is no HTTP answer\r\n\r\n");
  SentryClient client(OptionsFor(ingest));
  for (const char* text : {"one", "two", "three"}) client.CaptureMessage(text, SentryLevel::Info);
  ASSERT_TRUE(client.Flush(kWait));
  EXPECT_EQ(ingest.RequestCount(), 3u);
  const SentryClient::Stats stats = client.GetStats();
  EXPECT_EQ(stats.send_failures, 2u);
  EXPECT_EQ(stats.sent, 1u);
}

TEST(SentryClientTest, NoReportCarriesASecret) {
  LoopbackIngest ingest;
  SentryOptions options = OptionsFor(ingest, true);
  options.dsn = "http://publickey:dsn-secret-part@127.0.0.1:" + std::to_string(ingest.port()) + "/42";
  SentryClient client(std::move(options));

  const std::vector<std::string> secrets = {"pk_live_7Hq2verification", "c2lnbmluZy1rZXktZGs", "dsn-secret-part",
                                            "eyJhbGciOiJIUzI1NiJ9.eyJ0cmFjayI6MX0.c2lnbmF0dXJl", "Zm9vOmJhcg=="};
  try {
    try {
      throw std::runtime_error("GET /v1/config failed; sent Authorization: Bearer pk_live_7Hq2verification");
    } catch (...) {
      std::throw_with_nested(net::HttpRequestError(
          net::HttpRequestErrorKind::InvalidResponse,
          "The server sent an invalid response: {\"dk\":\"c2lnbmluZy1rZXktZGs\",\"meta\":{\"code\":200}}"));
    }
  } catch (...) {
    client.CaptureException(std::current_exception());
  }
  client.CaptureMessage("posted {\"token\":\"eyJhbGciOiJIUzI1NiJ9.eyJ0cmFjayI6MX0.c2lnbmF0dXJl\"}",
                        SentryLevel::Warning);
  client.CaptureLogRecord({"TavlinVerify.App.WebServer", "Request with authorization={authorization} failed",
                           "Request with authorization=pk_live_7Hq2verification failed", SentryLevel::Error});
  client.CaptureUnhandledFailure(std::make_exception_ptr(
      std::runtime_error("proxy http://user:dsn-secret-part@proxy.example, Basic Zm9vOmJhcg==")));

  const auto envelopes = Received(ingest);
  ASSERT_GE(envelopes.size(), 5u);
  for (const ReceivedEnvelope& e : envelopes) {
    std::string everything = e.request_line + e.body;
    for (const auto& [name, value] : e.headers) everything += name + ": " + value + "\n";
    for (const std::string& secret : secrets) {
      EXPECT_EQ(everything.find(secret), std::string::npos) << secret << " in " << everything;
    }
  }
  // What the reports say apart from the secrets is still there.
  const auto events = ingest.Payloads("event");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].at("exception").at("values").at(0).at("value"),
            "GET /v1/config failed; sent Authorization: [Filtered]");
  EXPECT_EQ(events[2].at("logentry").at("formatted"), "Request with authorization=[Filtered] failed");
}

TEST(SentryClientTest, AnUnusableDsnLeavesTheClientDisabled) {
  for (const char* dsn : {"", "not a dsn", "https://host/42"}) {
    SentryOptions options;
    options.dsn = dsn;
    options.auto_session_tracking = true;
    SentryClient client(std::move(options));
    EXPECT_FALSE(client.Enabled()) << dsn;
    client.CaptureException(StartFailure());
    client.CaptureMessage("dropped", SentryLevel::Info);
    client.CaptureUnhandledFailure(nullptr);
    EXPECT_TRUE(client.Flush(std::chrono::milliseconds(0)));
    client.Close();
  }
}

}  // namespace
}  // namespace tavlin::app
