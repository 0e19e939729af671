/*
 * Checks the address and time-out that the SDK uses for its verification service, first as built
 * and then under a scoped test override.
 */
#include "sdk/net/verification_api.h"

#include <gtest/gtest.h>

#include "sdk/maker_settings.h"

namespace tavlin {
namespace {

using namespace std::chrono_literals;

// rfind with position 0 can match only at the start, so a result of 0 means the address begins
// with https.
TEST(VerificationApi, IsWhereTheBuildSettingsSayWithATenSecondTimeOut) {
  EXPECT_EQ(VerificationApiBaseUrl(), maker::kVerificationApiBaseUrl);
  EXPECT_EQ(VerificationApiBaseUrl().rfind("https://", 0), 0u);
  EXPECT_EQ(VerificationApiRequestTimeout(), 10s);
}

TEST(VerificationApi, ATestGuardPointsItElsewhereForItsLifeOnly) {
  {
    // The address is merely read back; nothing connects to it.
    ScopedVerificationApiForTesting api("https://127.0.0.1:1", 250ms);
    EXPECT_EQ(VerificationApiBaseUrl(), "https://127.0.0.1:1");
    EXPECT_EQ(VerificationApiRequestTimeout(), 250ms);
  }
  EXPECT_EQ(VerificationApiBaseUrl(), maker::kVerificationApiBaseUrl);
  EXPECT_EQ(VerificationApiRequestTimeout(), 10s);
}

}  // namespace
}  // namespace tavlin
