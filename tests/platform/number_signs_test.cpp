/*
 * Checks the sign strings taken from the user's locale settings. A fake environment supplies both
 * settings while a scoped override makes it current, and UserNumberSigns is asked again after
 * every change, so it has to read the settings afresh each time.
 */
#include "platform/number_signs.h"

#include <gtest/gtest.h>

#include "fakes/simple_fakes.h"
#include "platform/seam.h"

namespace tavlin::testing {
namespace {

TEST(NumberSignsTest, AreTheUsersWithTheFallbacksForEmptySettings) {
  FakeEnvironment environment;
  platform::ScopedOverride<platform::Environment> use(environment);
  environment.SetLocaleInfo(win32::LOCALE_SPOSITIVESIGN, "");
  environment.SetLocaleInfo(win32::LOCALE_SNEGATIVESIGN, "\xE2\x88\x92");
  platform::NumberSigns signs = platform::UserNumberSigns();
  EXPECT_EQ(signs.positive, "+");
  EXPECT_EQ(signs.negative, "\xE2\x88\x92");

  // The roles swap here, so each sign is tried once set and once empty.
  environment.SetLocaleInfo(win32::LOCALE_SPOSITIVESIGN, "plus");
  environment.SetLocaleInfo(win32::LOCALE_SNEGATIVESIGN, "");
  signs = platform::UserNumberSigns();
  EXPECT_EQ(signs.positive, "plus");
  EXPECT_EQ(signs.negative, "-");
}

}  // namespace
}  // namespace tavlin::testing
