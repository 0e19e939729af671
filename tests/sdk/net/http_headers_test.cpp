/*
 * Checks the header list and the parsing of credentials, both of which decide what may go into a
 * request. A table of values runs through ParseCredentials, where an absent result means that the
 * value is refused. The remaining tests work on HttpHeaders directly: order of addition, lookup
 * and removal by name, and refusal by exception.
 */
#include "sdk/net/http_headers.h"

#include <gtest/gtest.h>

#include "sdk/net/http_errors.h"

namespace tavlin::net {
namespace {

using namespace std::string_literals;

struct CredentialsCase {
  std::string value;
  std::optional<std::string> sent;
};

// PrintToString quotes the value and escapes control characters, so the rows with line breaks or a
// NUL stay readable in the test output.
void PrintTo(const CredentialsCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.value); }


class CredentialsTest : public ::testing::TestWithParam<CredentialsCase> {};

TEST_P(CredentialsTest, ReadsTheValueAsCredentials) {
  EXPECT_EQ(ParseCredentials(GetParam().value), GetParam().sent) << "[" << GetParam().value << "]";
}

// Outer blanks are dropped and the run after the scheme shrinks to one space. The first word must
// be a token, which rules out the slash in "pk/live" and the equals sign in "key=value"; after a
// scheme both are allowed, as in "Bearer a=b". CR, LF and NUL are refused even there, because a
// line break would start a new header.
INSTANTIATE_TEST_SUITE_P(
    Values, CredentialsTest,
    ::testing::Values(
        // A single token, as the publishable key is, goes unchanged.
        CredentialsCase{"pk_live_0123456789abcdef", "pk_live_0123456789abcdef"},
        CredentialsCase{"Bearer abc.def-ghi", "Bearer abc.def-ghi"},
        CredentialsCase{"Bearer    abc  ", "Bearer abc"},
        CredentialsCase{"  Basic\tdXNlcjpwdw==", "Basic dXNlcjpwdw=="},
        CredentialsCase{"Bearer a=b, c=\"d\"", "Bearer a=b, c=\"d\""},
        CredentialsCase{"pk_test ", "pk_test"},
        CredentialsCase{"", std::nullopt},
        CredentialsCase{"   ", std::nullopt},
        CredentialsCase{"pk/live", std::nullopt},
        CredentialsCase{"key=value", std::nullopt},
        CredentialsCase{"/leading", std::nullopt},
        CredentialsCase{"Bearer abc\r\nX-Injected: 1", std::nullopt},
        CredentialsCase{"Bearer a\nb", std::nullopt},
        CredentialsCase{"Bearer a\0b"s, std::nullopt}));

TEST(HttpHeaders, KeepsTheOrderOfAddition) {
  HttpHeaders headers;
  headers.Add("Authorization", "pk_test");
  headers.Add("X-Tavlin-Companion-App-Version", "1.0.18");
  headers.Add("X-Tavlin-User-Agent", "");
  ASSERT_EQ(headers.entries().size(), 3u);
  EXPECT_EQ(headers.entries()[0].name, "Authorization");
  EXPECT_EQ(headers.entries()[1].name, "X-Tavlin-Companion-App-Version");
  EXPECT_EQ(headers.entries()[2].name, "X-Tavlin-User-Agent");
  // The lookup ignores case, and a header with an empty value is found as "", which differs from a
  // missing one.
  EXPECT_EQ(headers.Find("x-tavlin-user-agent"), "");
  EXPECT_EQ(headers.Find("Missing"), std::nullopt);
}

TEST(HttpHeaders, RefusesWhatWouldBreakTheMessageAndLeavesTheListAsItWas) {
  HttpHeaders headers;
  EXPECT_THROW(headers.Add("Authorization", "pk/live"), HttpHeaderFormatError);
  // Authorization has to parse as credentials, so an empty value is refused here although other
  // headers may have one.
  EXPECT_THROW(headers.Add("Authorization", ""), HttpHeaderFormatError);
  EXPECT_THROW(headers.Add("X-Tavlin-User-Agent", "Mozilla\r\nEvil: 1"), HttpHeaderFormatError);
  EXPECT_THROW(headers.Add("X-Tavlin-User-Agent", "a\0b"s), HttpHeaderFormatError);
  EXPECT_THROW(headers.Add("Bad Name", "x"), HttpHeaderFormatError);
  EXPECT_THROW(headers.Add("", "x"), HttpHeaderFormatError);
  // Each refused Add must leave nothing behind, neither the name nor a partial entry.
  EXPECT_TRUE(headers.entries().empty());
  // Other control and non-ASCII characters are the caller's to refuse.
  headers.Add("X-Tavlin-User-Agent", "tab\there");
  EXPECT_EQ(headers.entries().size(), 1u);
}

TEST(HttpHeaders, TheMessageOfARefusedCredentialNeverHoldsTheValue) {
  HttpHeaders headers;
  try {
    headers.Add("Authorization", "secret/value");
    FAIL() << "not refused";
  } catch (const HttpHeaderFormatError& e) {
    // The message may end up in a log, so it must not repeat the credential.
    EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
  }
}

TEST(HttpHeaders, RemoveDropsEveryHeaderOfTheName) {
  HttpHeaders headers;
  headers.Add("Authorization", "a");
  headers.Add("X-Other", "b");
  // Removal matches the name without regard to case and leaves the other headers in place.
  headers.Remove("AUTHORIZATION");
  ASSERT_EQ(headers.entries().size(), 1u);
  EXPECT_EQ(headers.entries()[0].name, "X-Other");
}

}  // namespace
}  // namespace tavlin::net
