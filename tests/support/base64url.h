#pragma once
// Base64url (RFC 4648, section 5, padding optional) back to bytes, through
// OpenSSL's standard decoder: for tests that read tokens without the SDK.

#include <openssl/evp.h>

#include <stdexcept>
#include <string>

namespace tavlin::testing {

inline std::string Base64UrlDecode(std::string text) {
  for (char& c : text) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
  }
  const std::size_t padding = (4 - text.size() % 4) % 4;
  text.append(padding, '=');
  std::string bytes(text.size() / 4 * 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()));
  if (length < 0) throw std::invalid_argument("not base64url");
  bytes.resize(static_cast<std::size_t>(length) - padding);
  return bytes;
}

}  // namespace tavlin::testing
