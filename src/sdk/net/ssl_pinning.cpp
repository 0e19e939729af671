/*
 * Hands out handlers whose handshake hook compares public key hashes with a set of accepted ones.
 * ValidateServerCertificate passes a certificate without findings to CheckPin, which hashes the
 * server's key and then the chain's through ComputeSpkiHash until one is in the set. The set
 * itself is immutable and reached through a shared pointer, so a check keeps its set alive even if
 * a test swaps in another meanwhile.
 */
#include "sdk/net/ssl_pinning.h"

#include <openssl/evp.h>

#include <atomic>

#include "base/errors.h"
#include "base/no_destructor.h"
#include "base/text/strings.h"
#include "sdk/logging/logging.h"
#include "sdk/maker_settings.h"

namespace tavlin {
namespace {

using PinSet = std::shared_ptr<const std::set<std::string>>;

// The pin sets are never destroyed: handshakes on the pool may check a pin
// while the process exits.
const PinSet& BuiltInPins() {
  static const NoDestructor<PinSet> pins(std::make_shared<const std::set<std::string>>(
      std::set<std::string>{std::string(maker::kVerificationApiPinSha256)}));
  return *pins;
}

// Null while no test has replaced the set.
std::atomic<PinSet>& PinsForTesting() {
  static NoDestructor<std::atomic<PinSet>> pins;
  return *pins;
}

PinSet CurrentPins() {
  // Loaded once into a local, so the null test and the returned pointer concern the same set. An
  // empty replacement is still non-null and therefore accepts no key.
  PinSet replaced = PinsForTesting().load();
  return replaced ? replaced : BuiltInPins();
}

struct DerBytes {
  unsigned char* data = nullptr;
  ~DerBytes() { OPENSSL_free(data); }
};

struct DigestContext {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~DigestContext() { EVP_MD_CTX_free(context); }
};

}  // namespace

std::unique_ptr<net::HttpClientHandler> SslPinning::CreatePinnedHandler() {
  auto handler = std::make_unique<net::HttpClientHandler>();
  handler->SpeakHttpsOnly();
  handler->SetServerCertificateValidator(&SslPinning::ValidateServerCertificate);
  return handler;
}

bool SslPinning::ValidateServerCertificate(X509* certificate, STACK_OF(X509)* chain,
                                           net::SslPolicyErrors errors) {
  // Comes before the pin check, so a pinned key can't make up for a failed chain or name check.
  if (errors != net::SslPolicyErrors::None) return false;
  if (certificate == nullptr) return false;
  return CheckPin(certificate, chain);
}

bool SslPinning::CheckPin(X509* certificate, STACK_OF(X509)* chain) {
  const PinSet pins = CurrentPins();
  // The server's own certificate is checked apart from the chain, which may be null.
  if (pins->count(ComputeSpkiHash(certificate)) != 0) return true;
  if (chain != nullptr) {
    for (int i = 0; i < sk_X509_num(chain); ++i) {
      if (pins->count(ComputeSpkiHash(sk_X509_value(chain, i))) != 0) return true;
    }
  }
  Logging::Log("SSL pin validation failed", Logging::Level::Warn);
  return false;
}

std::string SslPinning::ComputeSpkiHash(X509* certificate) {
  if (certificate == nullptr) throw InvalidArgumentError("ComputeSpkiHash: no certificate");
  X509_PUBKEY* key = X509_get_X509_PUBKEY(certificate);
  DerBytes der;
  // With a null data pointer OpenSSL allocates the buffer itself; DerBytes frees it on return and
  // on each throw below.
  const int length = key != nullptr ? i2d_X509_PUBKEY(key, &der.data) : -1;
  if (length <= 0) throw InvalidOperationError("i2d_X509_PUBKEY failed");

  DigestContext digest;
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int hash_length = 0;
  if (digest.context == nullptr || EVP_DigestInit_ex(digest.context, EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(digest.context, der.data, static_cast<size_t>(length)) != 1 ||
      EVP_DigestFinal_ex(digest.context, hash, &hash_length) != 1) {
    throw InvalidOperationError("SHA-256 of the SubjectPublicKeyInfo failed");
  }

  // The 32 digest bytes become 64 digits. Pins are compared as exact text, so they must be written
  // in this same form.
  return text::HexDigits(hash, hash_length);
}

std::set<std::string> SslPinning::pinnedSpkiHashes() { return *CurrentPins(); }

SslPinning::ScopedPinsForTesting::ScopedPinsForTesting(std::set<std::string> hashes)
    : previous_(PinsForTesting().exchange(std::make_shared<const std::set<std::string>>(std::move(hashes)))) {}

// Puts back the set found at construction, so nested scopes must end in reverse order.
SslPinning::ScopedPinsForTesting::~ScopedPinsForTesting() { PinsForTesting().store(previous_); }

}  // namespace tavlin
