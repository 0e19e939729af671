// Starting the local web server once, behind its gate: the permission
// probe before each start, the certificate held, both listeners bound or
// none, and calls that come while one runs.

#include <gtest/gtest.h>

#include "TavlinVerify.App/api/api.h"
#include "TavlinVerify.App/certificate/ssl_certificate.h"
#include "TavlinVerify.App/tray/tray_icon.h"
#include "base/errors.h"
#include "fakes/fake_error_reporting.h"
#include "sdk/net/http_client_handler.h"
#include "support/loopback_socket.h"
#include "support/sdk_test.h"
#include "support/test_http_server.h"
#include "support/test_pki.h"

namespace tavlin::testing {
namespace {

using app::Api;
using app::SslCertificate;
using app::TrayIcon;
using platform::GeolocationAccessStatus;

// The codes have their top bit set, so they are written unsigned and become negative as 32-bit
// signed values.
constexpr std::int32_t kAccessDenied = static_cast<std::int32_t>(0x80070005u);
constexpr std::int32_t kPlainComError = static_cast<std::int32_t>(0x80004005u);  // E_FAIL

// Probes by making a real connection and closing it at once, so true means that something accepts
// on the port, whoever owns it.
bool Listening(int port) {
  const loopback::Socket s = loopback::Connect(port);
  if (s == loopback::kNoSocket) return false;
  loopback::Close(s);
  return true;
}

// Gives each test a TLS host that serves a certificate and key, two free ports for the web server
// and a recorder of error reports. The certificate is already downloaded when a test body begins,
// so a test only has to script the answer of the permission probe.
class ApiInitializeTest : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    TrayIcon::ResetForTesting();
    SslCertificate::ResetForTesting();
    // The application host of the local certificate, for the whole test.
    host_->server().Get("/mac/c.pem", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(published_.CertificatePem(), "application/x-pem-file");
    });
    host_->server().Get("/mac/k.pem", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(published_.PrivateKeyPem(), "application/x-pem-file");
    });
    // Both routes must be registered before this download, and Get waits for its end so that no
    // test starts while it is under way.
    SslCertificate::DownloadAsync().Get();
  }
  void TearDown() override {
    // Undoes SetUp in reverse order, with the web server's state first, ahead of the certificate
    // it was started with.
    Api::ResetForTesting();
    SslCertificate::ResetForTesting();
    TrayIcon::ResetForTesting();
    SdkTest::TearDown();
  }

  // The order of these members matters: each is built from earlier ones, as the host needs the
  // chain and the application host needs the host's address. Destruction runs backwards, so the
  // scoped overrides end before the objects they were built from.
  TestChain chain_ = MakeTestChain();
  TestCertificate published_ = MakeServerCertificate("DNS:localhost,IP:127.0.0.1", chain_.intermediate);
  std::unique_ptr<TestHttpServer> host_ = TestHttpServer::StartTls(chain_);
  net::ScopedTrustedRootForTesting trust_{chain_.root.get()};
  SslCertificate::ScopedApplicationHostForTesting application_host_{host_->BaseUrl()};
  const int http_port_ = loopback::FreePort();
  const int https_port_ = loopback::FreePort();
  Api::ScopedPortsForTesting ports_{http_port_, https_port_};
  RecordingErrorReporting reports_;
};

TEST_F(ApiInitializeTest, TheServerStartsOnceAndLaterCallsDoNothing) {
  location.AnswerAccess(GeolocationAccessStatus::Allowed);
  Api::Initialize().Get();
  EXPECT_EQ(location.access_requests(), 1);
  EXPECT_FALSE(TrayIcon::permissionsError());
  EXPECT_TRUE(Listening(http_port_));
  EXPECT_TRUE(Listening(https_port_));

  // The count of access requests staying at 1 shows that these calls return before the permission
  // check.
  Api::Initialize().Get();
  Api::Initialize().Get();
  EXPECT_EQ(location.access_requests(), 1) << "no permission check once the server runs";
  EXPECT_TRUE(reports_.captures().empty());
}

TEST_F(ApiInitializeTest, AccessDeniedFailsTheStartAndBindsNothing) {
  // Set explicitly, so that the check after the failed start compares with a known value.
  TrayIcon::SetPermissionsError(false);
  location.FailAccess(kAccessDenied);
  try {
    Api::Initialize().Get();
    // Reached only when nothing was thrown; without it a start that succeeds would pass this block
    // unnoticed.
    ADD_FAILURE() << "the start should fail";
  } catch (const HResultError& e) {
    EXPECT_EQ(e.hresult(), kAccessDenied);
  }
  EXPECT_FALSE(TrayIcon::permissionsError()) << "the flag keeps its value";
  EXPECT_FALSE(Listening(http_port_));
  EXPECT_FALSE(Listening(https_port_));

  // The next call starts from the permission check again.
  location.AnswerAccess(GeolocationAccessStatus::Denied);
  // A Denied answer, unlike the access-denied error above, raises the flag but does not stop the
  // start, so the listeners come up.
  Api::Initialize().Get();
  EXPECT_EQ(location.access_requests(), 2);
  EXPECT_TRUE(TrayIcon::permissionsError());
  EXPECT_TRUE(Listening(https_port_));
}

TEST_F(ApiInitializeTest, APlainComErrorReadsAsNotAllowedAndTheStartGoesOn) {
  location.FailAccess(kPlainComError);
  EXPECT_FALSE(Api::RefreshPermissionsErrorState().Get());
  EXPECT_TRUE(TrayIcon::permissionsError());

  location.FailAccess(kPlainComError);
  // Cleared because the refresh above has already raised it; the true seen below can then come
  // only from Initialize.
  TrayIcon::SetPermissionsError(false);
  Api::Initialize().Get();
  EXPECT_TRUE(TrayIcon::permissionsError());
  EXPECT_TRUE(Listening(http_port_));
  EXPECT_TRUE(reports_.captures().empty()) << "a plain COM error is not reported";
}

TEST_F(ApiInitializeTest, ATakenTlsPortFailsTheStartAndTheNextCallBindsBoth) {
  int taken_port = 0;
  const loopback::Socket taken = loopback::Listen(&taken_port);
  // Overrides the fixture's ports until the test ends: the plain port stays free while the TLS
  // port is held by the socket above, so only one of the two can be bound.
  Api::ScopedPortsForTesting taken_ports(http_port_, taken_port);
  location.AnswerAccess(GeolocationAccessStatus::Allowed);
  EXPECT_THROW(Api::Initialize().Get(), InvalidOperationError);
  EXPECT_FALSE(Listening(http_port_)) << "the plain listener was released";

  // Frees the TLS port. The retry uses the same two ports, so it also shows that the failed start
  // left neither the plain port bound nor its failure remembered.
  loopback::Close(taken);
  location.AnswerAccess(GeolocationAccessStatus::Allowed);
  Api::Initialize().Get();
  EXPECT_TRUE(Listening(http_port_));
  EXPECT_TRUE(Listening(taken_port));
}

TEST_F(ApiInitializeTest, ACallThatComesWhileAStartRunsWaitsAndThenFindsItRunning) {
  // The probe stays unanswered until the promise is set, which keeps the first start inside its
  // permission check when the second call arrives.
  async::Promise<GeolocationAccessStatus> answer = location.HoldAccess();
  async::Task<void> first = Api::Initialize();
  async::Task<void> second = Api::Initialize();
  // The wait has to time out, which shows the first start still pending, and it gives the second
  // call 100 ms in which it could wrongly finish.
  EXPECT_FALSE(first.WaitFor(std::chrono::milliseconds(100)));
  EXPECT_FALSE(second.IsCompleted());
  // Must come before the Get calls, which would otherwise wait for an answer that never comes.
  answer.SetValue(GeolocationAccessStatus::Allowed);
  first.Get();
  second.Get();
  // One request for two calls: the second did not run a check of its own after its wait.
  EXPECT_EQ(location.access_requests(), 1);
}

}  // namespace
}  // namespace tavlin::testing
