#include "TavlinVerify.App/reporting/sentry_dsn.h"

#include <gtest/gtest.h>

#include "TavlinVerify.App/reporting/configure_error_reporting.h"
#include "app/dsn_fixture.h"
#include "base/errors.h"

namespace tavlin::app {
namespace {

using testing::kConfiguredDsn;

TEST(SentryDsnTest, TheBuildsScramblingDecodesBackToTheText) {
  // The fixture was scrambled at configure time by the build's CMake
  // function, with a key of several UTF-8 bytes that is shorter than the DSN.
  EXPECT_EQ(SentryDsn::Decode(testing::kFixtureDsnScrambled, testing::kFixtureDsnKey), testing::kFixtureDsn);
}

TEST(SentryDsnTest, DecodeGivesTheConfiguredDsnEveryTime) {
  const std::string first = SentryDsn::Decode();
  EXPECT_EQ(first, kConfiguredDsn);
  EXPECT_EQ(SentryDsn::Decode(), first);
  EXPECT_TRUE(Dsn::Parse(first).has_value());
}

TEST(SentryDsnTest, ConfigureErrorReportingSetsTheThreeOptionsOnly) {
  SentryOptions options;
  options.release = "other@1";
  options.max_queue_items = 7;
  ConfigureErrorReporting(options);
  EXPECT_EQ(options.dsn, kConfiguredDsn);
  EXPECT_TRUE(options.auto_session_tracking);
  ASSERT_TRUE(options.before_send);
  EXPECT_EQ(options.release, "other@1");
  EXPECT_EQ(options.max_queue_items, 7u);
}

TEST(SentryDsnTest, DecodeRefusesWhatIsNotBase64) {
  for (const char* bad : {"abc", "ab=c", "a===", "ab$d", "=abc", "ab==cd=="}) {
    EXPECT_THROW(SentryDsn::Decode(bad, "k"), InvalidArgumentError) << bad;
  }
  EXPECT_THROW(SentryDsn::Decode("YWJj", ""), InvalidArgumentError);
  EXPECT_EQ(SentryDsn::Decode("", "k"), "");
}

TEST(DsnTest, ReadsTheParts) {
  struct Case {
    const char* text;
    const char* envelope_url;
    const char* public_key;
    const char* project_id;
  };
  const Case cases[] = {
      {"https://abc@o1.ingest.example/42", "https://o1.ingest.example/api/42/envelope/", "abc", "42"},
      {"http://abc:secret@127.0.0.1:9000/7", "http://127.0.0.1:9000/api/7/envelope/", "abc", "7"},
      {"https://abc@Host.Example/sub/path/42", "https://host.example/sub/path/api/42/envelope/", "abc", "42"},
      {"https://abc@[::1]:8443/1", "https://[::1]:8443/api/1/envelope/", "abc", "1"},
      {"https://abc@host:443/1", "https://host:443/api/1/envelope/", "abc", "1"},
  };
  for (const Case& c : cases) {
    const auto dsn = Dsn::Parse(c.text);
    ASSERT_TRUE(dsn) << c.text;
    EXPECT_EQ(dsn->EnvelopeUrl(), c.envelope_url) << c.text;
    EXPECT_EQ(dsn->public_key, c.public_key) << c.text;
    EXPECT_EQ(dsn->project_id, c.project_id) << c.text;
  }
}

TEST(DsnTest, RefusesWhatIsNoDsn) {
  for (const char* bad : {"", "https://host/42", "https://@host/42", "https://:secret@host/42",
                          "ftp://abc@host/42", "https://abc@host", "https://abc@host/", "https://abc@host/42/",
                          "https://abc@host/42?x=1", "https://abc@host/42#f", "https://abc@host//42",
                          "abc@host/42", "https://abc@ho st/42"}) {
    EXPECT_FALSE(Dsn::Parse(bad).has_value()) << bad;
  }
}

TEST(DsnTest, TheAuthHeaderNamesThePublicKeyOnly) {
  const auto dsn = Dsn::Parse("https://pub:hidden@host/1");
  ASSERT_TRUE(dsn);
  EXPECT_EQ(dsn->AuthHeader("tavlin.reporting/1.0.18"),
            "Sentry sentry_version=7, sentry_client=tavlin.reporting/1.0.18, sentry_key=pub");
}

}  // namespace
}  // namespace tavlin::app
