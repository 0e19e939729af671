#pragma once
// HMAC-SHA256 (RFC 2104 with SHA-256) over OpenSSL.

#include <array>
#include <cstddef>
#include <string_view>

namespace tavlin {

using Sha256Digest = std::array<unsigned char, 32>;

// The keyed hash of `data` under `key`; both are raw bytes, and an empty
// key is a valid zero-length key. Throws std::runtime_error when OpenSSL
// fails; its state is released on every path.
Sha256Digest HmacSha256(std::string_view key, std::string_view data);

}  // namespace tavlin
