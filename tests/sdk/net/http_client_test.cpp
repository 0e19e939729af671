/*
 * Runs the client against servers on loopback and checks both ends of the exchange: what the
 * server received and what the caller got back. The base fixture starts a TLS server whose root is
 * trusted while the fixture lives; a test registers its routes, sends through a client and then
 * reads the recorded requests. A raw server stands in where the exact bytes on the wire matter.
 * The proxy fixture adds a server that refuses every tunnel, so a request sent through it fails
 * while one that goes directly succeeds.
 */
#include "sdk/net/http_client.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

#include "base/errors.h"
#include "sdk/net/http_errors.h"
#include "support/raw_http_server.h"
#include "support/scoped_process_variable.h"
#include "support/sdk_test.h"
#include "support/silent_listener.h"
#include "support/test_http_server.h"
#include "support/test_pki.h"

namespace tavlin::net {
namespace {

using namespace std::chrono_literals;
using testing::ScopedProcessVariable;
using testing::TestHttpServer;

// Holds a handler until the test lets it go (or ten seconds pass). Shared
// with the handler, so that a handler that the server runs late finds it.
class Gate {
 public:
  // The predicate is checked before sleeping, so a gate that was opened earlier lets the caller
  // through at once. The result of the wait is ignored: after ten seconds the handler simply goes
  // on, which keeps a failed test from hanging.
  void Wait() {
    std::unique_lock lock(mutex_);
    opened_.wait_for(lock, 10s, [&] { return open_; });
  }
  void Open() {
    {
      // The flag changes under the mutex so that the notification cannot fall between a waiter's
      // check of the flag and its sleep. The lock is released before notifying, so a woken waiter
      // does not run straight into it.
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

class HttpClientTest : public testing::SdkTest {
 protected:
  // Members are initialised in declaration order: the chain first, since the server presents it
  // and trust_ takes a plain pointer to its root. Destruction runs the other way, so the trust
  // ends before the root is freed.
  HttpClientTest() : chain(testing::MakeTestChain()), server(TestHttpServer::StartTls(chain)), trust_(chain.root.get()) {}

  static HttpClient NewClient(std::chrono::milliseconds timeout = 5s) {
    HttpClient client(std::make_unique<HttpClientHandler>());
    client.SetTimeout(timeout);
    return client;
  }

  static HttpRequest Get(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
  }

  testing::TestChain chain;
  std::unique_ptr<TestHttpServer> server;

 private:
  ScopedTrustedRootForTesting trust_;
};

TEST_F(HttpClientTest, PutsTheDefaultHeadersInTheirOrderThenTheRequestsOwnAndNothingElseOnTheWire) {
  testing::RawHttpServer raw;
  HttpClient client = NewClient();
  client.DefaultRequestHeaders().Add("Authorization", "pk_test_123");
  client.DefaultRequestHeaders().Add("X-Tavlin-Companion-App-Version", "1.0.18");
  // An empty value must still go out as a bare name and colon. libcurl leaves out a custom header
  // written that way, so the client has to pass an empty one on in a different form. The blank
  // value added to the request below must come out empty as well.
  client.DefaultRequestHeaders().Add("X-Tavlin-User-Agent", "");
  HttpRequest request;
  request.method = "POST";
  request.url = raw.BaseUrl() + "/v1/track";
  request.headers.Add("X-Tavlin-Body-Is-Token", "true");
  request.headers.Add("X-Tavlin-Product", "  ");
  request.content = JsonContent("{\"token\":\"t\"}");
  EXPECT_EQ(client.Send(request).status_code, 200);

  const auto requests = raw.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "POST /v1/track HTTP/1.1");
  // Comparing the whole list checks the order and also catches additions, such as the Accept
  // header that libcurl sends by default. The default headers come before the request's own, and
  // the content headers come last; {"token":"t"} is 13 bytes long.
  EXPECT_EQ(testing::RawHttpServer::HeaderLines(requests[0]),
            (std::vector<std::string>{"Host: 127.0.0.1:" + std::to_string(raw.port()),
                                      "Authorization: pk_test_123",
                                      "X-Tavlin-Companion-App-Version: 1.0.18",
                                      "X-Tavlin-User-Agent:",
                                      "X-Tavlin-Body-Is-Token: true",
                                      "X-Tavlin-Product:",
                                      "Content-Type: application/json; charset=utf-8",
                                      "Content-Length: 13"}));
  EXPECT_EQ(requests[0].substr(requests[0].find("\r\n\r\n") + 4), "{\"token\":\"t\"}");
}

TEST_F(HttpClientTest, ALargeBodyGoesWholeWithoutAskingToContinue) {
  server->server().Post("/v1/logs", [](const httplib::Request&, httplib::Response&) {});
  HttpRequest request;
  request.method = "POST";
  request.url = server->BaseUrl() + "/v1/logs";
  // Beyond the size from which libcurl would ask for 100-continue on its own.
  request.content = JsonContent("{\"pad\":\"" + std::string(1024 * 1024 + 1024, 'x') + "\"}");
  // The longer time-out leaves room for a body of over a mebibyte to pass through TLS.
  EXPECT_EQ(NewClient(30s).Send(request).status_code, 200);
  const auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Expect"), std::nullopt);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both bodies, each over a mebibyte,
  // on failure.
  EXPECT_TRUE(requests[0].body == request.content->bytes) << "the body arrived changed";
}

TEST_F(HttpClientTest, ReadsTheAnswerWhateverItsStatus) {
  server->server().Get("/v1/config", [](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    res.set_header("X-Answer", "yes");
    res.set_content("caf\xE9", "text/plain; charset=iso-8859-1");
  });
  const HttpResponse response = NewClient().Send(Get(server->BaseUrl() + "/v1/config?installId=x"));
  EXPECT_EQ(response.status_code, 503);
  EXPECT_EQ(response.Header("x-answer"), "yes");
  // The body keeps the bytes as they arrived, with E9 for the accented letter; ReadAsString
  // applies the charset of the Content-Type and gives C3 A9. A 503 is returned as an ordinary
  // response and does not throw.
  EXPECT_EQ(response.body, "caf\xE9");
  EXPECT_EQ(response.ReadAsString(), "caf\xC3\xA9");
  EXPECT_EQ(server->Requests().at(0).target, "/v1/config?installId=x");
}

TEST_F(HttpClientTest, CookiesAreKeptPerClient) {
  server->server().Get("/set", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "session=abc; Path=/");
  });
  server->server().Get("/check", [](const httplib::Request&, httplib::Response&) {});

  HttpClient client = NewClient();
  client.Send(Get(server->BaseUrl() + "/set"));
  client.Send(Get(server->BaseUrl() + "/check"));
  // The third request comes from a new client, which must not see the cookie that the first one
  // stored.
  NewClient().Send(Get(server->BaseUrl() + "/check"));

  const auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].Header("Cookie"), "session=abc");
  EXPECT_EQ(requests[2].Header("Cookie"), std::nullopt);
}

TEST_F(HttpClientTest, APostRedirectedBy302BecomesAGetWithoutContentOrAuthorization) {
  server->server().Post("/start", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/next", 302);
  });
  server->server().Get("/next", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("arrived", "text/plain");
  });
  HttpClient client = NewClient();
  client.DefaultRequestHeaders().Add("Authorization", "pk_test_123");
  HttpRequest request;
  request.method = "POST";
  request.url = server->BaseUrl() + "/start";
  request.content = JsonContent("{}");
  const HttpResponse response = client.Send(request);

  EXPECT_EQ(response.status_code, 200);
  EXPECT_EQ(response.ReadAsString(), "arrived");
  const auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("Authorization"), "pk_test_123");
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].body, "");
  // The credential is dropped although the redirect stays on the same server, so a target that
  // needs it would not receive it.
  EXPECT_EQ(requests[1].Header("Authorization"), std::nullopt);
}

TEST_F(HttpClientTest, A307KeepsTheMethodAndTheContent) {
  server->server().Post("/start", [](const httplib::Request&, httplib::Response& res) {
    // Unlike 302, a 307 requires the same method and content again, so the body has to remain
    // available for a second sending.
    res.set_redirect("/next", 307);
  });
  server->server().Post("/next", [](const httplib::Request&, httplib::Response&) {});
  HttpRequest request;
  request.method = "POST";
  request.url = server->BaseUrl() + "/start";
  request.content = JsonContent("{\"a\":1}");
  EXPECT_EQ(NewClient().Send(request).status_code, 200);
  const auto requests = server->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].body, "{\"a\":1}");
}

TEST_F(HttpClientTest, AfterFiftyRedirectsInARowTheLastRedirectIsTheAnswer) {
  // Each hop redirects to the next number, so the chain never ends by itself and only the client's
  // limit stops it.
  server->server().Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect("/hop/" + std::to_string(std::stoi(req.matches[1]) + 1), 302);
  });
  // Fifty-one requests and their handshakes take a while under Wine.
  const HttpResponse response = NewClient(30s).Send(Get(server->BaseUrl() + "/hop/0"));
  EXPECT_EQ(response.status_code, 302);
  // The first request asks for /hop/0 and the fifty followed redirects lead to /hop/50, which
  // makes 51 requests. The answer of /hop/50 points to /hop/51, and that redirect is handed to the
  // caller.
  EXPECT_EQ(response.Header("Location"), "/hop/51");
  EXPECT_EQ(server->Requests().size(), 51u);
}

TEST_F(HttpClientTest, ARedirectFromHttpsToHttpIsNotFollowed) {
  auto plain = TestHttpServer::StartPlain();
  plain->server().Get("/x", [](const httplib::Request&, httplib::Response&) {});
  // The handler borrows the local plain server, which is destroyed before the fixture's server, so
  // it may run only during the Send below.
  server->server().Get("/down", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(plain->BaseUrl() + "/x", 302);
  });
  const HttpResponse response = NewClient().Send(Get(server->BaseUrl() + "/down"));
  EXPECT_EQ(response.status_code, 302);
  EXPECT_TRUE(plain->Requests().empty());
}

TEST_F(HttpClientTest, AServerThatAcceptsAndStaysSilentTimesOut) {
  testing::SilentListener silent;
  HttpClient client = NewClient(300ms);
  try {
    client.Send(Get("https://127.0.0.1:" + std::to_string(silent.port()) + "/v1/config"));
    FAIL() << "no time-out";
  } catch (const HttpTimeoutError& e) {
    EXPECT_EQ(e.timeout(), 300ms);
    // The message gives the time-out in seconds, so 300 ms reads as 0.3.
    EXPECT_STREQ(e.what(), "The request was canceled because the time-out of 0.3 seconds elapsed.");
  }
}

TEST_F(HttpClientTest, TheTimeOutCoversReadingTheAnswer) {
  auto gate = std::make_shared<Gate>();
  server->server().Get("/slow", [gate](const httplib::Request&, httplib::Response& res) {
    gate->Wait();
    res.set_content("late", "text/plain");
  });
  // Here the server completes the handshake and takes the request, so the time-out has to cover
  // the wait for the response and not just the connecting.
  EXPECT_THROW(NewClient(300ms).Send(Get(server->BaseUrl() + "/slow")), HttpTimeoutError);
  // Without this the handler would sit in Wait for up to ten seconds after the client has given
  // up.
  gate->Open();
}

TEST_F(HttpClientTest, SendAsyncRunsOnThePoolAndOutlivesTheClient) {
  server->server().Get("/v1/config", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  async::Task<HttpResponse> pending;
  {
    HttpClient client = NewClient();
    // The client is destroyed at the end of this block, possibly while the request is still
    // running. The task must therefore keep alive whatever it needs and not refer back to the
    // client.
    pending = client.SendAsync(Get(server->BaseUrl() + "/v1/config"));
  }
  EXPECT_EQ(pending.Get().ReadAsString(), "{}");
}

TEST_F(HttpClientTest, ARefusedConnectionIsAConnectionError) {
  int port;
  {
    auto gone = TestHttpServer::StartPlain();
    port = gone->port();
  }
  try {
    NewClient().Send(Get("https://127.0.0.1:" + std::to_string(port) + "/"));
    FAIL() << "connected";
  } catch (const HttpRequestError& e) {
    EXPECT_EQ(e.kind(), HttpRequestErrorKind::ConnectionError) << e.what();
  }
}

TEST_F(HttpClientTest, AServerOfAnUntrustedRootIsASecureConnectionError) {
  // A second chain has a root of its own, while the fixture trusts only the root of its own chain.
  const auto stranger = testing::MakeTestChain();
  auto untrusted = TestHttpServer::StartTls(stranger);
  try {
    NewClient().Send(Get(untrusted->BaseUrl() + "/"));
    FAIL() << "accepted";
  } catch (const HttpRequestError& e) {
    EXPECT_EQ(e.kind(), HttpRequestErrorKind::SecureConnectionError) << e.what();
  }
  // The failure comes during the handshake, so no request, and none of its headers, reaches the
  // server.
  EXPECT_TRUE(untrusted->Requests().empty());
}

TEST_F(HttpClientTest, ATextThatIsNotAnAbsoluteUrlIsAnArgumentError) {
  // A path without scheme and host is reported as a caller's mistake, with a different type from
  // the network failures.
  EXPECT_THROW(NewClient().Send(Get("/v1/config")), InvalidArgumentError);
}

TEST_F(HttpClientTest, AnInstallIdThatIsNotAGuidGoesOntoTheRequestLineEscaped) {
  // The configuration URL carries the stored install id as it is; a space,
  // a control character and non-ASCII are escaped as the request goes out.
  testing::RawHttpServer raw;
  // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
  // the 1 included. In the request line the control character becomes %01, and the plain 1 after
  // it gives %011.
  const std::string install_id = "my install \xC3\xA9\x01" "1";
  EXPECT_EQ(NewClient().Send(Get(raw.BaseUrl() + "/v1/config?installId=" + install_id)).status_code, 200);

  const auto requests = raw.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")),
            "GET /v1/config?installId=my%20install%20%C3%A9%011 HTTP/1.1");
}

// --- The proxy ----------------------------------------------------------------

class HttpClientProxyTest : public HttpClientTest {
 protected:
  // The pre-routing handler sees each request before routes are looked up, so a CONNECT is caught
  // without a route; returning Handled sends the 403 as it stands. The handler runs on the
  // server's side while the test reads the list, hence the mutex.
  HttpClientProxyTest() : proxy(TestHttpServer::StartPlain()) {
    // A proxy that refuses every tunnel, after noting what it was asked.
    proxy->server().set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        asked_.push_back(req.method + " " + req.target);
      }
      res.status = 403;
      return httplib::Server::HandlerResponse::Handled;
    });
    server->server().Get("/v1/config", [](const httplib::Request&, httplib::Response&) {});
  }

  // Returns a copy made under the lock, so the caller can examine it while the proxy goes on
  // serving.
  std::vector<std::string> Asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

  std::string ProxyAddress() const { return "127.0.0.1:" + std::to_string(proxy->port()); }

  std::unique_ptr<TestHttpServer> proxy;

 private:
  std::mutex mutex_;
  std::vector<std::string> asked_;
};

TEST_F(HttpClientProxyTest, TheProxyOfTheEnvironmentRuleCarriesTheRequest) {
  environment.Set("HTTPS_PROXY", ProxyAddress());
  try {
    NewClient().Send(Get(server->BaseUrl() + "/v1/config"));
    FAIL() << "the proxy's refusal was not seen";
  } catch (const HttpRequestError& e) {
    EXPECT_EQ(e.kind(), HttpRequestErrorKind::ProxyTunnelError) << e.what();
  }
  // The proxy is given only the host and port, not the path, because the request itself would
  // travel inside the tunnel.
  EXPECT_EQ(Asked(), std::vector<std::string>{"CONNECT 127.0.0.1:" + std::to_string(server->port())});
  // A refused tunnel must not lead to a second, direct attempt at the server.
  EXPECT_TRUE(server->Requests().empty());
}

TEST_F(HttpClientProxyTest, AHostOnTheBypassListGoesDirectly) {
  environment.Set("HTTPS_PROXY", ProxyAddress());
  environment.Set("NO_PROXY", "127.0.0.1");
  EXPECT_EQ(NewClient().Send(Get(server->BaseUrl() + "/v1/config")).status_code, 200);
  // The 200 alone shows that the server was reached; the empty list shows that the proxy was not
  // tried first.
  EXPECT_TRUE(Asked().empty());
}

TEST_F(HttpClientProxyTest, TheSystemSettingsCarryTheRequestWhenNoVariableIsSet) {
  system_proxy.SetConfig({false, std::nullopt, ProxyAddress(), std::nullopt});
  EXPECT_THROW(NewClient().Send(Get(server->BaseUrl() + "/v1/config")), HttpRequestError);
  // The exception above could have other causes, so this confirms that the request did go to the
  // proxy.
  EXPECT_EQ(Asked().size(), 1u);
}

TEST_F(HttpClientProxyTest, LibcurlsOwnReadingOfTheEnvironmentPlaysNoPart) {
  // The platform's environment (the fake) names no proxy; the process's does.
  const std::string proxy_url = "http://" + ProxyAddress();
  // libcurl reads these variables from the process by itself unless it is told otherwise. If it
  // did so here, the proxy would refuse the tunnel and Send would throw instead of returning 200.
  ScopedProcessVariable lower("https_proxy", proxy_url.c_str());
  ScopedProcessVariable upper("HTTPS_PROXY", proxy_url.c_str());
  ScopedProcessVariable all("ALL_PROXY", proxy_url.c_str());
  EXPECT_EQ(NewClient().Send(Get(server->BaseUrl() + "/v1/config")).status_code, 200);
  EXPECT_TRUE(Asked().empty());
}

}  // namespace
}  // namespace tavlin::net
