// The address literals of the URL reading against the platform's own
// inet_pton: a table of hand-picked texts, then many generated ones (real
// addresses in every written form, each with small damage done to it, and
// random texts over the characters that matter).

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/url.h"

namespace tavlin {
namespace {

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> PlatformReading(int family, const std::string& text) {
  std::array<std::uint8_t, N> bytes{};
  if (::inet_pton(family, text.c_str(), bytes.data()) != 1) return std::nullopt;
  return bytes;
}

void ExpectSameReading(const std::string& text) {
  EXPECT_EQ(ParseIpv4Literal(text), PlatformReading<4>(AF_INET, text)) << "IPv4 \"" << text << "\"";
  EXPECT_EQ(ParseIpv6Literal(text), PlatformReading<16>(AF_INET6, text)) << "IPv6 \"" << text << "\"";
}

TEST(AddressLiteralLinuxTest, TheTableReadsAsInetPtonReadsIt) {
  for (const char* text : {
           "", "0.0.0.0", "1.2.3.4", "255.255.255.255", "256.1.1.1", "01.2.3.4", "1.2.3.04", "0.0.0.00",
           "1.2.3", "1.2.3.4.", ".1.2.3.4", "1..2.3", "1.2.3.4.5", "1.2.3.-4", "+1.2.3.4", "1.2.3.4 ",
           "0x7f.0.0.1", "2.0.02.6", "1234.1.1.1", "::", ":::", "::1", "1::", "1:2:3:4:5:6:7:8",
           "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7::", "::2:3:4:5:6:7:8", "1::2::3", ":1::", "1::2:",
           "E:", "aa:EEEEEc5c", "00000000400000:000", "0000:0000:0000:0000:0000:0000:0000:0001",
           "00000:0:0:0:0:0:0:1", "fe80::1%eth0", "[::1]", "::ffff:1.2.3.4", "::1.2.3.4",
           "1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:7:1.2.3.4", "::1.2.3.4:5", "::1.2.3", "::01.2.3.4",
           "::a.2.3.4", "::1234.1.1.1", "1.2.3.4::", "::ffff:256.0.0.1", "g::", "::G", "1:2:3:4:5:6:7:8:",
           ":", "1", "1.", "::ffff:1.2.3.4.",
       }) {
    ExpectSameReading(text);
  }
}

std::string Damaged(std::string text, std::mt19937& random) {
  static constexpr char kAlphabet[] = "0123456789abcdefABCDEFgx:.%[] ";
  std::uniform_int_distribution<int> pick_char(0, sizeof kAlphabet - 2);
  const int edits = std::uniform_int_distribution<int>(0, 2)(random);
  for (int i = 0; i < edits; ++i) {
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
    switch (std::uniform_int_distribution<int>(0, 2)(random)) {
      case 0: text.insert(at, 1, kAlphabet[pick_char(random)]); break;
      case 1:
        if (at < text.size()) text.erase(at, 1);
        break;
      default:
        if (at < text.size()) text[at] = kAlphabet[pick_char(random)];
        break;
    }
  }
  return text;
}

// An IPv6 address written in one of its forms: full, with leading zeros,
// compressed by inet_ntop, or with an IPv4 tail.
std::string WrittenIpv6(std::mt19937& random) {
  std::array<std::uint8_t, 16> bytes{};
  const int kind = std::uniform_int_distribution<int>(0, 3)(random);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Runs of zero groups, so that "::" has somewhere to stand.
    const bool zero = std::uniform_int_distribution<int>(0, 2)(random) == 0;
    bytes[i] = zero ? 0 : static_cast<std::uint8_t>(random());
  }
  char text[INET6_ADDRSTRLEN];
  if (kind == 0) {
    ::inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
    return text;
  }
  std::string out;
  for (std::size_t group = 0; group < 8; ++group) {
    if (kind == 3 && group == 6) {
      ::inet_ntop(AF_INET, bytes.data() + 12, text, sizeof text);
      return out + text;
    }
    std::snprintf(text, sizeof text, kind == 1 ? "%04x" : "%x", (bytes[2 * group] << 8) | bytes[2 * group + 1]);
    out += text;
    if (group < 7) out += ':';
  }
  return out;
}

TEST(AddressLiteralLinuxTest, GeneratedTextsReadAsInetPtonReadsThem) {
  std::mt19937 random(20260101);
  for (int i = 0; i < 20000; ++i) {
    const std::string v6 = WrittenIpv6(random);
    ExpectSameReading(v6);
    ExpectSameReading(Damaged(v6, random));

    char text[INET_ADDRSTRLEN];
    const std::uint32_t address = static_cast<std::uint32_t>(random());
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    ExpectSameReading(text);
    ExpectSameReading(Damaged(text, random));

    // Short random texts over the characters of both forms.
    static constexpr char kAlphabet[] = "0123:.af";
    std::string noise(std::uniform_int_distribution<std::size_t>(0, 12)(random), ' ');
    for (char& c : noise) c = kAlphabet[std::uniform_int_distribution<int>(0, 7)(random)];
    ExpectSameReading(noise);
    if (::testing::Test::HasFailure()) break;  // one failing text is enough to read
  }
}

}  // namespace
}  // namespace tavlin
