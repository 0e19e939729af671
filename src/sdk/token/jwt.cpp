#include "sdk/token/jwt.h"

#include <openssl/evp.h>

#include <algorithm>

#include "base/no_destructor.h"
#include "sdk/token/hmac_sha256.h"

namespace tavlin {
namespace {

constexpr std::string_view kHeaderBytes = R"({"typ":"JWT","alg":"HS256"})";

// The encoded header is the same for every token. Never destroyed: a
// verification on the pool may sign while the process exits.
const std::string& HeaderSegment() {
  static const NoDestructor<std::string> segment(Jwt::Base64UrlEncode(kHeaderBytes));
  return *segment;
}

}  // namespace

std::string Jwt::Base64UrlEncode(std::string_view bytes) {
  // EVP_EncodeBlock takes an int length, so long inputs go in pieces whose
  // length is a multiple of 3: then no padding falls inside the text.
  constexpr std::size_t kPiece = 3 * (1 << 20);
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4 + 1);
  std::string encoded;
  for (std::size_t pos = 0; pos < bytes.size(); pos += kPiece) {
    const std::size_t length = std::min(kPiece, bytes.size() - pos);
    encoded.resize((length + 2) / 3 * 4 + 1);
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data() + pos),
                                        static_cast<int>(length));
    out.append(encoded, 0, static_cast<std::size_t>(written));
  }
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  return out;
}

std::string Jwt::EncodeHs256(std::string_view payload, std::optional<std::string_view> key) {
  std::string token = HeaderSegment();
  token += '.';
  token += Base64UrlEncode(payload);
  const Sha256Digest signature = HmacSha256(key.value_or(std::string_view()), token);
  token += '.';
  token += Base64UrlEncode(std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size()));
  return token;
}

}  // namespace tavlin
