/*
 * Tests the unpadded Base64url encoding and the HS256 tokens built on it. Most tokens are compared
 * with fixed texts; the empty-payload test also rebuilds its token from HmacSha256 and the
 * encoder, so it shows what exactly is signed. The payload is passed through as bytes and isn't
 * parsed, which is why empty text is accepted.
 */
#include "sdk/token/jwt.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <ostream>
#include <string>

#include "sdk/token/hmac_sha256.h"
#include "support/base64url.h"

namespace tavlin {
namespace {

// The encoded header {"typ":"JWT","alg":"HS256"}, which the last encoding case below confirms. The
// member order counts: "alg" first would give other text and another signature.
constexpr std::string_view kHeaderSegment = "eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzI1NiJ9";

using testing::Base64UrlDecode;

struct Base64Case {
  std::string bytes;
  std::string encoded;
};

void PrintTo(const Base64Case& c, std::ostream* os) { *os << '"' << c.encoded << '"'; }

class JwtBase64UrlEncode : public ::testing::TestWithParam<Base64Case> {};

TEST_P(JwtBase64UrlEncode, EncodesWithoutPaddingInTheUrlAlphabet) {
  EXPECT_EQ(Jwt::Base64UrlEncode(GetParam().bytes), GetParam().encoded);
}

// Covers each remainder of the length by 3: one byte left over gives 2 characters, two give 3,
// none gives 4 per group. 0xFB splits into 62 and 48, so "-w", and 0xFF 0xFF into 63, 63 and 60,
// so "__8"; plain Base64 would have "+" and "/" there.
INSTANTIATE_TEST_SUITE_P(
    Cases, JwtBase64UrlEncode,
    ::testing::Values(Base64Case{"", ""}, Base64Case{"\xFB", "-w"}, Base64Case{"\xFF\xFF", "__8"},
                    Base64Case{"f", "Zg"}, Base64Case{"fo", "Zm8"}, Base64Case{"foo", "Zm9v"},
                    Base64Case{"foob", "Zm9vYg"}, Base64Case{"fooba", "Zm9vYmE"},
                    Base64Case{"foobar", "Zm9vYmFy"},
                    Base64Case{R"({"typ":"JWT","alg":"HS256"})", std::string(kHeaderSegment)}));

TEST(JwtBase64UrlEncode, EncodesEveryByteValue) {
  std::string all;
  // The counter is an int because a char can't reach 256. The zero byte comes first, so an encoder
  // that stopped at a null would return nothing.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Jwt::Base64UrlEncode(all),
            "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0-P0BBQkNERUZH"
            "SElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn-AgYKDhIWGh4iJiouMjY6P"
            "kJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq-wsbKztLW2t7i5uru8vb6_wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX"
            "2Nna29zd3t_g4eLj5OXm5-jp6uvs7e7v8PHy8_T19vf4-fr7_P3-_w");
}

TEST(JwtEncodeHs256, MatchesAnIndependentlyComputedToken) {
  EXPECT_EQ(Jwt::EncodeHs256(R"({"payload":"{\u0022verified\u0022:true}"})", "secret"),
            "eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzI1NiJ9."
            "eyJwYXlsb2FkIjoie1x1MDAyMnZlcmlmaWVkXHUwMDIyOnRydWV9In0."
            "xfsFxb4B29imRnDsJSbaBYE_FeRymwHRbenN8AFbKYE");
}

TEST(JwtEncodeHs256, HasTheFixedHeaderAndA43CharacterSignature) {
  const std::string token = Jwt::EncodeHs256(R"({"payload":"x"})", "k");
  ASSERT_TRUE(token.starts_with(std::string(kHeaderSegment) + "."));
  const std::size_t last_dot = token.rfind('.');
  // The 32-byte signature makes ten groups of three, or 40 characters, and the two bytes left over
  // make 3 more. The -1 leaves out the dot itself.
  EXPECT_EQ(token.size() - last_dot - 1, 43u);
  EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_."),
            std::string::npos);
}

// With no payload the two dots stand side by side, and the signature still covers the header and
// the first dot.
TEST(JwtEncodeHs256, SignsTheHeaderAndADotOverAnEmptyPayload) {
  const std::string token = Jwt::EncodeHs256("", "");
  const std::string signing_input = std::string(kHeaderSegment) + ".";
  const Sha256Digest signature = HmacSha256("", signing_input);
  EXPECT_EQ(token, signing_input + "." +
                       Jwt::Base64UrlEncode({reinterpret_cast<const char*>(signature.data()), signature.size()}));
  EXPECT_EQ(token, "eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzI1NiJ9..4v5vw0MMdpSWHbfmIMzdzFs7IChyoeySgUnh6C3RBeQ");
}

TEST(JwtEncodeHs256, AnAbsentKeyIsTheEmptyKey) {
  EXPECT_EQ(Jwt::EncodeHs256("{}", std::nullopt), Jwt::EncodeHs256("{}", ""));
  // A single space is a key of its own and isn't treated as absent.
  EXPECT_NE(Jwt::EncodeHs256("{}", std::nullopt), Jwt::EncodeHs256("{}", " "));
}

TEST(JwtEncodeHs256, UsesTheKeyTextsUtf8BytesUnchanged) {
  // "clé": the é contributes its two UTF-8 bytes; the value comes from an
  // independent HMAC implementation.
  EXPECT_EQ(Jwt::EncodeHs256("{}", "cl\xC3\xA9"),
            "eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzI1NiJ9.e30.hFJCf6DOS-n-0VzF_fbk9mkZhqmouQj15iYtqfgDpXk");
  // Not trimmed and not Base64-decoded.
  EXPECT_NE(Jwt::EncodeHs256("{}", "a2V5"), Jwt::EncodeHs256("{}", "key"));
  // Surrounding spaces belong to the key, so text read from a file with stray blanks signs
  // differently.
  EXPECT_NE(Jwt::EncodeHs256("{}", " key "), Jwt::EncodeHs256("{}", "key"));
}

TEST(JwtEncodeHs256, IsDeterministicAndCarriesThePayloadBytesUnchanged) {
  const std::string payload = "{\"a\":\"\xC3\xA9\",\"b\":[1,2]}\n";
  const std::string token = Jwt::EncodeHs256(payload, "key");
  EXPECT_EQ(token, Jwt::EncodeHs256(payload, "key"));
  const std::size_t first = token.find('.');
  const std::size_t second = token.find('.', first + 1);
  // Cuts out the part between the two dots and decodes it. The two bytes of the é and the final
  // newline have to come back, so the payload is neither re-encoded nor trimmed.
  EXPECT_EQ(Base64UrlDecode(token.substr(first + 1, second - first - 1)), payload);
}

}  // namespace
}  // namespace tavlin
