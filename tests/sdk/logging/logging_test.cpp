/*
 * Checks the log entries the SDK buffers and their upload to the server. Log stamps a message with
 * level and local time and appends it to a shared buffer that keeps the newest thousand; FlushLogs
 * takes the whole buffer as one batch and posts it. Any HTTP answer counts as delivery, while a
 * batch that gets no answer returns to the front of the buffer and the failure is reported to the
 * error recorder, not through the task. The upload tests run against local servers and sockets,
 * and the clock is a fake one, so time stamps can be compared exactly.
 */
#include "sdk/logging/logging.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "sdk/net/http_errors.h"
#include "sdk/net/ssl_pinning.h"
#include "sdk/net/verification_api.h"
#include "support/loopback_socket.h"
#include "support/raw_http_server.h"
#include "support/silent_listener.h"
#include "support/verification_api_test.h"

namespace tavlin {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// A tick is 100 ns, so a minute has 60 * 10,000,000 of them.
constexpr std::int64_t kTicksPerMinute = 600000000;

// The fake clock counts from the year 1601 and the time stamps from the year 0001, so the distance
// between the two is added. The result stands for 2025-03-02 21:15:02 UTC.
std::int64_t FakeNowTicks() {
  return static_cast<std::int64_t>(testing::FakeClock::kDefaultNow) + platform::kTicksFrom0001To1601;
}

std::vector<std::string> Messages(const std::vector<LogEntry>& entries) {
  std::vector<std::string> messages;
  for (const auto& e : entries) messages.push_back(e.Message.value_or("(none)"));
  return messages;
}

// The prefix followed by the number; built by insertion, as "e" + std::to_string(i)
// trips a false -Wrestrict of GCC 12 at -O3.
std::string Name(const std::string& prefix, int i) {
  std::string name = std::to_string(i);
  name.insert(0, prefix);
  return name;
}

// Both ends are included: ("e", 2, 4) gives e2, e3, e4.
std::vector<std::string> Numbered(const std::string& prefix, int from, int to) {
  std::vector<std::string> names;
  for (int i = from; i <= to; ++i) names.push_back(Name(prefix, i));
  return names;
}

// --- The entries ---------------------------------------------------------------

TEST(LoggingLevel, IsNamedInLowerCase) {
  EXPECT_EQ(Logging::LevelName(Logging::Level::Debug), "debug");
  EXPECT_EQ(Logging::LevelName(Logging::Level::Info), "info");
  EXPECT_EQ(Logging::LevelName(Logging::Level::Warn), "warn");
  EXPECT_EQ(Logging::LevelName(Logging::Level::Error), "error");
}

struct StampCase {
  // Already local time: the formatter only appends the offset and does not add it to the ticks.
  // The cases below therefore shift the ticks themselves.
  std::int64_t local_ticks;
  std::int32_t offset_minutes;
  const char* text;
};

// GoogleTest finds this by its name and prints the expected text for a case in place of its raw
// bytes.
void PrintTo(const StampCase& c, std::ostream* os) { *os << c.text; }


class FormatTimestampTest : public ::testing::TestWithParam<StampCase> {};

TEST_P(FormatTimestampTest, WritesThePattern) {
  EXPECT_EQ(Logging::FormatTimestamp(GetParam().local_ticks, GetParam().offset_minutes), GetParam().text);
}

// The first case adds 1,239,999 ticks, which is 123.9999 ms, and expects .123: milliseconds are
// cut, not rounded. The others cover a zero offset, negative and positive offsets that are not
// whole hours, a local date one day ahead of UTC, and the smallest tick value.
INSTANTIATE_TEST_SUITE_P(
    Stamps, FormatTimestampTest,
    ::testing::Values(
        StampCase{FakeNowTicks() + 60 * kTicksPerMinute + 1239999, 60, "2025-03-02T22:15:02.123+01:00"},
        StampCase{FakeNowTicks(), 0, "2025-03-02T21:15:02.000+00:00"},
        StampCase{FakeNowTicks() - 210 * kTicksPerMinute, -210, "2025-03-02T17:45:02.000-03:30"},
        StampCase{FakeNowTicks() + 345 * kTicksPerMinute, 345, "2025-03-03T03:00:02.000+05:45"},
        StampCase{0, 0, "0001-01-01T00:00:00.000+00:00"}));

class LoggingTest : public testing::SdkTest {};

TEST_F(LoggingTest, AnEntryCarriesTheMessageTheLevelAndTheLocalTimeWithItsOffset) {
  clock.SetUtcOffsetMinutes(60);
  // That is 1,234,567 ticks, of which the stamp shows .123. The offset of 60 minutes turns 21:15
  // UTC into 22:15.
  clock.AdvanceSeconds(0.1234567);
  Logging::Log("TrackVerifiedRaw() started", Logging::Level::Debug);
  const auto entries = Logging::BufferForTesting();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Message, "TrackVerifiedRaw() started");
  EXPECT_EQ(entries[0].Level, "debug");
  EXPECT_EQ(entries[0].CreatedAt, "2025-03-02T22:15:02.123+01:00");
  EXPECT_EQ(errors.Count(), 0u);
}

TEST_F(LoggingTest, TheTwoPassesOfARepeatedHourCarryDifferentOffsets) {
  // The clocks go back 30 minutes after the start. The first entry is made at 21:15 UTC plus two
  // hours and the second at 22:15 UTC plus one, so both read 23:15 and only the offset tells them
  // apart.
  const std::int64_t switch_at = FakeNowTicks() + 30 * kTicksPerMinute;
  clock.SetOffsetRule([switch_at](std::int64_t utc) { return utc < switch_at ? 120 : 60; });
  Logging::Log("first", Logging::Level::Info);
  clock.AdvanceSeconds(3600);
  Logging::Log("second", Logging::Level::Info);
  const auto entries = Logging::BufferForTesting();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].CreatedAt, "2025-03-02T23:15:02.000+02:00");
  EXPECT_EQ(entries[1].CreatedAt, "2025-03-02T23:15:02.000+01:00");
}

TEST_F(LoggingTest, AFailedLocalConversionStillStampsTheInstantInUtc) {
  // The stamp then shows the UTC time with offset +00:00, so it still names the right instant and
  // no entry is lost.
  clock.FailLocalTime();
  Logging::Log("x", Logging::Level::Warn);
  EXPECT_EQ(Logging::BufferForTesting().at(0).CreatedAt, "2025-03-02T21:15:02.000+00:00");
}

TEST_F(LoggingTest, TheBufferKeepsTheNewestThousandEntries) {
  // One more than the buffer holds, so exactly e1, the oldest, has to go.
  for (int i = 1; i <= 1001; ++i) Logging::Log(Name("e", i), Logging::Level::Debug);
  EXPECT_EQ(Messages(Logging::BufferForTesting()), Numbered("e", 2, 1001));
}

// --- The upload ----------------------------------------------------------------

class LogUploadTest : public testing::VerificationApiTest {
 protected:
  LogUploadTest() {
    server->server().Post("/v1/logs", [this](const httplib::Request&, httplib::Response& res) {
      // The status is read when a request arrives, so a test can still change answer_status after
      // the fixture is built.
      res.status = answer_status;
      res.set_content("{\"meta\":{\"code\":200}}", "application/json");
    });
  }

  // Sends the buffer and waits for the end of the upload. The order of the parameters differs from
  // that of FlushLogs: authorization comes first and the two ids last, so that tests can leave out
  // what they don't vary.
  static void Flush(std::optional<std::string> authorization = "pk_test_123",
                    std::optional<std::string> user_agent = "Mozilla/5.0",
                    std::optional<std::string> fraud_sdk_version = "2.1.0",
                    std::optional<std::string> device_id = "device-1",
                    std::optional<std::string> install_id = "install-1") {
    async::Task<void> upload = Logging::FlushLogs(device_id, install_id, authorization, user_agent,
                                                  fraud_sdk_version);
    // A failed ASSERT here leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(upload.WaitFor(30s));
    // This holds for failed deliveries too: they reach the error recorder and leave the task
    // unfaulted.
    EXPECT_FALSE(upload.IsFaulted());
  }

  int answer_status = 200;
};

TEST_F(LogUploadTest, PostsTheBufferAsOneLogsPayloadWithTheHeadersAndEmptiesIt) {
  clock.SetUtcOffsetMinutes(60);
  Logging::Log("one", Logging::Level::Debug);
  Logging::Log("two", Logging::Level::Warn);
  Flush();

  const auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& sent = requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/v1/logs");
  EXPECT_EQ(sent.Header("Authorization"), "pk_test_123");
  EXPECT_EQ(sent.Header("X-Tavlin-Companion-App-Version"), "1.0.18");
  EXPECT_EQ(sent.Header("X-Tavlin-User-Agent"), "Mozilla/5.0");
  EXPECT_EQ(sent.Header("X-Tavlin-Fraud-SDK-Version"), "2.1.0");
  EXPECT_EQ(sent.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(sent.body,
            "{\"deviceId\":\"device-1\",\"installId\":\"install-1\",\"logs\":["
            "{\"message\":\"one\",\"level\":\"debug\",\"createdAt\":\"2025-03-02T22:15:02.000\\u002B01:00\"},"
            "{\"message\":\"two\",\"level\":\"warn\",\"createdAt\":\"2025-03-02T22:15:02.000\\u002B01:00\"}]}");
  EXPECT_TRUE(Logging::BufferForTesting().empty());
  EXPECT_EQ(errors.Count(), 0u);
  // One connection carried the whole batch.
  EXPECT_EQ(server->Handshakes(), 1);
}

TEST_F(LogUploadTest, TheHeadersGoInTheirOrderAbsentOnesLeftOutAndEmptyOnesSentEmpty) {
  // A raw server shows the header lines as they were sent.
  testing::RawHttpServer raw(chain);
  // While this object lives, uploads go to the raw server and not to the fixture's.
  ScopedVerificationApiForTesting plain_api(raw.BaseUrl());
  Logging::Log("a", Logging::Level::Debug);
  // Only the authorization is given; user agent, SDK version and both ids are absent.
  Flush("pk_test_123", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  Logging::Log("b", Logging::Level::Debug);
  // Empty, not absent: these two headers must appear with nothing after the colon. The ids take
  // their defaults.
  Flush("pk_test_123", "", "");

  const auto requests = raw.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(raw.port());
  // Content-Length depends on the body, which differs between the two requests, so it is taken out
  // before the comparison. The order of the remaining lines still counts.
  const auto lines = [](const std::string& request) {
    auto all = testing::RawHttpServer::HeaderLines(request);
    std::erase_if(all, [](const std::string& line) { return line.rfind("Content-Length:", 0) == 0; });
    return all;
  };
  EXPECT_EQ(lines(requests[0]), (std::vector<std::string>{host, "Authorization: pk_test_123",
                                                           "X-Tavlin-Companion-App-Version: 1.0.18",
                                                           "Content-Type: application/json; charset=utf-8"}));
  EXPECT_EQ(lines(requests[1]),
            (std::vector<std::string>{host, "Authorization: pk_test_123", "X-Tavlin-Companion-App-Version: 1.0.18",
                                      "X-Tavlin-User-Agent:", "X-Tavlin-Fraud-SDK-Version:",
                                      "Content-Type: application/json; charset=utf-8"}));
  // Absent ids leave their keys out.
  EXPECT_NE(requests[0].find("\r\n\r\n{\"logs\":[{\"message\":\"a\""), std::string::npos);
}

class LogUploadAnswerTest : public LogUploadTest, public ::testing::WithParamInterface<int> {};

TEST_P(LogUploadAnswerTest, AnyAnswerCountsAsDelivered) {
  // Even 400 and 500 empty the buffer and report nothing. Only an upload that gets no answer
  // brings its batch back.
  answer_status = GetParam();
  Logging::Log("a", Logging::Level::Debug);
  Flush();
  EXPECT_EQ(server->Requests().size(), 1u);
  EXPECT_TRUE(Logging::BufferForTesting().empty());
  EXPECT_EQ(errors.Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Statuses, LogUploadAnswerTest, ::testing::Values(200, 400, 500));

TEST_F(LogUploadTest, AnEmptyBufferSendsNothing) {
  async::Task<void> upload = Logging::FlushLogs("d", "i", "pk_test_123", "ua", "1");
  // The task is complete as soon as the call returns, without a wait, and not even a connection is
  // opened.
  EXPECT_TRUE(upload.IsCompleted());
  EXPECT_FALSE(upload.IsFaulted());
  EXPECT_TRUE(server->Requests().empty());
  EXPECT_EQ(server->Handshakes(), 0);
}

TEST_F(LogUploadTest, AHeaderArgumentOutsidePrintableAsciiEndsTheCallQuietly) {
  // Each case has one bad character: a tab, the two UTF-8 bytes of an accented letter, DEL (0x7F)
  // and a line feed. The first three lie inside the value, or at its end for DEL, and the last
  // shows that a trailing line break is not trimmed away.
  for (const auto& [authorization, user_agent, fraud] :
       {std::tuple<std::string, std::string, std::string>{"pk_test_123", "tab\there", "1"},
        {"pk_test_123", "caf\xC3\xA9", "1"},
        {"pk_\x7F", "ua", "1"},
        {"pk_test_123", "ua", "1\n"}}) {
    Logging::Log("kept", Logging::Level::Debug);
    async::Task<void> upload = Logging::FlushLogs("d", "i", authorization, user_agent, fraud);
    // The arguments are checked before any network work, so the task is already complete here. The
    // entries stay buffered, one from each case, and nothing is reported.
    EXPECT_TRUE(upload.IsCompleted());
  }
  EXPECT_TRUE(server->Requests().empty());
  EXPECT_EQ(Logging::BufferForTesting().size(), 4u);
  EXPECT_EQ(errors.Count(), 0u);
}

TEST_F(LogUploadTest, AnAbsentOrEmptyAuthorizationIsRefusedByTheHeaderRulesAndTheBatchGoesBack) {
  // Unlike a bad character, this is found only when the request is built, so the failure is
  // reported. The second flush takes the entry returned by the first along with its own, and both
  // come back.
  for (const std::optional<std::string>& authorization : {std::optional<std::string>(), std::optional<std::string>("")}) {
    Logging::Log("kept", Logging::Level::Debug);
    Flush(authorization);
  }
  EXPECT_TRUE(server->Requests().empty());
  EXPECT_EQ(Messages(Logging::BufferForTesting()), (std::vector<std::string>{"kept", "kept"}));
  // One report for each flush, not for each entry.
  ASSERT_EQ(errors.Count(), 2u);
  for (const auto& error : errors.Errors()) {
    EXPECT_THROW(std::rethrow_exception(error), net::HttpHeaderFormatError);
  }
}

TEST_F(LogUploadTest, ARefusedServerKeyPutsTheBatchBackWithItsOwnEntryBehindIt) {
  const auto other = testing::MakeTestChain();
  // The pin is the key hash of an unrelated chain, so the server's real key cannot match while
  // this object lives.
  SslPinning::ScopedPinsForTesting wrong_pin({SslPinning::ComputeSpkiHash(other.leaf.get())});
  Logging::Log("a", Logging::Level::Debug);
  Logging::Log("b", Logging::Level::Debug);
  Flush();
  // The pin check logs its own entry while the batch is out of the buffer. The batch then returns
  // in front of it, which keeps the order in which the entries were made.
  EXPECT_EQ(Messages(Logging::BufferForTesting()),
            (std::vector<std::string>{"a", "b", "SSL pin validation failed"}));
  ASSERT_EQ(errors.Count(), 1u);
  try {
    std::rethrow_exception(errors.Errors()[0]);
  } catch (const net::HttpRequestError& e) {
    EXPECT_EQ(e.kind(), net::HttpRequestErrorKind::SecureConnectionError);
  }
  // The connection is refused before any request is sent, so the log text does not reach a server
  // with the wrong key.
  EXPECT_TRUE(server->Requests().empty());
}

TEST_F(LogUploadTest, ATimedOutUploadGoesBackInFrontOfNewerEntriesCutToAThousand) {
  testing::SilentListener silent;
  // The limit of one second keeps the test short, as the upload can end only by timing out.
  ScopedVerificationApiForTesting silent_api("https://127.0.0.1:" + std::to_string(silent.port()), 1s);
  for (int i = 1; i <= 995; ++i) Logging::Log(Name("old", i), Logging::Level::Debug);

  async::Task<void> upload = Logging::FlushLogs("d", "i", "pk_test_123", "ua", "1");
  // The batch is taken by the time the call returns; these come after it.
  EXPECT_TRUE(Logging::BufferForTesting().empty());
  // With these ten the returned batch makes 1005 entries, five over the limit.
  for (int i = 1; i <= 10; ++i) Logging::Log(Name("new", i), Logging::Level::Debug);
  ASSERT_TRUE(upload.WaitFor(30s));
  EXPECT_FALSE(upload.IsFaulted());

  // The five oldest are dropped: old6 to old995 are 990 entries, and the ten new ones fill up the
  // thousand.
  std::vector<std::string> expected = Numbered("old", 6, 995);
  for (const auto& n : Numbered("new", 1, 10)) expected.push_back(n);
  EXPECT_EQ(Messages(Logging::BufferForTesting()), expected);
  ASSERT_EQ(errors.Count(), 1u);
  EXPECT_THROW(std::rethrow_exception(errors.Errors()[0]), net::HttpTimeoutError);
}

// Holds the connections it accepts until the test closes them, one by one.
class HoldingListener {
 public:
  HoldingListener() : listener_(testing::loopback::Listen(&port_)) {}
  // Closes what the test has not dropped; the dropped places hold kNoSocket and are skipped.
  ~HoldingListener() {
    for (const auto held : held_) {
      if (held != testing::loopback::kNoSocket) testing::loopback::Close(held);
    }
    testing::loopback::Close(listener_);
  }
  // A copy would own the same sockets, and both destructors would close them.
  HoldingListener(const HoldingListener&) = delete;
  HoldingListener& operator=(const HoldingListener&) = delete;

  int port() const { return port_; }

  // False when no connection came within ten seconds.
  bool AcceptOne() {
    // The wait comes first because Accept alone could block the test for good if no upload
    // connected.
    if (!testing::loopback::WaitReadable(listener_, 10000)) return false;
    const auto accepted = testing::loopback::Accept(listener_);
    if (accepted == testing::loopback::kNoSocket) return false;
    // Connections keep the order of their arrival, which is what Drop's index refers to.
    held_.push_back(accepted);
    return true;
  }

  // Ends the `index`th connection accepted, which fails its upload.
  void Drop(std::size_t index) {
    testing::loopback::Close(held_.at(index));
    // The place is marked, not erased: later indexes stay valid and the destructor doesn't close
    // the socket a second time.
    held_[index] = testing::loopback::kNoSocket;
  }

 private:
  // Must stay declared before listener_. Members are initialised in this order, and Listen writes
  // the chosen port here; the other way round, the 0 would overwrite it.
  int port_ = 0;
  testing::loopback::Socket listener_;
  std::vector<testing::loopback::Socket> held_;
};

class TwoFailedUploadsTest : public LogUploadTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TwoFailedUploadsTest, TheBatchOfTheFailureHandledLastStandsFirst) {
  // Chooses which of the two uploads is made to fail last, independent of the order in which they
  // started.
  const bool first_fails_last = GetParam();
  HoldingListener holding;
  ScopedVerificationApiForTesting held_api("https://127.0.0.1:" + std::to_string(holding.port()));
  Logging::Log("a1", Logging::Level::Debug);
  Logging::Log("a2", Logging::Level::Debug);
  async::Task<void> first = Logging::FlushLogs("d", "i", "pk_test_123", "ua", "1");
  // Accepting before the second upload starts ties index 0 to the first batch and index 1 to the
  // second.
  ASSERT_TRUE(holding.AcceptOne());
  Logging::Log("b1", Logging::Level::Debug);
  async::Task<void> second = Logging::FlushLogs("d", "i", "pk_test_123", "ua", "1");
  ASSERT_TRUE(holding.AcceptOne());
  // Both batches are now out of the buffer, a1 and a2 in one and b1 in the other.
  EXPECT_TRUE(Logging::BufferForTesting().empty());

  // A failure reports after its batch is back.
  holding.Drop(first_fails_last ? 1 : 0);
  // Waiting for this report makes sure that the first failed batch is back before the other
  // connection drops. Without it the two returns would race and the order below would be left to
  // chance.
  ASSERT_TRUE(errors.WaitForCount(1));
  holding.Drop(first_fails_last ? 0 : 1);
  ASSERT_TRUE(first.WaitFor(30s));
  ASSERT_TRUE(second.WaitFor(30s));
  EXPECT_EQ(errors.Count(), 2u);
  // Each returning batch goes to the very front. If b1 returns first, a1 and a2 then go ahead of
  // it; if they return first, b1 ends up ahead of them. The order inside a batch does not change.
  EXPECT_EQ(Messages(Logging::BufferForTesting()),
            first_fails_last ? (std::vector<std::string>{"a1", "a2", "b1"})
                             : (std::vector<std::string>{"b1", "a1", "a2"}));
}

INSTANTIATE_TEST_SUITE_P(Orders, TwoFailedUploadsTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           // Gives the two runs readable names in place of the default numbering.
                           return param.param ? "FirstStartedFailsLast" : "FirstStartedFailsFirst";
                         });

}  // namespace
}  // namespace tavlin
