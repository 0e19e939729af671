#include "TavlinVerify.App/certificate/ssl_certificate.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <condition_variable>
#include <mutex>
#include <sstream>

#include "sdk/maker_settings.h"
#include "sdk/net/http_client_handler.h"
#include "sdk/net/http_errors.h"
#include "support/sdk_test.h"
#include "support/silent_listener.h"
#include "support/test_http_server.h"
#include "support/test_pki.h"

namespace tavlin::app {
namespace {

using namespace std::chrono_literals;
using testing::TestHttpServer;

// What the application host serves under the two paths.
struct HostContent {
  std::mutex mutex;
  std::string certificate;
  std::string key;
  int certificate_status = 200;
  int key_status = 200;
  // The certificate's answer waits (up to ten seconds) until the key's request has arrived.
  bool certificate_waits_for_key = false;
  bool key_requested = false;
  std::condition_variable key_arrived;
};

// The text of what the call fails with, checked to be of type E.
template <class E>
std::string FailureOf(const async::Task<void>& download) {
  try {
    download.Get();
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "another error: " << e.what();
    return e.what();
  }
  ADD_FAILURE() << "no error";
  return {};
}

class SslCertificateTest : public testing::SdkTest {
 protected:
  SslCertificateTest()
      : host_chain_(testing::MakeTestChain()),
        published_(testing::MakeServerCertificate("DNS:localhost,IP:127.0.0.1", host_chain_.intermediate)),
        other_pair_(testing::MakeServerCertificate("DNS:localhost", host_chain_.intermediate)),
        server_(TestHttpServer::StartTls(host_chain_)),
        trust_(host_chain_.root.get()),
        host_(server_->BaseUrl()) {
    content_->certificate = published_.CertificatePem();
    content_->key = published_.PrivateKeyPem();
    Serve(*server_, content_);
  }

  void SetUp() override {
    SdkTest::SetUp();
    SslCertificate::ResetForTesting();
  }
  void TearDown() override {
    SslCertificate::ResetForTesting();
    SdkTest::TearDown();
  }

  static void Serve(TestHttpServer& server, std::shared_ptr<HostContent> content) {
    server.server().Get("/mac/c.pem", [content](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(content->mutex);
      if (content->certificate_waits_for_key &&
          !content->key_arrived.wait_for(lock, 10s, [&] { return content->key_requested; })) {
        res.status = 503;
        return;
      }
      res.status = content->certificate_status;
      res.set_content(content->certificate, "application/x-pem-file");
    });
    server.server().Get("/mac/k.pem", [content](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(content->mutex);
      content->key_requested = true;
      content->key_arrived.notify_all();
      res.status = content->key_status;
      res.set_content(content->key, "application/x-pem-file");
    });
  }

  void SetContent(std::string certificate, std::string key) {
    std::lock_guard lock(content_->mutex);
    content_->certificate = std::move(certificate);
    content_->key = std::move(key);
  }

  std::vector<std::string> RequestedTargets() const {
    std::vector<std::string> targets;
    for (const auto& r : server_->Requests()) targets.push_back(r.method + " " + r.target);
    std::sort(targets.begin(), targets.end());
    return targets;
  }

  // A failure's message names no part of what the host served.
  void ExpectQuotesNothingServed(const std::string& message) {
    EXPECT_EQ(message.find("-----"), std::string::npos) << message;
    std::lock_guard lock(content_->mutex);
    for (const std::string* text : {&content_->certificate, &content_->key}) {
      std::istringstream lines(*text);
      for (std::string line; std::getline(lines, line);) {
        if (line.size() < 8) continue;
        EXPECT_EQ(message.find(line), std::string::npos) << message;
      }
    }
  }

  testing::TestChain host_chain_;
  testing::TestCertificate published_;
  testing::TestCertificate other_pair_;
  std::shared_ptr<HostContent> content_ = std::make_shared<HostContent>();
  std::unique_ptr<TestHttpServer> server_;

 private:
  net::ScopedTrustedRootForTesting trust_;
  SslCertificate::ScopedApplicationHostForTesting host_;
};

const std::vector<std::string> kBothTexts = {"GET /mac/c.pem", "GET /mac/k.pem"};

TEST(SslCertificateSettingsTest, TheHostIsTheBuildSettingWithAThirtySecondTimeOutUnlessATestSaysOtherwise) {
  EXPECT_EQ(SslCertificate::ApplicationHostUrl(), maker::kApplicationHostUrl);
  EXPECT_EQ(SslCertificate::RequestTimeout(), 30s);
  {
    SslCertificate::ScopedApplicationHostForTesting host("https://127.0.0.1:1", 250ms);
    EXPECT_EQ(SslCertificate::ApplicationHostUrl(), "https://127.0.0.1:1");
    EXPECT_EQ(SslCertificate::RequestTimeout(), 250ms);
  }
  EXPECT_EQ(SslCertificate::ApplicationHostUrl(), maker::kApplicationHostUrl);
  EXPECT_EQ(SslCertificate::RequestTimeout(), 30s);
}

TEST_F(SslCertificateTest, MatchingTextsAreHeldAndALaterCallAsksNothing) {
  ASSERT_EQ(SslCertificate::localCertificate(), nullptr);
  SslCertificate::DownloadAsync().Get();
  EXPECT_EQ(RequestedTargets(), kBothTexts);

  const LocalCertificate* held = SslCertificate::localCertificate();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(X509_cmp(held->certificate(), published_.get()), 0);
  EXPECT_EQ(EVP_PKEY_eq(held->private_key(), published_.key.get()), 1);
  EXPECT_EQ(X509_check_private_key(held->certificate(), held->private_key()), 1);

  const async::Task<void> again = SslCertificate::DownloadAsync();
  EXPECT_TRUE(again.IsCompleted());
  again.Get();
  EXPECT_EQ(SslCertificate::localCertificate(), held);
  EXPECT_EQ(server_->Requests().size(), 2u);
}

TEST_F(SslCertificateTest, BothRequestsAreUnderWayBeforeEitherIsAwaited) {
  {
    std::lock_guard lock(content_->mutex);
    content_->certificate_waits_for_key = true;
  }
  SslCertificate::DownloadAsync().Get();
  EXPECT_NE(SslCertificate::localCertificate(), nullptr);
}

TEST_F(SslCertificateTest, AKeyOfAnotherPairIsRefusedAndTheNextCallDownloadsAgain) {
  SetContent(published_.CertificatePem(), other_pair_.PrivateKeyPem());
  const std::string message = FailureOf<CertificateError>(SslCertificate::DownloadAsync());
  EXPECT_EQ(message, "The private key does not belong to the certificate's public key");
  ExpectQuotesNothingServed(message);
  EXPECT_EQ(SslCertificate::localCertificate(), nullptr);

  SetContent(published_.CertificatePem(), published_.PrivateKeyPem());
  SslCertificate::DownloadAsync().Get();
  ASSERT_NE(SslCertificate::localCertificate(), nullptr);
  EXPECT_EQ(X509_cmp(SslCertificate::localCertificate()->certificate(), published_.get()), 0);
  EXPECT_EQ(server_->Requests().size(), 4u);
}

TEST_F(SslCertificateTest, ANonSuccessStatusOfEitherPathFailsTheCallAsAnUnclassifiedRequestError) {
  struct Case {
    int certificate_status;
    int key_status;
    const char* expected;
  };
  for (const Case& c : {Case{404, 200, "404 (GET /mac/c.pem)"}, Case{200, 404, "404 (GET /mac/k.pem)"},
                        Case{500, 403, "500 (GET /mac/c.pem)"}, Case{204, 200, ""}}) {
    SCOPED_TRACE(std::to_string(c.certificate_status) + "/" + std::to_string(c.key_status));
    {
      std::lock_guard lock(content_->mutex);
      content_->certificate_status = c.certificate_status;
      content_->key_status = c.key_status;
    }
    const size_t before = server_->Requests().size();
    const async::Task<void> download = SslCertificate::DownloadAsync();
    if (*c.expected == '\0') {
      // A success status without a body: a text that is no certificate.
      EXPECT_THROW(download.Get(), CertificateError);
    } else {
      try {
        download.Get();
        ADD_FAILURE() << "no error";
      } catch (const net::HttpRequestError& e) {
        EXPECT_EQ(e.kind(), net::HttpRequestErrorKind::Unknown);
        EXPECT_EQ(std::string(e.what()),
                  std::string("Response status code does not indicate success: ") + c.expected + ".");
        ExpectQuotesNothingServed(e.what());
      }
    }
    // Both texts were asked for, side by side, whichever failed.
    EXPECT_EQ(server_->Requests().size(), before + 2);
    EXPECT_EQ(SslCertificate::localCertificate(), nullptr);
  }
}

TEST_F(SslCertificateTest, TextsThatAreNotACertificateWithItsKeyFailWithoutQuotingThem) {
  const std::string certificate = published_.CertificatePem();
  const std::string key = published_.PrivateKeyPem();
  std::string broken_certificate = certificate;
  broken_certificate.replace(broken_certificate.find('\n') + 1, 12, "!!not-base64");
  std::string encrypted_key;
  {
    BIO* bio = BIO_new(BIO_s_mem());
    ASSERT_EQ(PEM_write_bio_PKCS8PrivateKey(bio, published_.key.get(), EVP_aes_256_cbc(), nullptr, 0,
                                            nullptr, const_cast<char*>("secret")),
              1);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    encrypted_key.assign(data, static_cast<std::size_t>(length));
    BIO_free(bio);
  }
  struct Case {
    const char* name;
    std::string certificate;
    std::string key;
    const char* expected;
  };
  const char* kNoCertificate = "The certificate text holds no readable PEM certificate";
  const char* kNoKey = "The private-key text holds no readable unencrypted PEM private key";
  const std::vector<Case> cases = {
      {"certificate not PEM", "this is not a certificate at all", key, kNoCertificate},
      {"key not PEM", certificate, "this is not a private key at all", kNoKey},
      {"certificate of broken Base64", broken_certificate, key, kNoCertificate},
      {"key encrypted", certificate, encrypted_key, kNoKey},
      {"texts swapped", key, certificate, kNoCertificate},
      {"key text holds the certificate", certificate, certificate, kNoKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetContent(c.certificate, c.key);
    const std::string message = FailureOf<CertificateError>(SslCertificate::DownloadAsync());
    EXPECT_EQ(message, c.expected);
    ExpectQuotesNothingServed(message);
    EXPECT_EQ(SslCertificate::localCertificate(), nullptr);
  }
}

TEST_F(SslCertificateTest, AHostThatDoesNotAnswerFailsTheCallWhenTheTimeOutEnds) {
  testing::SilentListener silent;
  SslCertificate::ScopedApplicationHostForTesting host("https://127.0.0.1:" + std::to_string(silent.port()),
                                                       300ms);
  try {
    SslCertificate::DownloadAsync().Get();
    ADD_FAILURE() << "no time-out";
  } catch (const net::HttpTimeoutError& e) {
    EXPECT_EQ(e.timeout(), 300ms);
  }
  EXPECT_EQ(SslCertificate::localCertificate(), nullptr);
}

TEST_F(SslCertificateTest, AHostOfAnUntrustedRootFailsTheTlsValidation) {
  const testing::TestChain untrusted = testing::MakeTestChain();
  const auto impostor = TestHttpServer::StartTls(untrusted);
  Serve(*impostor, content_);
  SslCertificate::ScopedApplicationHostForTesting host(impostor->BaseUrl());
  try {
    SslCertificate::DownloadAsync().Get();
    ADD_FAILURE() << "accepted";
  } catch (const net::HttpRequestError& e) {
    EXPECT_EQ(e.kind(), net::HttpRequestErrorKind::SecureConnectionError) << e.what();
    ExpectQuotesNothingServed(e.what());
  }
  EXPECT_TRUE(impostor->Requests().empty());
  EXPECT_EQ(SslCertificate::localCertificate(), nullptr);
}

TEST(LocalCertificateTest, TakesTheFirstCertificateOfItsTextAndTheKeyInEitherPemForm) {
  const testing::TestChain chain = testing::MakeTestChain();
  // The leaf first, then its issuer, as a chain file holds them.
  const std::string certificates = chain.leaf.CertificatePem() + chain.intermediate.CertificatePem();
  std::string traditional_key;
  {
    BIO* bio = BIO_new(BIO_s_mem());
    ASSERT_EQ(PEM_write_bio_PrivateKey_traditional(bio, chain.leaf.key.get(), nullptr, nullptr, 0, nullptr,
                                                   nullptr),
              1);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    traditional_key.assign(data, static_cast<std::size_t>(length));
    BIO_free(bio);
  }
  ASSERT_NE(traditional_key.find("BEGIN EC PRIVATE KEY"), std::string::npos);
  for (const std::string& key : {chain.leaf.PrivateKeyPem(), traditional_key}) {
    const LocalCertificate built = LocalCertificate::FromPem("explanatory text\n" + certificates, key);
    EXPECT_EQ(X509_cmp(built.certificate(), chain.leaf.get()), 0);
    EXPECT_EQ(EVP_PKEY_eq(built.private_key(), chain.leaf.key.get()), 1);
  }
}

}  // namespace
}  // namespace tavlin::app
