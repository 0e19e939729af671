// The kind that a failed exchange reports, seen from outside: each case
// provokes a real failure on loopback and reads the kind, and its name,
// that the error-reporting filter tells failures apart by.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "sdk/net/http_client.h"
#include "sdk/net/http_errors.h"
#include "support/loopback_socket.h"
#include "support/raw_http_server.h"
#include "support/sdk_test.h"
#include "support/test_http_server.h"
#include "support/test_pki.h"

namespace tavlin::net {
namespace {

using namespace std::chrono_literals;
using K = HttpRequestErrorKind;
namespace loopback = testing::loopback;

// Accepts one connection, reads what the peer sent first, answers with
// `bytes` whatever that was, and closes once the peer has.
class AnswerAtOnce {
 public:
  // The thread starts last, once Listen has filled in port_, so port() is valid as soon as the
  // object exists. The closure owns its own copy of the bytes, since the parameter is gone when
  // the constructor returns.
  explicit AnswerAtOnce(std::string bytes)
      : listener_(loopback::Listen(&port_)), thread_([this, bytes = std::move(bytes)] { Serve(bytes); }) {}
  // The join comes before the close because Serve still uses the listener. If nobody connects, it
  // blocks until the ten-second wait in Serve runs out.
  ~AnswerAtOnce() {
    thread_.join();
    loopback::Close(listener_);
  }
  AnswerAtOnce(const AnswerAtOnce&) = delete;
  AnswerAtOnce& operator=(const AnswerAtOnce&) = delete;

  int port() const { return port_; }

 private:
  void Serve(const std::string& bytes) {
    if (!loopback::WaitReadable(listener_, 10000)) return;
    const loopback::Socket connection = loopback::Accept(listener_);
    if (connection == loopback::kNoSocket) return;
    char buffer[4096];
    if (loopback::WaitReadable(connection, 10000)) loopback::Receive(connection, buffer, sizeof buffer);
    loopback::SendAll(connection, bytes);
    // Drains the peer until it closes, fails or stays quiet for ten seconds. Closing with unread
    // input can make TCP reset the connection, and the peer might then lose the answer before
    // reading it.
    while (loopback::WaitReadable(connection, 10000) && loopback::Receive(connection, buffer, sizeof buffer) > 0) {
    }
    loopback::Close(connection);
  }

  // The declaration order matters: Listen writes port_ while listener_ is initialised, and the
  // thread needs both.
  int port_ = 0;
  loopback::Socket listener_;
  std::thread thread_;
};

class RequestFailureTest : public testing::SdkTest {
 protected:
  // The error of one GET of `url` through a new plain client.
  static HttpRequestError FailureOf(const std::string& url, std::chrono::milliseconds timeout = 10s) {
    HttpClient client(std::make_unique<HttpClientHandler>());
    client.SetTimeout(timeout);
    HttpRequest request;
    request.url = url;
    try {
      const HttpResponse response = client.Send(request);
      ADD_FAILURE() << "answered with status " << response.status_code;
    } catch (const HttpRequestError& e) {
      return e;
    }
    // Reached only after the failure above has been recorded. ADD_FAILURE is used because FAIL
    // returns from the function without a value, which does not compile here.
    return HttpRequestError(K::Unknown, "(no error)");
  }

  static void ExpectKind(const HttpRequestError& error, K kind, const char* name) {
    EXPECT_EQ(error.kind(), kind) << error.what();
    EXPECT_EQ(HttpRequestErrorKindName(error.kind()), name);
  }
};

TEST_F(RequestFailureTest, ARefusedPortIsAConnectionError) {
  int port;
  {
    // Starting a server and letting it go yields a port that was free a moment ago and that
    // nothing listens on now. The connection is refused before TLS begins, so the https scheme
    // does not change the kind.
    auto gone = testing::TestHttpServer::StartPlain();
    port = gone->port();
  }
  ExpectKind(FailureOf("https://127.0.0.1:" + std::to_string(port) + "/"), K::ConnectionError, "ConnectionError");
}

TEST_F(RequestFailureTest, AServerThatSpeaksNoTlsIsASecureConnectionError) {
  // The client opens with a TLS handshake and gets plain HTTP text back, which is not a TLS
  // record.
  AnswerAtOnce plain("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
  ExpectKind(FailureOf("https://127.0.0.1:" + std::to_string(plain.port()) + "/"), K::SecureConnectionError,
             "SecureConnectionError");
}

TEST_F(RequestFailureTest, AServerOfAnUnknownRootIsASecureConnectionError) {
  // The chain is made for this test and its root is not registered as trusted, so the certificate
  // check fails.
  auto untrusted = testing::TestHttpServer::StartTls(testing::MakeTestChain());
  ExpectKind(FailureOf(untrusted->BaseUrl() + "/"), K::SecureConnectionError, "SecureConnectionError");
}

TEST_F(RequestFailureTest, ANameUnderTheReservedInvalidDomainIsANameResolutionError) {
  // Resolvers answer for "invalid" at once; the time-out only bounds a slow one.
  ExpectKind(FailureOf("https://tavlin-test.invalid/", 30s), K::NameResolutionError, "NameResolutionError");
}

TEST_F(RequestFailureTest, AConnectionClosedWithoutAnAnswerHasEndedTheResponse) {
  testing::RawHttpServer silent_close("");
  ExpectKind(FailureOf(silent_close.BaseUrl() + "/"), K::ResponseEnded, "ResponseEnded");
}

TEST_F(RequestFailureTest, AConnectionClosedInTheMiddleOfTheBodyHasEndedTheResponse) {
  // The header promises 100 bytes but only 11 follow before the close. The complete 200 status
  // line does not turn the cut body into a success.
  testing::RawHttpServer cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a part");
  ExpectKind(FailureOf(cut.BaseUrl() + "/"), K::ResponseEnded, "ResponseEnded");
}

TEST_F(RequestFailureTest, AnAnswerThatIsNotHttpIsAnInvalidResponse) {
  // The first answer has no HTTP status line at all; the second starts like one but has no number
  // where the status belongs.
  for (const char* answer : {"SSH-2.0-OpenSSH_9.2\r\n", "HTTP/1.1 abc\r\n\r\n"}) {
    testing::RawHttpServer odd(answer);
    ExpectKind(FailureOf(odd.BaseUrl() + "/"), K::InvalidResponse, "InvalidResponse");
  }
}

TEST_F(RequestFailureTest, AProxyThatRefusesTheTunnelIsAProxyTunnelError) {
  testing::RawHttpServer proxy("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
  environment.Set("HTTPS_PROXY", "127.0.0.1:" + std::to_string(proxy.port()));
  // Nothing has to listen on port 9: the client asks the proxy for a tunnel first, and the 407
  // ends the attempt there.
  ExpectKind(FailureOf("https://127.0.0.1:9/"), K::ProxyTunnelError, "ProxyTunnelError");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  // rfind with position 0 can match only at the start, so this is a prefix test on the request
  // line.
  EXPECT_EQ(proxy.Requests()[0].rfind("CONNECT 127.0.0.1:9 HTTP/1.1\r\n", 0), 0u) << proxy.Requests()[0];
}

TEST(HttpRequestErrorKindName, EveryKindHasANameOfItsOwn) {
  // The error-reporting filter keys its once-per-run signatures on these.
  std::set<std::string_view> names;
  // The loop relies on this being the last enumerator and on the values running from 0 without
  // gaps. A kind added after it goes unchecked until this line names the new last one.
  const int last = static_cast<int>(K::ConfigurationLimitExceeded);
  for (int i = 0; i <= last; ++i) {
    const std::string_view name = HttpRequestErrorKindName(static_cast<K>(i));
    // Only value 0 may be called "Unknown"; for a later value that name would mean that it has no
    // name of its own.
    EXPECT_TRUE(i == 0 || name != "Unknown") << i;
    names.insert(name);
  }
  // The set drops duplicates, so two kinds that share a name make it smaller than the number of
  // kinds.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(last + 1));
}

}  // namespace
}  // namespace tavlin::net
