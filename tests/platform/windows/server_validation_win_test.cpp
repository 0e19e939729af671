// The standard validation of TLS servers on Windows, against the real
// CryptoAPI: the chain engine builds the chain, the SSL policy checks it for
// the host, and the hook (the pin rule among them) sees the server's
// certificate, the chain Windows built in chain order, and the flags. The
// test root is trusted only through a chain engine of the test's own, whose
// exclusive root store holds it.

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>

#include "sdk/logging/logging.h"
#include "sdk/net/http_client.h"
#include "sdk/net/http_errors.h"
#include "sdk/net/ssl_pinning.h"
#include "sdk/net/windows_chain_engine.h"
#include "support/sdk_test.h"
#include "support/test_http_server.h"
#include "support/test_pki.h"
#include "platform/windows/win32_api.h"

#include <wincrypt.h>

namespace tavlin {
namespace {

using namespace std::chrono_literals;
using net::SslPolicyErrors;
using testing::TestChain;
using testing::TestHttpServer;

// A chain engine whose one trusted root is `root`.
class ExclusiveRootEngine {
 public:
  // Puts `root` into a store in memory and makes that store the engine's exclusive root store. The
  // system's own stores are not changed.
  explicit ExclusiveRootEngine(X509* root) {
    roots_ = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
    // A null pointer makes i2d_X509 allocate the output, which must be released with OPENSSL_free.
    // That can happen right after the add, since the store keeps its own copy.
    unsigned char* der = nullptr;
    const int length = i2d_X509(root, &der);
    const BOOL added = CertAddEncodedCertificateToStore(roots_, X509_ASN_ENCODING, der, static_cast<DWORD>(length),
                                                        CERT_STORE_ADD_ALWAYS, nullptr);
    OPENSSL_free(der);
    CERT_CHAIN_ENGINE_CONFIG config{};
    // The size ends just before dwExclusiveFlags: it takes in hExclusiveRoot, set below, and
    // presents the structure in the form that lacks the later field.
    config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, dwExclusiveFlags);
    config.hExclusiveRoot = roots_;
    // A constructor cannot use the ASSERT macros, which return a value, so a failure is only
    // recorded. `engine_` then stays null and get() returns null.
    if (!added || !CertCreateCertificateChainEngine(&config, &engine_)) {
      ADD_FAILURE() << "no chain engine: " << GetLastError();
    }
  }
  ~ExclusiveRootEngine() {
    // The engine is released before the store it was configured with.
    if (engine_ != nullptr) CertFreeCertificateChainEngine(engine_);
    CertCloseStore(roots_, 0);
  }
  // A copy would release the same two handles a second time.
  ExclusiveRootEngine(const ExclusiveRootEngine&) = delete;
  ExclusiveRootEngine& operator=(const ExclusiveRootEngine&) = delete;

  void* get() const { return engine_; }

 private:
  HCERTSTORE roots_ = nullptr;
  HCERTCHAINENGINE engine_ = nullptr;
};

// What a hook was shown.
struct Shown {
  // Stays false when the hook did not run as well as when it got no certificate, so true proves
  // that validation reached the hook.
  bool certificate = false;
  std::vector<std::string> chain;  // subjects' common names, in order
  SslPolicyErrors errors = SslPolicyErrors::None;
};

// The buffer starts as zeros, so a subject without a common name gives an empty text. A name
// longer than 255 characters is cut.
std::string CommonName(X509* certificate) {
  char name[256] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, name, sizeof name);
  return name;
}

class WindowsServerValidationTest : public testing::SdkTest {
 protected:
  WindowsServerValidationTest() : chain(testing::MakeTestChain("DNS:localhost")), engine_(chain.root.get()) {}

  // The server lives as long as the returned pointer, so the caller must hold it until its
  // requests are done.
  std::unique_ptr<TestHttpServer> Serve(const TestChain& served) {
    auto started = TestHttpServer::StartTls(served);
    started->server().Get("/v1/config", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{}", "application/json");
    });
    return started;
  }

  static std::string Url(const TestHttpServer& server, const char* host = "localhost") {
    return std::string("https://") + host + ":" + std::to_string(server.port()) + "/v1/config";
  }

  // One request through `handler`; its status, or none when it failed as
  // a refused secure connection.
  static std::optional<int> Send(std::unique_ptr<net::HttpClientHandler> handler, const std::string& url) {
    net::HttpClient client(std::move(handler));
    client.SetTimeout(20s);
    net::HttpRequest request;
    request.url = url;
    // A request error of another kind also gives no status, but it fails the expectation first, so
    // a timeout or a refused port cannot pass for a rejected certificate. Other exceptions reach
    // the test.
    try {
      return client.Send(request).status_code;
    } catch (const net::HttpRequestError& e) {
      EXPECT_EQ(e.kind(), net::HttpRequestErrorKind::SecureConnectionError) << e.what();
      return std::nullopt;
    }
  }

  // What the standard validation shows a hook for one request to `url`.
  static Shown ShownFor(const std::string& url) {
    Shown shown;
    auto handler = std::make_unique<net::HttpClientHandler>();
    // The lambda writes into `shown` by reference. That holds because Send owns the handler and
    // destroys it before it returns.
    handler->SetServerCertificateValidator([&](X509* certificate, STACK_OF(X509)* built, SslPolicyErrors errors) {
      shown.certificate = certificate != nullptr;
      // The built chain may be null, in which case `chain` stays empty.
      for (int i = 0; built != nullptr && i < sk_X509_num(built); ++i) {
        shown.chain.push_back(CommonName(sk_X509_value(built, i)));
      }
      shown.errors = errors;
      // The hook accepts only a result without flags. A faulty server is therefore refused, and
      // the empty status that Send returns for it is ignored here.
      return errors == SslPolicyErrors::None;
    });
    Send(std::move(handler), url);
    return shown;
  }

  TestChain chain;

 private:
  // The order of the members matters: `chain` is built first and supplies the root, then the
  // engine, then the override that puts it to use. Destruction runs backwards, so the override
  // ends before the engine is freed.
  ExclusiveRootEngine engine_;
  net::ScopedChainEngineForTesting use_engine_{engine_.get()};
};

TEST_F(WindowsServerValidationTest, AValidServerShowsTheHookTheChainWindowsBuiltUpToTheRoot) {
  auto served = Serve(chain);  // sends its leaf and intermediate, not the root
  const Shown shown = ShownFor(Url(*served));
  EXPECT_TRUE(shown.certificate);
  // The server did not send the third certificate. It comes from the engine's root store, which
  // shows that this is the chain Windows built and not the list received.
  EXPECT_EQ(shown.chain,
            (std::vector<std::string>{"tavlin test server", "tavlin test intermediate", "tavlin test root"}));
  EXPECT_EQ(shown.errors, SslPolicyErrors::None);
  EXPECT_EQ(served->Requests().size(), 1u);
}

TEST_F(WindowsServerValidationTest, EachFaultIsTheFlagOfItsKind) {
  // Each case has a single fault. The first two chains keep the trusted root and differ in the
  // leaf's name or dates, while the third has the right name but a root that the engine does not
  // hold.
  const TestChain other_name = chain.WithLeafFor("DNS:other.example");
  const TestChain expired = chain.WithLeafFor("DNS:localhost", testing::Validity::Expired);
  const TestChain stranger = testing::MakeTestChain("DNS:localhost");
  struct Case {
    const char* name;
    const TestChain* served;
    const char* host;
    SslPolicyErrors expected;
  } cases[] = {
      {"a name the certificate does not hold", &other_name, "localhost",
       SslPolicyErrors::RemoteCertificateNameMismatch},
      {"an IP address the certificate does not hold", &chain, "127.0.0.1",
       SslPolicyErrors::RemoteCertificateNameMismatch},
      {"an expired server certificate", &expired, "localhost", SslPolicyErrors::RemoteCertificateChainErrors},
      {"a root that is not trusted", &stranger, "localhost", SslPolicyErrors::RemoteCertificateChainErrors},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto served = Serve(*c.served);
    const Shown shown = ShownFor(Url(*served, c.host));
    EXPECT_TRUE(shown.certificate);
    // The whole value is compared, so an additional flag fails the case as well. As numbers, the
    // flags are readable in the failure message.
    EXPECT_EQ(static_cast<unsigned>(shown.errors), static_cast<unsigned>(c.expected));
    EXPECT_FALSE(shown.chain.empty());
    // The refusal falls within the handshake, before the client has sent its request.
    EXPECT_TRUE(served->Requests().empty());
  }
}

// The counterpart of the IP address case above: the address passes when the certificate holds it
// as an IP entry, and a DNS entry for localhost does not stand in for it.
TEST_F(WindowsServerValidationTest, AnIpAddressTheCertificateHoldsPasses) {
  const TestChain by_address = chain.WithLeafFor("IP:127.0.0.1");
  auto served = Serve(by_address);
  EXPECT_EQ(ShownFor(Url(*served, "127.0.0.1")).errors, SslPolicyErrors::None);
}

TEST_F(WindowsServerValidationTest, WithoutTheTestsEngineTheTestRootIsNotTrusted) {
  // Replaces the fixture's engine until the end of the test. The server is the one that passes
  // with that engine, so the success of the other tests rests on the engine and not on a root
  // installed on the machine.
  net::ScopedChainEngineForTesting current_user(nullptr);
  auto served = Serve(chain);
  EXPECT_EQ(ShownFor(Url(*served)).errors, SslPolicyErrors::RemoteCertificateChainErrors);
}

// The parameter names a place in the chain and not a certificate, because the chain exists only
// once the fixture has been built.
enum class Pinned { Leaf, Intermediate, Root };

class WindowsPinnedConnectionTest : public WindowsServerValidationTest,
                                    public ::testing::WithParamInterface<Pinned> {};

TEST_P(WindowsPinnedConnectionTest, APinOnAnyCertificateOfTheBuiltChainIsAccepted) {
  const testing::TestCertificate& pinned = GetParam() == Pinned::Leaf           ? chain.leaf
                                           : GetParam() == Pinned::Intermediate ? chain.intermediate
                                                                                : chain.root;
  // Just one key is pinned in each run. The root case is the telling one: the server never sends
  // its root, so the pin can match only in the chain that Windows built.
  SslPinning::ScopedPinsForTesting pins({SslPinning::ComputeSpkiHash(pinned.get())});
  auto served = Serve(chain);
  EXPECT_EQ(Send(SslPinning::CreatePinnedHandler(), Url(*served)), 200);
  EXPECT_TRUE(Logging::BufferForTesting().empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, WindowsPinnedConnectionTest,
                         ::testing::Values(Pinned::Leaf, Pinned::Intermediate, Pinned::Root),
                         [](const ::testing::TestParamInfo<Pinned>& param) {
                           // googletest appends these names to the test's name, so they must be
                           // unique and consist of letters, digits or underscores.
                           return param.param == Pinned::Leaf           ? "Leaf"
                                  : param.param == Pinned::Intermediate ? "Intermediate"
                                                                       : "Root";
                         });

TEST_F(WindowsServerValidationTest, APinnedServerWithAFaultIsRefusedWithoutAnEntry) {
  const TestChain other_name = chain.WithLeafFor("DNS:other.example");
  const TestChain expired = chain.WithLeafFor("DNS:localhost", testing::Validity::Expired);
  const TestChain stranger = testing::MakeTestChain("DNS:localhost");
  for (const TestChain* served_chain : {&other_name, &expired, &stranger}) {
    // The keys of the served leaf and root are themselves pinned, so the pin rule has nothing to
    // object to. The refusal must come from the standard validation, and a matching pin does not
    // outweigh its flags.
    SslPinning::ScopedPinsForTesting pins({SslPinning::ComputeSpkiHash(served_chain->leaf.get()),
                                          SslPinning::ComputeSpkiHash(served_chain->root.get())});
    auto served = Serve(*served_chain);
    EXPECT_EQ(Send(SslPinning::CreatePinnedHandler(), Url(*served)), std::nullopt);
    EXPECT_TRUE(served->Requests().empty());
  }
  // The log entry belongs to pin failures alone, as the next test shows; faults of the certificate
  // leave none.
  EXPECT_TRUE(Logging::BufferForTesting().empty());
}

TEST_F(WindowsServerValidationTest, AValidServerWithoutAPinnedKeyIsRefusedWithOneEntry) {
  // A second chain supplies a key that the served chain does not hold. Its names do not matter, as
  // it is never served.
  const TestChain other = testing::MakeTestChain();
  SslPinning::ScopedPinsForTesting pins({SslPinning::ComputeSpkiHash(other.leaf.get())});
  auto served = Serve(chain);
  EXPECT_EQ(Send(SslPinning::CreatePinnedHandler(), Url(*served)), std::nullopt);
  const auto entries = Logging::BufferForTesting();
  // An ASSERT, because the next line reads the first entry and may not run on an empty log.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Message, "SSL pin validation failed");
}

}  // namespace
}  // namespace tavlin
