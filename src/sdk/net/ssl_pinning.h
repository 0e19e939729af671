#pragma once
// SslPinning: the pinned connection to the maker's verification API. A
// server is accepted only when the standard certificate validation finds no
// fault and, in addition, its certificate or one certificate of its chain
// carries a pinned public key. A server that is valid in every other respect
// but holds none of the pinned keys is refused, and the refusal is written
// to the SDK's log buffer.
//
// Thread contract: every member may be called from any thread; the hook
// runs on the thread of each handshake, several at a time. The pin set
// never changes after it is built (tests replace it only between requests).

#include <openssl/x509.h>

#include <memory>
#include <set>
#include <string>

#include "sdk/net/http_client_handler.h"

namespace tavlin {

class SslPinning {
 public:
  SslPinning() = delete;

  // A new handler that speaks https only, with ValidateServerCertificate as
  // its hook; the client built on it owns it.
  static std::unique_ptr<net::HttpClientHandler> CreatePinnedHandler();

  // The hook: refuses on any finding of the standard validation and on a
  // missing certificate, without a log entry; otherwise CheckPin decides.
  static bool ValidateServerCertificate(X509* certificate, STACK_OF(X509)* chain,
                                        net::SslPolicyErrors errors);

  // True when the certificate's key or the key of a chain element (in chain
  // order) is pinned; otherwise logs "SSL pin validation failed" at level
  // warn and returns false.
  static bool CheckPin(X509* certificate, STACK_OF(X509)* chain);

  // SHA-256 of the certificate's DER SubjectPublicKeyInfo, as 64 lower-case
  // hexadecimal characters. Throws when the key cannot be encoded.
  static std::string ComputeSpkiHash(X509* certificate);

  // The accepted key hashes: the one hash fixed when the program was built.
  static std::set<std::string> pinnedSpkiHashes();

  // Tests only: while it lives, `hashes` replace the pinned set.
  class ScopedPinsForTesting {
   public:
    explicit ScopedPinsForTesting(std::set<std::string> hashes);
    ~ScopedPinsForTesting();
    ScopedPinsForTesting(const ScopedPinsForTesting&) = delete;
    ScopedPinsForTesting& operator=(const ScopedPinsForTesting&) = delete;

   private:
    std::shared_ptr<const std::set<std::string>> previous_;
  };
};

}  // namespace tavlin
