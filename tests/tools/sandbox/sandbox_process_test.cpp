// The sandbox harness through the SDK's own client: the pinned handler
// accepts the sandbox's verification API when its key is pinned, refuses
// it in the unpinned mode, and the log upload arrives where the sandbox
// records it.

#include "support/sandbox_process.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sdk/logging/logging.h"
#include "sdk/net/http_client.h"
#include "sdk/net/http_errors.h"
#include "sdk/net/ssl_pinning.h"
#include "sdk/net/verification_api.h"
#include "support/sdk_test.h"

namespace tavlin {
namespace {

using namespace std::chrono_literals;

constexpr const char* kInstallId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Adds one for each buffered entry whose message equals this exact text, since the comparison
// yields 0 or 1. Any change to the logged wording makes the count 0, so the tests that expect one
// failure would notice it but those that expect none would not.
std::size_t PinFailures() {
  std::size_t found = 0;
  for (const auto& e : Logging::BufferForTesting()) found += e.Message == "SSL pin validation failed";
  return found;
}

// The SDK pointed at a sandbox whose root it trusts and whose key it pins,
// as the sandbox build does through its settings.
class SandboxProcessTest : public testing::SdkTest {
 protected:
  SandboxProcessTest() : trust_(sandbox.RootCertificate()), pins_({sandbox.Pin()}), api_(sandbox.ApiBaseUrl()) {}

  // Takes no sandbox argument: the address comes from VerificationApiBaseUrl() and the pins from
  // the pinned handler, so it relies on the fixture's scoped settings being in force. Each call
  // makes a new client, so a test sees one connection per call and may choose a short time-out
  // without affecting another.
  static net::HttpResponse GetConfig(std::chrono::milliseconds timeout = VerificationApiRequestTimeout()) {
    net::HttpClient client(SslPinning::CreatePinnedHandler());
    client.SetTimeout(timeout);
    client.DefaultRequestHeaders().Add("Authorization", "pk_sandbox");
    client.DefaultRequestHeaders().Add("X-Tavlin-Device-Type", "Web");
    net::HttpRequest request;
    request.url = VerificationApiBaseUrl() + "/v1/config?installId=" + kInstallId;
    return client.Send(std::move(request));
  }

  // Must stay declared above the three scoped members. Members are built in declaration order, and
  // the root, the pin and the address are all read from the running sandbox. Destruction runs the
  // other way, so the settings are withdrawn before the sandbox goes.
  testing::SandboxProcess sandbox;

 private:
  net::ScopedTrustedRootForTesting trust_;
  SslPinning::ScopedPinsForTesting pins_;
  ScopedVerificationApiForTesting api_;
};

TEST_F(SandboxProcessTest, TheConfigurationComesThroughThePinnedHandlerAndIsRecordedWithItsHeaders) {
  const net::HttpResponse response = GetConfig();
  EXPECT_EQ(response.status_code, 200);
  const auto config = nlohmann::json::parse(response.ReadAsString());
  EXPECT_TRUE(config.at("dk").is_string());
  EXPECT_EQ(config.at("meta").at("code"), 200);
  EXPECT_EQ(PinFailures(), 0u);

  const auto requests = sandbox.Requests();
  // Stops the test here on any other count, because the next line indexes the first element.
  ASSERT_EQ(requests.size(), 1u);
  const testing::SandboxRequest& r = requests[0];
  EXPECT_EQ(r.service, "api");
  EXPECT_EQ(r.endpoint, "config");
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.path, "/v1/config");
  EXPECT_EQ(r.query, std::string("installId=") + kInstallId);
  EXPECT_EQ(r.status, 200);
  // The client's headers in the order it added them, spelt as it spells them.
  std::vector<std::pair<std::string, std::string>> ours;
  // Keeps the Authorization header and those starting with "X-Tavlin-" (rfind at position 0 is a
  // prefix test). Headers such as Host, which GetConfig does not set, would otherwise break the
  // exact comparison below.
  for (const auto& header : r.headers) {
    if (header.first.rfind("X-Tavlin-", 0) == 0 || header.first == "Authorization") ours.push_back(header);
  }
  const std::vector<std::pair<std::string, std::string>> expected = {{"Authorization", "pk_sandbox"},
                                                                     {"X-Tavlin-Device-Type", "Web"}};
  EXPECT_EQ(ours, expected);
  EXPECT_EQ(r.Header("host"), "127.0.0.1:" + std::to_string(sandbox.Info().at("apiPort").get<int>()));
}

TEST_F(SandboxProcessTest, TheUnpinnedCertificateIsRefusedWithOnePinFailureAndNothingSent) {
  // Switched before the request, because the certificate is chosen during the handshake.
  sandbox.SetMode("tls", "unpinned");
  // Caught by hand rather than with EXPECT_THROW so that the error's kind can be checked too.
  // FAIL() leaves the test by returning, so this catch does not swallow it.
  try {
    GetConfig();
    FAIL() << "the unpinned certificate was accepted";
  } catch (const net::HttpRequestError& e) {
    EXPECT_EQ(e.kind(), net::HttpRequestErrorKind::SecureConnectionError) << e.what();
  }
  EXPECT_EQ(PinFailures(), 1u);
  EXPECT_TRUE(sandbox.Requests().empty());
  // The client can throw before the sandbox has noted how the handshake ended, so this polls until
  // the state leaves "pending". Reading it at once would make the check below depend on timing.
  ASSERT_TRUE(testing::WaitUntil([&] { return sandbox.Connections().at(0).at("handshake") != "pending"; }));
  const auto connections = sandbox.Connections();
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].at("certificate"), "unpinned");
  EXPECT_EQ(connections[0].at("handshake"), "failed");
}

TEST_F(SandboxProcessTest, ASilentConfigurationRunsIntoTheClientsTimeOutAndIsRecorded) {
  sandbox.SetMode("config", "silent");
  // Half a second replaces the default time-out, so the test need not sit through the full wait.
  EXPECT_THROW(GetConfig(500ms), net::HttpTimeoutError);
  ASSERT_TRUE(testing::WaitUntil([&] { return !sandbox.Requests().empty(); }));
  const auto requests = sandbox.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].endpoint, "config");
  // The request arrived but got no answer, so its record holds no status at all, unlike the 200 of
  // an answered one.
  EXPECT_EQ(requests[0].status, std::nullopt);
}

TEST_F(SandboxProcessTest, ALogUploadIsRecordedByTheSandbox) {
  Logging::Log("sandbox upload", Logging::Level::Info);
  async::Task<void> upload = Logging::FlushLogs("device-1", "install-1", "pk_sandbox", "Mozilla/5.0", "2.1.0");
  // Bounds the wait for the asynchronous upload. ASSERT ends the test if it is still running after
  // 30 seconds, since the checks below are meaningful only once it has finished.
  ASSERT_TRUE(upload.WaitFor(30s));
  EXPECT_FALSE(upload.IsFaulted());
  // An uploaded entry must leave the buffer, or the next flush would send it again.
  EXPECT_TRUE(Logging::BufferForTesting().empty());
  EXPECT_EQ(errors.Count(), 0u);

  const auto requests = sandbox.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const testing::SandboxRequest& r = requests[0];
  EXPECT_EQ(r.endpoint, "logs");
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(r.Header("Authorization"), "pk_sandbox");
  EXPECT_EQ(r.Header("X-Tavlin-User-Agent"), "Mozilla/5.0");
  EXPECT_EQ(r.Header("X-Tavlin-Fraud-SDK-Version"), "2.1.0");
  const auto body = nlohmann::json::parse(r.body);
  EXPECT_EQ(body.at("deviceId"), "device-1");
  EXPECT_EQ(body.at("installId"), "install-1");
  // Exactly the one message logged above. The size is asserted because the next lines index
  // element 0.
  ASSERT_EQ(body.at("logs").size(), 1u);
  EXPECT_EQ(body.at("logs")[0].at("message"), "sandbox upload");
  EXPECT_EQ(body.at("logs")[0].at("level"), "info");
}

}  // namespace
}  // namespace tavlin
