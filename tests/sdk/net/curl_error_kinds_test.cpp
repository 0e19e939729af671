#include "sdk/net/curl_error_kinds.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace tavlin::net {
namespace {

struct KindCase {
  CURLcode code;
  long connect_status;
  HttpRequestErrorKind kind;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << curl_easy_strerror(c.code) << " / " << c.connect_status; }


class CurlErrorKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(CurlErrorKindTest, NamesTheFailure) {
  EXPECT_EQ(KindOfCurlError(GetParam().code, GetParam().connect_status), GetParam().kind)
      << curl_easy_strerror(GetParam().code);
}

using K = HttpRequestErrorKind;
INSTANTIATE_TEST_SUITE_P(
    Codes, CurlErrorKindTest,
    ::testing::Values(KindCase{CURLE_COULDNT_RESOLVE_HOST, 0, K::NameResolutionError},
                      KindCase{CURLE_COULDNT_RESOLVE_PROXY, 0, K::NameResolutionError},
                      KindCase{CURLE_COULDNT_CONNECT, 0, K::ConnectionError},
                      KindCase{CURLE_RECV_ERROR, 0, K::ConnectionError},
                      KindCase{CURLE_SEND_ERROR, 0, K::ConnectionError},
                      KindCase{CURLE_PEER_FAILED_VERIFICATION, 0, K::SecureConnectionError},
                      KindCase{CURLE_SSL_CONNECT_ERROR, 0, K::SecureConnectionError},
                      KindCase{CURLE_WEIRD_SERVER_REPLY, 0, K::InvalidResponse},
                      KindCase{CURLE_GOT_NOTHING, 0, K::ResponseEnded},
                      KindCase{CURLE_PARTIAL_FILE, 0, K::ResponseEnded},
                      KindCase{CURLE_HTTP2, 0, K::HttpProtocolError},
                      KindCase{CURLE_LOGIN_DENIED, 0, K::UserAuthenticationError},
                      KindCase{CURLE_PROXY, 0, K::ProxyTunnelError},
                      KindCase{CURLE_RECV_ERROR, 407, K::ProxyTunnelError},
                      KindCase{CURLE_RECV_ERROR, 200, K::ConnectionError},
                      KindCase{CURLE_FILESIZE_EXCEEDED, 0, K::ConfigurationLimitExceeded},
                      KindCase{CURLE_OUT_OF_MEMORY, 0, K::Unknown}));

TEST(HttpRequestErrorKindName, IsTheKindsName) {
  EXPECT_EQ(HttpRequestErrorKindName(K::SecureConnectionError), "SecureConnectionError");
  EXPECT_EQ(HttpRequestErrorKindName(K::ProxyTunnelError), "ProxyTunnelError");
}

}  // namespace
}  // namespace tavlin::net
