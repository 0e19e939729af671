/*
 * Tests public key pinning at three levels: the hash of a certificate's key, the pin rule called
 * directly, and whole HTTPS requests to a local TLS server. A connected test trusts the root of a
 * fresh chain, replaces the pins through a scoped guard, serves a chain and sends through a pinned
 * client. The outcome is read from the response or exception, from the requests the server
 * recorded and from the shared log buffer. A failed pin check leaves a log entry while a refusal
 * by the standard validation leaves none, so the buffer tells the two apart. Pins have to be in
 * place before the request that should meet them.
 */
#include "sdk/net/ssl_pinning.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include "base/errors.h"
#include "sdk/logging/logging.h"
#include "sdk/net/http_client.h"
#include "sdk/net/http_errors.h"
#include "support/sdk_test.h"
#include "support/test_http_server.h"
#include "support/test_pki.h"

namespace tavlin {
namespace {

using namespace std::chrono_literals;
using testing::TestChain;
using testing::TestHttpServer;

// A P-256 certificate and the SHA-256 of its DER SubjectPublicKeyInfo, as
// `openssl x509 -pubkey -noout | openssl pkey -pubin -outform der | sha256sum` gives it.
constexpr const char* kVectorPem = R"(-----BEGIN CERTIFICATE-----
MIIBgzCCASmgAwIBAgIUVrGTGkPzG087SJAXo4M5THu7YcQwCgYIKoZIzj0EAwIw
FjEUMBIGA1UEAwwLc3BraSB2ZWN0b3IwIBcNMjYxMjIxMTkxNDE0WhgPMjEyNjEx
MjcxOTE0MTRaMBYxFDASBgNVBAMMC3Nwa2kgdmVjdG9yMFkwEwYHKoZIzj0CAQYI
KoZIzj0DAQcDQgAEOjjPyGdUOaQVVM3bY6Wp3CsB6nKtLjWGrRYX6C3obGb1OoL7
T+kQHiUmtLARA4GS7n0HuqmETv6/1SW5kUHNP6NTMFEwHQYDVR0OBBYEFFjsLhu3
qRZO4TBESAEvD/B6X/LvMB8GA1UdIwQYMBaAFFjsLhu3qRZO4TBESAEvD/B6X/Lv
MA8GA1UdEwEB/wQFMAMBAf8wCgYIKoZIzj0EAwIDSAAwRQIhAIWq+1ZVdkw/nJS3
/uNuuQPokemCtLoZ8tBSuBI+pWN0AiBetcPemvbY1XmNTEJJhUT+TFfo1NrR4ro2
7jbVVPFwfg==
-----END CERTIFICATE-----
)";
// Lower-case hex, compared as exact text: 64 digits for the 32 bytes of a SHA-256.
constexpr const char* kVectorHash = "5e9fc3166cf70e98cd0a0929ce8d599d3125a98b7af64b8485d56f3fd4a0963a";

// The length -1 makes OpenSSL measure the text up to its terminating null, so `pem` must be
// null-terminated. The BIO reads that memory in place and can be freed here, because the parsed
// certificate keeps nothing of it. Text that doesn't parse gives a null pointer, which the caller
// has to test for.
testing::X509Ptr ReadPem(const char* pem) {
  BIO* bio = BIO_new_mem_buf(pem, -1);
  testing::X509Ptr certificate(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return certificate;
}

// Filters by the exact message, so other entries don't disturb a count of pin failures. Tests that
// expect no entry at all look at the whole buffer instead. Changing the message text in the SDK
// breaks the counts here.
std::vector<LogEntry> PinFailures() {
  std::vector<LogEntry> found;
  for (const auto& e : Logging::BufferForTesting()) {
    if (e.Message == "SSL pin validation failed") found.push_back(e);
  }
  return found;
}

// The expected value comes from the openssl tool, so hashing the wrong bytes, such as the whole
// certificate or the bare key without its algorithm header, is caught here.
TEST(ComputeSpkiHash, IsTheSha256OfTheDerSubjectPublicKeyInfoInLowerCaseHex) {
  const auto certificate = ReadPem(kVectorPem);
  ASSERT_NE(certificate, nullptr);
  EXPECT_EQ(SslPinning::ComputeSpkiHash(certificate.get()), kVectorHash);
}

TEST(ComputeSpkiHash, DiffersPerKeyAndNotPerCertificate) {
  const TestChain chain = testing::MakeTestChain();
  // WithLeafFor issues a leaf with a new key but keeps the intermediate's key. Both halves of this
  // test rest on that: the leaf hashes have to differ and the intermediate hashes have to agree.
  const TestChain other_leaf = chain.WithLeafFor("DNS:other.example");
  const std::string leaf = SslPinning::ComputeSpkiHash(chain.leaf.get());
  EXPECT_EQ(leaf.size(), 64u);
  EXPECT_EQ(leaf.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(leaf, SslPinning::ComputeSpkiHash(chain.intermediate.get()));
  EXPECT_NE(leaf, SslPinning::ComputeSpkiHash(other_leaf.leaf.get()));
  // Same key, another certificate: the same pin.
  EXPECT_EQ(SslPinning::ComputeSpkiHash(other_leaf.intermediate.get()),
            SslPinning::ComputeSpkiHash(chain.intermediate.get()));
}

// Compares the whole set, so an extra pin fails the test just as a missing one does. No guard
// replaces the pins here, which leaves the built-in value in force.
TEST(PinnedSpkiHashes, HoldsTheOneHashThatTheBuildWasConfiguredWith) {
  // The value comes to this test from CMake's cache directly, not through
  // the SDK's generated settings.
  EXPECT_EQ(SslPinning::pinnedSpkiHashes(), std::set<std::string>{TAVLIN_TEST_CONFIGURED_PIN});
}

TEST(ComputeSpkiHash, AKeyThatCannotBeEncodedIsAnErrorAndWritesNoEntry) {
  // This is a plain TEST without the SDK fixture, so it clears entries left by earlier tests
  // itself.
  Logging::ResetForTesting();
  // X509_new gives a certificate whose public key was never set, so there is no key to encode.
  const testing::X509Ptr keyless(X509_new());
  EXPECT_THROW(SslPinning::ComputeSpkiHash(keyless.get()), InvalidOperationError);
  // With no finding from the standard validation the call gets as far as the hash. The error then
  // comes out as an exception, not as a false result or a pin failure entry.
  EXPECT_THROW(SslPinning::ValidateServerCertificate(keyless.get(), nullptr, net::SslPolicyErrors::None),
               InvalidOperationError);
  EXPECT_TRUE(Logging::BufferForTesting().empty());
}

// Trusts the root of a fresh chain for the life of each test, so that a server holding `chain`
// passes the standard validation and the pins alone decide. Tests that want another refusal serve
// a chain that breaks one of the other conditions.
class SslPinningTest : public testing::SdkTest {
 protected:
  SslPinningTest() : chain(testing::MakeTestChain()), trust_(chain.root.get()) {}

  // Sends one request through a new pinned client.
  static net::HttpResponse SendPinned(const TestHttpServer& to) {
    // A client of its own for each call means a handshake of its own, so the server's certificate
    // is judged anew under the pins in force at that moment.
    net::HttpClient client(SslPinning::CreatePinnedHandler());
    client.SetTimeout(5s);
    net::HttpRequest request;
    request.url = to.BaseUrl() + "/v1/config";
    return client.Send(request);
  }

  // Expects the handshake to fail before any HTTP request goes out. The request check covers the
  // server's whole life, so this works only on a server that has answered nothing yet; calling it
  // twice in a row is fine, since a refusal records no request.
  static void ExpectRefused(const TestHttpServer& to) {
    try {
      SendPinned(to);
      // FAIL returns from the function, which is why ExpectRefused has to return void. The request
      // check below is skipped in that case.
      FAIL() << "the server was accepted";
    } catch (const net::HttpRequestError& e) {
      EXPECT_EQ(e.kind(), net::HttpRequestErrorKind::SecureConnectionError) << e.what();
    }
    EXPECT_TRUE(to.Requests().empty()) << "something was sent over the refused connection";
  }

  // The route is added after the server has started, so a caller must not send anything before
  // Serve returns. The caller owns the server and keeps it alive for as long as it sends requests
  // or reads its records.
  std::unique_ptr<TestHttpServer> Serve(const TestChain& served) {
    auto started = TestHttpServer::StartTls(served);
    started->server().Get("/v1/config", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{}", "application/json");
    });
    return started;
  }

  // Must stay declared before `trust_`, which is built from the chain's root. Members are
  // destroyed in reverse order, so the guard also ends while the root still exists.
  TestChain chain;

 private:
  net::ScopedTrustedRootForTesting trust_;
};

enum class Pinned { Leaf, Intermediate, Root };

// Runs the acceptance test once for each position in the chain where the pinned key can stand.
class SslPinningAcceptsTest : public SslPinningTest, public ::testing::WithParamInterface<Pinned> {};

TEST_P(SslPinningAcceptsTest, AServerWhoseChainCarriesThePinnedKeyIsAccepted) {
  // Exactly one key of the chain is pinned, so acceptance can come from that position alone. For
  // Intermediate and Root the leaf's own hash doesn't match, and the check has to go on into the
  // built chain.
  const testing::TestCertificate& pinned = GetParam() == Pinned::Leaf           ? chain.leaf
                                           : GetParam() == Pinned::Intermediate ? chain.intermediate
                                                                                : chain.root;
  SslPinning::ScopedPinsForTesting pins({SslPinning::ComputeSpkiHash(pinned.get())});
  auto served = Serve(chain);
  EXPECT_EQ(SendPinned(*served).status_code, 200);
  EXPECT_TRUE(Logging::BufferForTesting().empty());
}

// The last argument names the cases Leaf, Intermediate and Root; without it gtest would number
// them 0 to 2.
INSTANTIATE_TEST_SUITE_P(Keys, SslPinningAcceptsTest,
                         ::testing::Values(Pinned::Leaf, Pinned::Intermediate, Pinned::Root),
                         [](const ::testing::TestParamInfo<Pinned>& param) {
                           return param.param == Pinned::Leaf           ? "Leaf"
                                  : param.param == Pinned::Intermediate ? "Intermediate"
                                                                       : "Root";
                         });

TEST_F(SslPinningTest, AValidServerHoldingNoPinnedKeyIsRefusedWithOneWarnEntry) {
  // An unrelated chain supplies the pin. The served chain is trusted and names the right host, so
  // the pin check is the one thing left that can refuse it.
  const TestChain other = testing::MakeTestChain();
  SslPinning::ScopedPinsForTesting pins({SslPinning::ComputeSpkiHash(other.leaf.get())});
  auto served = Serve(chain);
  ExpectRefused(*served);
  const auto entries = Logging::BufferForTesting();
  // Counts the whole buffer and not just pin failures: the refused handshake must not add a second
  // entry of its own. ASSERT stops the test before entries[0] is read from an empty list.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Message, "SSL pin validation failed");
  EXPECT_EQ(entries[0].Level, "warn");
}

TEST_F(SslPinningTest, ANameMismatchIsRefusedWithoutAnEntryEvenWithThePinnedKey) {
  // The new leaf hangs under the same trusted root and its key is pinned, which leaves the host
  // name as the sole reason to refuse. The empty buffer shows that the refusal wasn't put down to
  // the pins.
  const TestChain misnamed = chain.WithLeafFor("DNS:other.example");
  SslPinning::ScopedPinsForTesting pins({SslPinning::ComputeSpkiHash(misnamed.leaf.get())});
  auto served = Serve(misnamed);
  ExpectRefused(*served);
  EXPECT_TRUE(Logging::BufferForTesting().empty());
}

TEST_F(SslPinningTest, AnUntrustedChainIsRefusedWithoutAnEntryEvenWithThePinnedKey) {
  // A second chain with a root of its own, which nothing trusts. Pinning both its leaf and its
  // root shows that a pin adds a condition to the standard validation and can't stand in for a
  // trusted root.
  const TestChain untrusted = testing::MakeTestChain();
  SslPinning::ScopedPinsForTesting pins({SslPinning::ComputeSpkiHash(untrusted.leaf.get()),
                                        SslPinning::ComputeSpkiHash(untrusted.root.get())});
  auto served = Serve(untrusted);
  ExpectRefused(*served);
  EXPECT_TRUE(Logging::BufferForTesting().empty());
}

// Pins are compared as exact text with the lower-case hash, so a digit pair "ab" in the hash
// doesn't match "AB" in a pin. A pin configured in upper case therefore refuses the server that
// holds its key.
TEST_F(SslPinningTest, AnUpperCasePinNeverMatches) {
  std::string upper = SslPinning::ComputeSpkiHash(chain.leaf.get());
  // The cast to unsigned char keeps the argument in the range toupper accepts; a negative char
  // would be undefined behaviour.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  SslPinning::ScopedPinsForTesting pins({upper});
  auto served = Serve(chain);
  ExpectRefused(*served);
  EXPECT_EQ(PinFailures().size(), 1u);
}

TEST_F(SslPinningTest, TwoRequestsOfOneClientShareOneHandshakeAndANewClientMakesItsOwn) {
  SslPinning::ScopedPinsForTesting pins({SslPinning::ComputeSpkiHash(chain.leaf.get())});
  auto served = Serve(chain);
  // Added before the first request, because the second request of the shared client posts to this
  // route.
  served->server().Post("/v1/track", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });

  net::HttpClient client(SslPinning::CreatePinnedHandler());
  client.SetTimeout(5s);
  net::HttpRequest config;
  config.url = served->BaseUrl() + "/v1/config";
  net::HttpRequest track;
  track.method = "POST";
  track.url = served->BaseUrl() + "/v1/track";
  track.content = net::JsonContent("{\"token\":\"t\"}");
  EXPECT_EQ(client.Send(config).status_code, 200);
  EXPECT_EQ(client.Send(track).status_code, 200);
  // Two requests and still one handshake: the connection was kept open, and the pin check made
  // when it was opened covers both.
  EXPECT_EQ(served->Handshakes(), 1);

  // The first client is still alive with its connection here, and the new client doesn't borrow
  // it. That makes three requests over two handshakes.
  EXPECT_EQ(SendPinned(*served).status_code, 200);
  EXPECT_EQ(served->Handshakes(), 2);
  EXPECT_EQ(served->Requests().size(), 3u);
}

// A refusal isn't remembered in place of a check. Two clients give two handshakes and two entries,
// where a cached verdict would leave one.
TEST_F(SslPinningTest, EveryNewClientChecksTheServerAgain) {
  const TestChain other = testing::MakeTestChain();
  SslPinning::ScopedPinsForTesting pins({SslPinning::ComputeSpkiHash(other.root.get())});
  auto served = Serve(chain);
  ExpectRefused(*served);
  ExpectRefused(*served);
  EXPECT_EQ(PinFailures().size(), 2u);
}

TEST_F(SslPinningTest, WithTheBuiltInPinATestServerIsRefusedAtThePinCheck) {
  // No guard is set, so the build's own pin applies. The test chain was generated just now and
  // can't hold that key, and the one entry shows that the standard validation had passed before
  // the pins refused.
  auto served = Serve(chain);
  ExpectRefused(*served);
  EXPECT_EQ(PinFailures().size(), 1u);
}

TEST_F(SslPinningTest, APinHookThatThrowsRefusesTheServerWithoutAnEntry) {
  // The served leaf is pinned, so a mismatch can't be the reason for the refusal below.
  SslPinning::ScopedPinsForTesting pins({SslPinning::ComputeSpkiHash(chain.leaf.get())});
  auto served = Serve(chain);
  // The hook meets a server key that cannot be encoded.
  const testing::X509Ptr keyless(X509_new());
  auto handler = SslPinning::CreatePinnedHandler();
  // Replaces the validator that CreatePinnedHandler installed. It drops the server's real
  // certificate and hands on the keyless one with the real chain and findings, so the hash throws
  // in the middle of the handshake. `keyless` is captured by reference and must outlive the
  // client, which its earlier declaration ensures.
  handler->SetServerCertificateValidator([&](X509*, STACK_OF(X509)* built, net::SslPolicyErrors found) {
    return SslPinning::ValidateServerCertificate(keyless.get(), built, found);
  });
  net::HttpClient client(std::move(handler));
  client.SetTimeout(5s);
  net::HttpRequest request;
  request.url = served->BaseUrl() + "/v1/config";
  try {
    client.Send(request);
    FAIL() << "the server was accepted";
  } catch (const net::HttpRequestError& e) {
    // The caller sees the ordinary connection error, not the InvalidOperationError that the hook
    // threw.
    EXPECT_EQ(e.kind(), net::HttpRequestErrorKind::SecureConnectionError) << e.what();
  }
  EXPECT_TRUE(served->Requests().empty());
  EXPECT_TRUE(Logging::BufferForTesting().empty());
}

// The refusal is a NotSupportedError and not a failed request. The plain server is really
// listening with a matching route, so a request that was sent after all would show up in its
// records.
TEST_F(SslPinningTest, ThePinnedHandlerSpeaksHttpsOnly) {
  auto plain = TestHttpServer::StartPlain();
  plain->server().Get("/v1/config", [](const httplib::Request&, httplib::Response&) {});
  net::HttpClient client(SslPinning::CreatePinnedHandler());
  net::HttpRequest request;
  request.url = plain->BaseUrl() + "/v1/config";
  EXPECT_THROW(client.Send(request), NotSupportedError);
  EXPECT_TRUE(plain->Requests().empty());
}

TEST_F(SslPinningTest, ThePinnedHandlerFollowsNoRedirectToPlainHttp) {
  SslPinning::ScopedPinsForTesting pins({SslPinning::ComputeSpkiHash(chain.leaf.get())});
  // Declared before `served`, whose /hop handler holds a reference to it, so it is destroyed after
  // that server.
  auto plain = TestHttpServer::StartPlain();
  plain->server().Get("/v1/config", [](const httplib::Request&, httplib::Response&) {});
  auto served = Serve(chain);
  served->server().Get("/hop", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(plain->BaseUrl() + "/v1/config", 302);
  });
  net::HttpClient client(SslPinning::CreatePinnedHandler());
  client.SetTimeout(5s);
  net::HttpRequest request;
  request.url = served->BaseUrl() + "/hop";
  // The 302 itself is the result: the redirect is neither followed nor turned into an error. An
  // empty record at the plain server confirms it.
  EXPECT_EQ(client.Send(request).status_code, 302);
  EXPECT_TRUE(plain->Requests().empty());
}

// A redirect to https://localhost:PORT, another host than 127.0.0.1.
class SslPinningRedirectTest : public SslPinningTest {
 protected:
  // Sends a request that `first` redirects to `second`; the answer's status.
  static int SendThroughRedirect(TestHttpServer& first, const TestHttpServer& second) {
    const std::string target = "https://localhost:" + std::to_string(second.port()) + "/v1/config";
    // `target` is copied into the handler, because the handler stays with the server after this
    // function has returned.
    first.server().Get("/hop", [target](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(target, 302);
    });
    net::HttpClient client(SslPinning::CreatePinnedHandler());
    client.SetTimeout(5s);
    net::HttpRequest request;
    request.url = first.BaseUrl() + "/hop";
    try {
      return client.Send(request).status_code;
    } catch (const net::HttpRequestError& e) {
      EXPECT_EQ(e.kind(), net::HttpRequestErrorKind::SecureConnectionError) << e.what();
      return 0;
    }
  }
};

TEST_F(SslPinningRedirectTest, TheSecondHostsKeyIsCheckedAgainstThePins) {
  // A new leaf key under the same trusted root, valid for localhost. The standard validation
  // accepts the second host, and its pin alone separates the two halves of the test.
  const TestChain second_chain = chain.WithLeafFor("DNS:localhost");
  {
    // Only the first server's leaf is pinned: the first hop passes and the second fails. Had the
    // pins been applied to the first host alone, the result would be 200.
    SslPinning::ScopedPinsForTesting pins({SslPinning::ComputeSpkiHash(chain.leaf.get())});
    auto first = Serve(chain);
    auto second = Serve(second_chain);
    EXPECT_EQ(SendThroughRedirect(*first, *second), 0);
    EXPECT_TRUE(second->Requests().empty());
    EXPECT_EQ(PinFailures().size(), 1u);
  }
  // The first half left a pin failure in the buffer, and the second half expects the whole buffer
  // to be empty.
  Logging::ResetForTesting();
  {
    SslPinning::ScopedPinsForTesting pins({SslPinning::ComputeSpkiHash(chain.leaf.get()),
                                          SslPinning::ComputeSpkiHash(second_chain.leaf.get())});
    auto first = Serve(chain);
    auto second = Serve(second_chain);
    EXPECT_EQ(SendThroughRedirect(*first, *second), 200);
    EXPECT_EQ(second->Handshakes(), 1);
    EXPECT_TRUE(Logging::BufferForTesting().empty());
  }
}

TEST_F(SslPinningRedirectTest, ASecondHostThatTheCertificateDoesNotNameIsRefusedWithoutAnEntry) {
  // Valid and pinned, but for 127.0.0.1 only.
  const TestChain second_chain = chain.WithLeafFor("IP:127.0.0.1");
  // Both leaf keys are pinned, so the first hop succeeds and the second can be refused only for
  // its host name. The check therefore has to use the redirect's host, localhost, and not that of
  // the first request.
  SslPinning::ScopedPinsForTesting pins({SslPinning::ComputeSpkiHash(chain.leaf.get()),
                                        SslPinning::ComputeSpkiHash(second_chain.leaf.get())});
  auto first = Serve(chain);
  auto second = Serve(second_chain);
  EXPECT_EQ(SendThroughRedirect(*first, *second), 0);
  EXPECT_TRUE(second->Requests().empty());
  EXPECT_TRUE(Logging::BufferForTesting().empty());
}

// --- The rule itself, without a connection -------------------------------------

TEST_F(SslPinningTest, CheckPinLooksAtTheCertificateThenTheChainInOrder) {
  SslPinning::ScopedPinsForTesting pins({SslPinning::ComputeSpkiHash(chain.root.get())});
  // The stack borrows its certificates: pushing takes no reference, and sk_X509_free releases the
  // stack alone. Freeing the elements too, as sk_X509_pop_free does, would destroy certificates
  // that `chain` still owns.
  STACK_OF(X509)* built = sk_X509_new_null();
  sk_X509_push(built, chain.leaf.get());
  sk_X509_push(built, chain.intermediate.get());
  // The pinned root isn't in the stack yet, so leaf and intermediate both miss. This is the first
  // of the two entries counted at the end.
  EXPECT_FALSE(SslPinning::CheckPin(chain.leaf.get(), built));
  sk_X509_push(built, chain.root.get());
  EXPECT_TRUE(SslPinning::CheckPin(chain.leaf.get(), built));
  // A null chain counts as an empty one: just the leaf is checked, it misses, and the second entry
  // is written. The successful check in between wrote none.
  EXPECT_FALSE(SslPinning::CheckPin(chain.leaf.get(), nullptr));
  sk_X509_free(built);
  EXPECT_EQ(PinFailures().size(), 2u);
}

// Calls the validator directly with each finding. The leaf is pinned and would match, so a false
// result shows that the finding is decided before the pins are looked at.
TEST_F(SslPinningTest, AnyFindingOfTheStandardValidationRefusesWithoutAnEntry) {
  SslPinning::ScopedPinsForTesting pins({SslPinning::ComputeSpkiHash(chain.leaf.get())});
  using net::SslPolicyErrors;
  for (SslPolicyErrors found :
       {SslPolicyErrors::RemoteCertificateNameMismatch, SslPolicyErrors::RemoteCertificateChainErrors,
        SslPolicyErrors::RemoteCertificateNotAvailable}) {
    EXPECT_FALSE(SslPinning::ValidateServerCertificate(chain.leaf.get(), nullptr, found));
  }
  // A missing certificate is refused quietly even when no finding was reported. The next line
  // shows that a null chain is no obstacle as long as the leaf itself holds a pinned key.
  EXPECT_FALSE(SslPinning::ValidateServerCertificate(nullptr, nullptr, SslPolicyErrors::None));
  EXPECT_TRUE(SslPinning::ValidateServerCertificate(chain.leaf.get(), nullptr, SslPolicyErrors::None));
  EXPECT_TRUE(Logging::BufferForTesting().empty());
}

}  // namespace
}  // namespace tavlin
