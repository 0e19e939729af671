#pragma once
// Fixture of the tests that talk to a verification API: an HTTPS server on
// 127.0.0.1 with a chain made for the test (root, intermediate, server
// certificate for 127.0.0.1), whose root the SDK's connections trust and
// whose server key is the one pinned, and the SDK pointed at it. Everything
// of SdkTest holds as well (fake platform, fresh state, recorded reports).

#include <memory>
#include <string>

#include "sdk/net/http_client_handler.h"
#include "sdk/net/ssl_pinning.h"
#include "sdk/net/verification_api.h"
#include "support/sdk_test.h"
#include "support/test_http_server.h"
#include "support/test_pki.h"

namespace tavlin::testing {

class VerificationApiTest : public SdkTest {
 protected:
  VerificationApiTest()
      : chain(MakeTestChain()),
        server(TestHttpServer::StartTls(chain)),
        trust_root_(chain.root.get()),
        pins_({SslPinning::ComputeSpkiHash(chain.leaf.get())}),
        api_(server->BaseUrl()) {}

  TestChain chain;
  std::unique_ptr<TestHttpServer> server;

 private:
  net::ScopedTrustedRootForTesting trust_root_;
  SslPinning::ScopedPinsForTesting pins_;
  ScopedVerificationApiForTesting api_;
};

}  // namespace tavlin::testing
