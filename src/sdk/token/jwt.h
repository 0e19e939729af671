#pragma once
// The signed track token: a JWS compact serialization with HS256
// (RFC 7515, RFC 7518) and no registered claims.
//
// Both functions are pure and may be called from any thread at once.

#include <optional>
#include <string>
#include <string_view>

namespace tavlin {

class Jwt {
 public:
  Jwt() = delete;

  // header "." payload "." signature, each base64url without padding. The
  // header is {"typ":"JWT","alg":"HS256"}; `payload` is taken as it is. The
  // key is the UTF-8 bytes of its text, unchanged; an absent key is the
  // empty key.
  static std::string EncodeHs256(std::string_view payload, std::optional<std::string_view> key);

  // Base64url (RFC 4648, section 5) without padding.
  static std::string Base64UrlEncode(std::string_view bytes);
};

}  // namespace tavlin
