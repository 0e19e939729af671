#include <gtest/gtest.h>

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
        "https://[zz]/", "1https://host/", "https://ho\tst/", "https://a/b c"}) {
    EXPECT_FALSE(ParseAbsoluteUrl(text).has_value()) << text;
  }
  EXPECT_THROW(ParseAbsoluteUrlOrThrow("not a url"), InvalidArgumentError);
}

TEST(ParseAbsoluteUrl, TellsAddressLiteralsFromNames) {
  EXPECT_TRUE(ParseAbsoluteUrl("https://10.0.0.1/")->HostIsIpv4Literal());
  EXPECT_FALSE(ParseAbsoluteUrl("https://10.0.0.256/")->HostIsIpv4Literal());
  EXPECT_FALSE(ParseAbsoluteUrl("https://10.0.0/")->HostIsIpv4Literal());
  EXPECT_FALSE(ParseAbsoluteUrl("https://1.example/")->HostIsIpv4Literal());
  const auto v6 = ParseAbsoluteUrl("https://[fe80::1]/");
  EXPECT_TRUE(v6->HostIsIpv6Literal());
  EXPECT_EQ(v6->BareHost(), "fe80::1");
}

}  // namespace
}  // namespace tavlin
