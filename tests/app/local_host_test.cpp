// The local API's listeners on real loopback sockets.

#include "TavlinVerify.App/api/local_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/errors.h"
#include "fakes/fake_error_reporting.h"
#include "support/loopback_socket.h"
#include "support/sdk_test.h"
#include "support/test_pki.h"

// Last: on Windows it brings in <windows.h>, whose macros clash with our declarations.
#include <httplib.h>

namespace tavlin::testing {
namespace {

using namespace std::chrono_literals;
using app::LocalHost;

// True once `answer` holds a whole response (its head and Content-Length bytes).
bool HoldsWholeResponse(const std::string& answer) {
  const std::size_t head_end = answer.find("\r\n\r\n");
  if (head_end == std::string::npos) return false;
  const std::size_t length_at = answer.find("Content-Length: ");
  const std::size_t length =
      length_at < head_end ? std::stoul(answer.substr(length_at + 16)) : 0;
  return answer.size() >= head_end + 4 + length;
}

// Sends raw bytes on a fresh connection and reads one whole response, or
// until the server closes the connection or `limit_ms` passes.
std::string Exchange(int port, const std::string& bytes, int limit_ms = 10000) {
  const loopback::Socket s = loopback::Connect(port);
  if (s == loopback::kNoSocket) return "(no connection)";
  loopback::SendAll(s, bytes);
  std::string answer;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!loopback::WaitReadable(s, 100)) continue;
    const long got = loopback::Receive(s, buffer, sizeof buffer);
    if (got <= 0) {
      loopback::Close(s);
      return answer;
    }
    answer.append(buffer, static_cast<std::size_t>(got));
    if (HoldsWholeResponse(answer)) break;
  }
  loopback::Close(s);
  return HoldsWholeResponse(answer) ? answer : answer + "(still open)";
}

std::string StatusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

class LocalHostTest : public SdkTest {
 protected:
  TestChain chain = MakeTestChain();
  RecordingErrorReporting reports;

  std::unique_ptr<LocalHost> Start(int http_port, int https_port) {
    return LocalHost::Start(http_port, https_port, chain.leaf.get(), chain.leaf.key.get());
  }
};

TEST_F(LocalHostTest, ServesBothPortsOnTheIpv4LoopbackOnly) {
  const int http_port = loopback::FreePort();
  const int https_port = loopback::FreePort();
  auto host = Start(http_port, https_port);

  httplib::Client plain("127.0.0.1", http_port);
  auto answer = plain.Get("/v1/verify");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 401);
  EXPECT_EQ(answer->body, "");

  httplib::SSLClient tls("127.0.0.1", https_port);
  tls.enable_server_certificate_verification(false);  // the test's own leaf
  answer = tls.Get("/v1/verify", {{"Origin", "https://shop.example"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 401);
  EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), "*");
  answer = tls.Get("/elsewhere");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 404);

  EXPECT_EQ(loopback::Connect(http_port, /*ipv6=*/true), loopback::kNoSocket);
  EXPECT_EQ(loopback::Connect(https_port, /*ipv6=*/true), loopback::kNoSocket);
}

TEST_F(LocalHostTest, ATakenTlsPortFailsTheStartAndReleasesThePlainOne) {
  const int http_port = loopback::FreePort();
  int https_port = 0;
  loopback::Socket taken = loopback::Listen(&https_port);

  try {
    Start(http_port, https_port);
    ADD_FAILURE() << "the start should fail";
  } catch (const std::exception& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Failed to bind to address https://127.0.0.1:" +
                                                  std::to_string(https_port)))
        << e.what();
    try {
      std::rethrow_if_nested(e);
      ADD_FAILURE() << "no socket error nested";
    } catch (const SocketError& cause) {
      EXPECT_EQ(cause.code(), 10048);
    }
  }
  // The bind failure is also logged at error level, as a web host logs it.
  const auto captures = reports.captures();
  ASSERT_EQ(captures.size(), 1u);
  ASSERT_TRUE(captures[0].log_record);
  EXPECT_TRUE(captures[0].log_record->category.starts_with("TavlinVerify.App.WebServer"));
  EXPECT_TRUE(captures[0].log_record->message_template.starts_with("Failed to bind to address"));

  // The plain listener was released: the next start binds both ports.
  EXPECT_EQ(loopback::Connect(http_port), loopback::kNoSocket);
  loopback::Close(taken);
  auto host = Start(http_port, https_port);
  httplib::Client plain("127.0.0.1", http_port);
  auto answer = plain.Get("/v1/verify");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 401);
}

TEST_F(LocalHostTest, PortsThatCannotBeBothBoundFailTheStart) {
  const int port = loopback::FreePort();
  for (auto [http_port, https_port] : {std::pair{port, port}, std::pair{-1, port}, std::pair{0, port},
                                       std::pair{port, 70000}}) {
    EXPECT_ANY_THROW(Start(http_port, https_port)) << http_port << " " << https_port;
    EXPECT_EQ(loopback::Connect(port), loopback::kNoSocket) << "released after " << http_port;
  }
}

TEST_F(LocalHostTest, BadInputGetsAClearAnswerAndTheServerGoesOn) {
  const int http_port = loopback::FreePort();
  auto host = Start(http_port, loopback::FreePort());

  EXPECT_EQ(StatusLine(Exchange(http_port, "NONSENSE\r\n\r\n")), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(StatusLine(Exchange(http_port, "GET /v1/verify HTTP/1.1\r\nHost: x\r\nX-Big: " +
                                               std::string(20000, 'a') + "\r\n\r\n")),
            "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(StatusLine(Exchange(http_port, "GET /v1/verify?userId=" + std::string(10000, 'u') +
                                               " HTTP/1.1\r\nHost: x\r\n\r\n")),
            "HTTP/1.1 414 URI Too Long");
  // A client that disconnects mid-request, and one that stops sending:
  // the server closes the latter after its read time-out.
  const loopback::Socket gone = loopback::Connect(http_port);
  loopback::SendAll(gone, "GET /v1/verify HTTP/1.1\r\nHo");
  loopback::Close(gone);
  const std::string slow = Exchange(http_port, "GET /v1/verify HTTP/1.1\r\nHost: x\r\n", 20000);
  EXPECT_EQ(StatusLine(slow), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(slow.find("(still open)"), std::string::npos) << "the server answers a silent client";

  // A request body is ignored.
  const std::string with_body = Exchange(
      http_port, "GET /v1/verify HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 5\r\n\r\nhello");
  EXPECT_EQ(StatusLine(with_body), "HTTP/1.1 401 Unauthorized") << with_body;
  // Every answer above came from one server, still serving.
  EXPECT_EQ(StatusLine(Exchange(http_port, "GET /v1/verify HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")),
            "HTTP/1.1 401 Unauthorized");
}

}  // namespace
}  // namespace tavlin::testing
