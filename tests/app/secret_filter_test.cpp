#include "TavlinVerify.App/reporting/secret_filter.h"

#include <gtest/gtest.h>

namespace tavlin::app {
namespace {

TEST(SecretFilterTest, FiltersSecretsAndKeepsTheRest) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"Authorization: Bearer pk_live_51abc\r\nHost: x", "Authorization: [Filtered]\r\nHost: x"},
      {"authorization=prk_123&userId=u1", "authorization=[Filtered]&userId=u1"},
      {"authorization=Bearer abc123 next", "authorization=[Filtered] next"},
      {"{\"authorization\":\"pk_live_51abc\",\"userId\":\"u1\"}", "{\"authorization\":\"[Filtered]\",\"userId\":\"u1\"}"},
      {"{\"dk\":\"c2lnbmluZyBrZXk=\",\"meta\":{\"code\":200}}", "{\"dk\":\"[Filtered]\",\"meta\":{\"code\":200}}"},
      {"{\"dk\": \"a\\\"b\"}", "{\"dk\": \"[Filtered]\"}"},
      {"publishableKey=pk_live_1 installId=abc", "publishableKey=[Filtered] installId=abc"},
      {"X-Api-Key: 5f3c91 next", "X-Api-Key: [Filtered] next"},
      {"?access_token=abc123&x=1", "?access_token=[Filtered]&x=1"},
      {"client_secret = 's3cr3t'", "client_secret = '[Filtered]'"},
      {"sent Bearer eyJhbGciOi.eyJzdWIi.c2ln", "sent Bearer [Filtered]"},
      {"token eyJhbGciOiJIUzI1NiJ9.eyJhIjoxfQ.sig-_nature rest", "token [Filtered] rest"},
      {"Basic dXNlcjpwYXNz", "Basic [Filtered]"},
      {"via http://user:p4ss@proxy.example:8080/", "via http://[Filtered]@proxy.example:8080/"},
      {"-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\nafter", "[Filtered]\nafter"},
      {"-----BEGIN EC PRIVATE KEY-----\nMHc", "[Filtered]"},
      // Left alone: no secret in sight.
      {"The registry key path does not begin with a root key name", nullptr},
      {"Basic authentication failed; a basic check", nullptr},
      {"Failed to bind to address http://127.0.0.1:52516: address already in use.", nullptr},
      {"Invalid URI: \"https://api.example/v1/config?installId=abc\"", nullptr},
      {"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----", nullptr},
      {"key path", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScrubSecrets(c.text), c.expected ? c.expected : c.text) << c.text;
  }
}

}  // namespace
}  // namespace tavlin::app
