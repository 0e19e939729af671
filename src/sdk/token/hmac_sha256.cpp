#include "sdk/token/hmac_sha256.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace tavlin {
namespace {

struct MacContextDeleter {
  void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};

[[noreturn]] void ThrowOpenSslFailure(const char* function) {
  throw std::runtime_error(std::string(function) + " failed for HMAC-SHA256");
}

// Fetched once: the algorithm object is immutable and may be shared by
// threads. It is never freed, since signing on the pool may still use it
// while the process exits.
EVP_MAC* HmacAlgorithm() {
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
  if (mac == nullptr) ThrowOpenSslFailure("EVP_MAC_fetch");
  return mac;
}

}  // namespace

Sha256Digest HmacSha256(std::string_view key, std::string_view data) {
  const std::unique_ptr<EVP_MAC_CTX, MacContextDeleter> context(EVP_MAC_CTX_new(HmacAlgorithm()));
  if (!context) ThrowOpenSslFailure("EVP_MAC_CTX_new");

  char digest_name[] = OSSL_DIGEST_NAME_SHA2_256;
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
      OSSL_PARAM_construct_end(),
  };
  // A null key pointer means "keep the previous key" to OpenSSL, so an empty
  // key is passed as a valid pointer with length zero.
  static constexpr unsigned char kNoKeyBytes = 0;
  const auto* key_bytes = key.empty() ? &kNoKeyBytes : reinterpret_cast<const unsigned char*>(key.data());
  if (EVP_MAC_init(context.get(), key_bytes, key.size(), params) != 1) ThrowOpenSslFailure("EVP_MAC_init");
  if (EVP_MAC_update(context.get(), reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
    ThrowOpenSslFailure("EVP_MAC_update");
  }
  Sha256Digest digest{};
  std::size_t length = 0;
  if (EVP_MAC_final(context.get(), digest.data(), &length, digest.size()) != 1 || length != digest.size()) {
    ThrowOpenSslFailure("EVP_MAC_final");
  }
  return digest;
}

}  // namespace tavlin
