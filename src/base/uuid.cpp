/*
 * Builds GUID text from 16 random bytes by setting the version and variant bits, printing the
 * bytes as hex and inserting hyphens.
 */
#include "base/uuid.h"

#include "base/text/strings.h"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace tavlin {

std::string NewGuidText() {
  std::array<unsigned char, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    throw std::runtime_error("RAND_bytes failed");
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string out = text::HexDigits(b.data(), b.size());
  // The positions count the hyphens already inserted, so they must stay in ascending order.
  for (std::size_t at : {8, 13, 18, 23}) out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), '-');
  return out;
}

}  // namespace tavlin
