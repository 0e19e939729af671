// The trusted roots of OpenSSL's standard validation: the locations that
// SSL_CERT_FILE and SSL_CERT_DIR name, read once for every client of the
// process and again when they change.

#include "sdk/net/trusted_roots.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "sdk/net/http_client.h"
#include "sdk/net/http_errors.h"
#include "support/scoped_process_variable.h"
#include "support/sdk_test.h"
#include "support/test_http_server.h"
#include "support/test_pki.h"

namespace tavlin::net {
namespace {

using namespace std::chrono_literals;
using testing::ScopedProcessVariable;
namespace fs = std::filesystem;

// Starts a TLS server under a fresh root that nothing trusts yet, and makes a private folder where
// a test can place that root. The declaration order matters: `server` is built from `chain`, and
// `file` and `directory` from `folder`. The process id and test name in the folder's name keep
// parallel runs apart.
class TrustedRootsTest : public testing::SdkTest {
 protected:
  TrustedRootsTest()
      : chain(testing::MakeTestChain()),
        server(testing::TestHttpServer::StartTls(chain)),
        folder(fs::temp_directory_path() / ("tavlin-roots-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        file(folder / "roots.pem"),
        directory(folder / "certs") {
    // Clears what an earlier run with the same process id may have left. Creating `directory`
    // creates `folder` as its parent.
    fs::remove_all(folder);
    fs::create_directories(directory);
    server->server().Get("/", [](const httplib::Request&, httplib::Response&) {});
  }
  ~TrustedRootsTest() override { fs::remove_all(folder); }

  // Replaces the whole content. The stream closes on return, so the text has been written out
  // before the next request looks at it.
  static void Write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }

  // True when a new client's request is accepted; false when the server is refused.
  bool Accepted() const {
    // A new client each time, since an existing one could reuse an open connection and skip the
    // validation that is being tested.
    HttpClient client(std::make_unique<HttpClientHandler>());
    client.SetTimeout(10s);
    HttpRequest request;
    request.url = server->BaseUrl() + "/";
    try {
      return client.Send(request).status_code == 200;
    } catch (const HttpRequestError& e) {
      // Any other kind of failure, such as a timeout, fails the test here instead of passing for a
      // refusal.
      EXPECT_EQ(e.kind(), HttpRequestErrorKind::SecureConnectionError) << e.what();
      return false;
    }
  }

  testing::TestChain chain;
  std::unique_ptr<testing::TestHttpServer> server;
  fs::path folder;
  fs::path file;
  fs::path directory;
};

TEST_F(TrustedRootsTest, TheFileThatSslCertFileNamesHoldsTheTrustedRoots) {
  Write(file, chain.root.CertificatePem());
  // Both variables are set, with the directory left empty, so the roots installed on the machine
  // play no part.
  ScopedProcessVariable use_file("SSL_CERT_FILE", file.c_str());
  ScopedProcessVariable use_directory("SSL_CERT_DIR", directory.c_str());
  // A reading of other places may stand for up to a second.
  EXPECT_TRUE(testing::WaitUntil([&] { return Accepted(); }));
}

TEST_F(TrustedRootsTest, AChangedFileIsReadAgain) {
  const testing::TestChain other = testing::MakeTestChain();
  Write(file, other.root.CertificatePem());
  ScopedProcessVariable use_file("SSL_CERT_FILE", file.c_str());
  ScopedProcessVariable use_directory("SSL_CERT_DIR", directory.c_str());
  // Needs no wait: the chain's root was made for this test, so no earlier reading can contain it.
  EXPECT_FALSE(Accepted());

  // The wanted root comes second in the file, so all its certificates have to be read and not just
  // the first.
  Write(file, other.root.CertificatePem() + chain.root.CertificatePem());
  EXPECT_TRUE(testing::WaitUntil([&] { return Accepted(); }));

  // Taking a root away has to be noticed too, or a withdrawn root would stay trusted until the
  // process ends.
  Write(file, other.root.CertificatePem());
  EXPECT_TRUE(testing::WaitUntil([&] { return !Accepted(); }));
}

TEST_F(TrustedRootsTest, ARootAddedToTheDirectoryOfSslCertDirIsFound) {
  // Names a file that doesn't exist, which must not keep the directory from being used.
  ScopedProcessVariable use_file("SSL_CERT_FILE", (folder / "none.pem").c_str());
  ScopedProcessVariable use_directory("SSL_CERT_DIR", directory.c_str());
  EXPECT_FALSE(Accepted());

  // The name OpenSSL looks a root up by: the hash of its subject.
  char name[16];
  // Eight hex digits, ".0" and the terminating null take 11 of the 16 bytes. A hash of 0x1a2b3c
  // gives "001a2b3c.0"; the leading zeros belong to the name. The suffix counts roots with the
  // same hash, starting at 0.
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(chain.root.get()));
  Write(directory / name, chain.root.CertificatePem());
  EXPECT_TRUE(testing::WaitUntil([&] { return Accepted(); }));
}

TEST_F(TrustedRootsTest, EveryClientOfTheProcessSharesOneReading) {
  Write(file, chain.root.CertificatePem());
  ScopedProcessVariable use_file("SSL_CERT_FILE", file.c_str());
  ScopedProcessVariable use_directory("SSL_CERT_DIR", directory.c_str());
  ASSERT_TRUE(testing::WaitUntil([&] { return Accepted(); }));
  // Taken after the first acceptance, when this test's file has been read. Earlier tests add to
  // the same counter, so it is compared with itself and not with a fixed number.
  const int loads = TrustedRoots::LoadsForTesting();
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Accepted());
  EXPECT_EQ(TrustedRoots::LoadsForTesting(), loads);
}

}  // namespace
}  // namespace tavlin::net
