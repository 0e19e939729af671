/*
 * Checks HMAC-SHA-256 against the published vectors of RFC 4231 and against the empty key with
 * empty data. Each vector is one case of a parameterized test, which computes the digest, turns it
 * into hex and compares the text.
 */
#include "sdk/token/hmac_sha256.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tavlin {
namespace {

// Splits each byte into two digits, high half first: 0xb0 gives 11 and 0, so "b0". The bytes are
// taken as unsigned char, which keeps both indexes between 0 and 15.
std::string Hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

std::string Bytes(std::size_t count, char value) { return std::string(count, value); }

struct Rfc4231Case {
  const char* name;
  std::string key;
  std::string data;
  std::string hex;  // case 5 publishes only the first 128 bits
};

// gtest finds this overload by argument type and prints the case's name; otherwise it would dump
// the raw bytes of the struct.
void PrintTo(const Rfc4231Case& c, std::ostream* os) { *os << c.name; }

class HmacSha256Rfc4231 : public testing::TestWithParam<Rfc4231Case> {};

TEST_P(HmacSha256Rfc4231, MatchesThePublishedValue) {
  const Rfc4231Case& c = GetParam();
  // Compares as many digits as the case gives: all 64 for a full digest, the first 32 for Case5.
  EXPECT_EQ(Hex(HmacSha256(c.key, c.data)).substr(0, c.hex.size()), c.hex);
}

// The 25 bytes 0x01 to 0x19. They fit in a signed char, so the loop variable can't overflow.
std::string Key25() {
  std::string key;
  for (char b = 0x01; b <= 0x19; ++b) key += b;
  return key;
}

INSTANTIATE_TEST_SUITE_P(
    PublishedVectors, HmacSha256Rfc4231,
    testing::Values(
        Rfc4231Case{"Case1", Bytes(20, '\x0b'), "Hi There",
                    "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        Rfc4231Case{"Case2", "Jefe", "what do ya want for nothing?",
                    "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        Rfc4231Case{"Case3", Bytes(20, '\xaa'), Bytes(50, '\xdd'),
                    "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        Rfc4231Case{"Case4", Key25(), Bytes(50, '\xcd'),
                    "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        Rfc4231Case{"Case5", Bytes(20, '\x0c'), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
        Rfc4231Case{"Case6", Bytes(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
                    "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        Rfc4231Case{"Case7", Bytes(131, '\xaa'),
                    "This is a test using a larger than block-size key and a larger than block-size data. "
                    "The key needs to be hashed before being used by the HMAC algorithm.",
                    "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"}),
    [](const testing::TestParamInfo<Rfc4231Case>& case_info) { return std::string(case_info.param.name); });

// Zero lengths are valid input and give a full 32-byte digest, not an error or an empty result.
TEST(HmacSha256, AcceptsAnEmptyKeyAndEmptyData) {
  EXPECT_EQ(Hex(HmacSha256("", "")), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

}  // namespace
}  // namespace tavlin
