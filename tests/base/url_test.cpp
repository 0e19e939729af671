#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "base/errors.h"
#include "base/url.h"

namespace tavlin {
namespace {

struct UrlCase {
  const char* text;
  const char* scheme;
  const char* host;
  int port;  // the effective port; -1: none
  const char* rest;
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.text; }


class ParseAbsoluteUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ParseAbsoluteUrlTest, ReadsSchemeHostPortAndRest) {
  const UrlCase& c = GetParam();
  const auto url = ParseAbsoluteUrl(c.text);
  ASSERT_TRUE(url.has_value()) << c.text;
  EXPECT_EQ(url->scheme, c.scheme);
  EXPECT_EQ(url->host, c.host);
  EXPECT_EQ(url->Port() ? *url->Port() : -1, c.port);
  EXPECT_EQ(url->rest, c.rest);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, ParseAbsoluteUrlTest,
    ::testing::Values(UrlCase{"https://api.example.com/v1/config?installId=x", "https", "api.example.com", 443,
                              "/v1/config?installId=x"},
                      UrlCase{"HTTP://Example.COM:8080", "http", "example.com", 8080, ""},
                      UrlCase{"https://127.0.0.1:52517/v1", "https", "127.0.0.1", 52517, "/v1"},
                      UrlCase{"https://[::1]:8443/x", "https", "[::1]", 8443, "/x"},
                      UrlCase{"https://user:pw@host/", "https", "host", 443, "/"},
                      UrlCase{"ftp://files.example.com/", "ftp", "files.example.com", -1, "/"},
                      UrlCase{"http://host:/", "http", "host", 80, "/"}));

TEST(ParseAbsoluteUrl, RefusesWhatIsNotAnAbsoluteUrl) {
  for (const char* text :
       {"", "/v1/config", "example.com", "https:/example.com", "https://", "https://:443/",
        "https://exa mple.com/", "https://host:99999/", "https://host:8a/", "https://[::1/",
        "https://[zz]/", "1https://host/", "https://ho\tst/", "https://h\xC3\xA9st/",
        "https://us er@host/"}) {
    EXPECT_FALSE(ParseAbsoluteUrl(text).has_value()) << text;
  }
  EXPECT_THROW(ParseAbsoluteUrlOrThrow("not a url"), InvalidArgumentError);
}

TEST(ParseAbsoluteUrl, RefusesMalformedAddressLiteralsAndUserInfo) {
  for (const char* text : {
           "p://[E:]",                   // a trailing single colon
           "h://[aa:EEEEEc5c]/",         // a group of eight digits, and too few groups
           "h://[00000000400000:000]/",  // a group of fourteen digits
           "h://[1:2:3:4:5:6:7:8:9]/",   // nine groups
           "h://[1::2::3]/",             // two gaps
           "h://[1:2:3:4:5:6:7:8::]/",   // a gap for no group
           "h://[:1::]/",                // a leading single colon
           "h://[::1.2.3]/",             // a short IPv4 tail
           "h://[::01.2.3.4]/",          // a leading zero in the tail
           "h://[fe80::1%25eth0]/",      // a zone
           "h://[]/",
           "h://2.0.02.6/",              // a leading zero
           "h://127.1/",                 // fewer than four parts
           "h://1.2.3.4.5/",
           "h://1.2.3.256/",
           "h://1.2.3.4./",
           "h://0x7f.0.0.1/",            // hexadecimal
           "h://4294967295/",            // one number
           "h://host.0x1/",              // a last label that is a number
           "h://@@-",                    // user info holding "@"
           "h://a@b@c/",
           "h://us\"er@host/",
           "h://user%4@host/",
       }) {
    EXPECT_FALSE(ParseAbsoluteUrl(text).has_value()) << text;
  }
}

TEST(ParseAbsoluteUrl, AcceptsWellFormedAddressesNamesAndUserInfo) {
  struct Case {
    const char* text;
    const char* host;
    bool ipv4;
  } cases[] = {
      {"https://10.0.0.1/", "10.0.0.1", true},
      {"https://0.0.0.0/", "0.0.0.0", true},
      {"https://255.255.255.255/", "255.255.255.255", true},
      {"https://1.example/", "1.example", false},
      {"https://10.0.0.x/", "10.0.0.x", false},
      {"https://0x.example/", "0x.example", false},
      {"https://[::]/", "[::]", false},
      {"https://[1::]/", "[1::]", false},
      {"https://[FE80::A:1]/", "[fe80::a:1]", false},
      {"https://[::ffff:192.0.2.1]:8443/", "[::ffff:192.0.2.1]", false},
      {"https://[1:2:3:4:5:6:7::]/", "[1:2:3:4:5:6:7::]", false},
      {"https://[1:2:3:4:5:6:192.0.2.1]/", "[1:2:3:4:5:6:192.0.2.1]", false},
      {"https://user:p%40ss!$&'()*+,;=@host/", "host", false},
      {"https://@host/", "host", false},
  };
  for (const auto& c : cases) {
    const auto url = ParseAbsoluteUrl(c.text);
    ASSERT_TRUE(url.has_value()) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->HostIsIpv4Literal(), c.ipv4) << c.text;
  }
  EXPECT_EQ(ParseAbsoluteUrl("https://user:p%40ss@host/")->user_info, "user:p%40ss");
  EXPECT_EQ(ParseAbsoluteUrl("https://@host/")->user_info, "");
}

TEST(ParseAbsoluteUrl, ThePathQueryAndFragmentMayHoldWhatTheRequestLineEscapes) {
  const auto url = ParseAbsoluteUrl("https://api.example/v1/config?installId=my install \xC3\xA9\t1#x y");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->host, "api.example");
  EXPECT_EQ(url->rest, "/v1/config?installId=my install \xC3\xA9\t1#x y");
}

TEST(ParseAbsoluteUrl, TheErrorDoesNotQuoteTheText) {
  try {
    ParseAbsoluteUrlOrThrow("https://host:99999/installId=secret-id");
    FAIL() << "no error";
  } catch (const InvalidArgumentError& e) {
    EXPECT_EQ(std::string(e.what()).find("secret-id"), std::string::npos) << e.what();
  }
}

TEST(ParseAbsoluteUrl, TellsAddressLiteralsFromNames) {
  EXPECT_TRUE(ParseAbsoluteUrl("https://10.0.0.1/")->HostIsIpv4Literal());
  EXPECT_FALSE(ParseAbsoluteUrl("https://1.example/")->HostIsIpv4Literal());
  const auto v6 = ParseAbsoluteUrl("https://[fe80::1]/");
  EXPECT_TRUE(v6->HostIsIpv6Literal());
  EXPECT_FALSE(v6->HostIsIpv4Literal());
  EXPECT_EQ(v6->BareHost(), "fe80::1");
}

TEST(AddressLiterals, ReadTheBytesOfTheAddress) {
  EXPECT_EQ(ParseIpv4Literal("192.0.2.255"), (std::array<std::uint8_t, 4>{192, 0, 2, 255}));
  EXPECT_EQ(ParseIpv6Literal("2001:db8::ff00:42:8329"),
            (std::array<std::uint8_t, 16>{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0xff, 0x00, 0x00,
                                          0x42, 0x83, 0x29}));
  EXPECT_EQ(ParseIpv6Literal("::ffff:1.2.3.4"),
            (std::array<std::uint8_t, 16>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 1, 2, 3, 4}));
  EXPECT_EQ(ParseIpv6Literal("1::"),
            (std::array<std::uint8_t, 16>{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(EscapeUrlForRequest, EscapesSpaceControlCharactersAndNonAsciiAsUtf8) {
  struct Case {
    std::string url;
    std::string escaped;
  } cases[] = {
      {"https://api.example/v1/config?installId=0f8fad5b-d9cb-469f-a165-70867728950e",
       "https://api.example/v1/config?installId=0f8fad5b-d9cb-469f-a165-70867728950e"},
      {"https://api.example/v1/config?installId=my install", "https://api.example/v1/config?installId=my%20install"},
      {"https://h/?id=caf\xC3\xA9\xF0\x9F\x98\x80", "https://h/?id=caf%C3%A9%F0%9F%98%80"},
      {std::string("https://h/?id=a\tb\r\nc\x7F\0d", 23), "https://h/?id=a%09b%0D%0Ac%7F%00d"},
      {"https://h/?id=\xE2\x82x\xFF", "https://h/?id=%EF%BF%BDx%EF%BF%BD"},  // invalid UTF-8 as U+FFFD
      {"https://h/a%20b?q=\"<>`{|}^\\", "https://h/a%20b?q=\"<>`{|}^\\"},
      {"https://h/?", "https://h/?"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeUrlForRequest(c.url), c.escaped) << c.url;
}

TEST(PercentEncode, KeepsOnlyTheUnreservedCharacters) {
  EXPECT_EQ(PercentEncode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(PercentEncode("a b+/?#%\xC3\xA9"), "a%20b%2B%2F%3F%23%25%C3%A9");
  EXPECT_EQ(PercentEncode(std::string("\0\xFF", 2)), "%00%FF");
  EXPECT_EQ(PercentEncode(""), "");
}

}  // namespace
}  // namespace tavlin
