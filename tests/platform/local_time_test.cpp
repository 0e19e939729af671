/*
 * Checks the conversion between calendar fields and 100-nanosecond ticks counted from year 1, and
 * from UTC to local time. The tick tests are plain arithmetic against known dates. The local-time
 * tests put a FakeClock in place of the program's Clock, give it an offset, a rule or a failure,
 * and then call ToLocalTime.
 */
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "fakes/simple_fakes.h"
#include "platform/clock.h"
#include "support/calendar.h"

namespace tavlin::platform {
namespace {

using testing::TicksOf;

// 60 seconds of 10,000,000 ticks; -330 minutes are thus -198,000,000,000 ticks.
constexpr std::int64_t kTicksPerMinute = 600000000;

TEST(SystemTimeTicks, MatchesTheKnownEpochs) {
  EXPECT_EQ(TicksOf(1, 1, 1, 0, 0, 0, 0), 0);
  EXPECT_EQ(TicksOf(1601, 1, 1, 0, 0, 0, 0), kTicksFrom0001To1601);
  EXPECT_EQ(TicksOf(1970, 1, 1, 0, 0, 0, 0), kTicksFrom0001To1970);
  // FakeClock's default instant, 2025-03-02T21:15:02Z, as FILETIME.
  EXPECT_EQ(TicksOf(2025, 3, 2, 21, 15, 2, 0),
            static_cast<std::int64_t>(testing::FakeClock::kDefaultNow) + kTicksFrom0001To1601);
}

TEST(SystemTimeTicks, RoundTripsTheFieldsAndCutsBelowTheMillisecond) {
  // A millisecond has 10000 ticks, so 9999 is the largest part SYSTEMTIME can't hold. Rounding up
  // instead of cutting would give March 1.
  const std::int64_t ticks = TicksOf(2024, 2, 29, 23, 59, 59, 999) + 9999;
  const win32::SYSTEMTIME t = SystemTimeFromTicks(ticks);
  EXPECT_EQ(t.wYear, 2024);
  EXPECT_EQ(t.wMonth, 2);
  EXPECT_EQ(t.wDay, 29);
  EXPECT_EQ(t.wDayOfWeek, 4);  // a Thursday
  EXPECT_EQ(t.wHour, 23);
  EXPECT_EQ(t.wMinute, 59);
  EXPECT_EQ(t.wSecond, 59);
  EXPECT_EQ(t.wMilliseconds, 999);
  EXPECT_EQ(TicksFromSystemTime(t), ticks - 9999);
}

class ToLocalTimeTest : public ::testing::Test {
 protected:
  // Declared before the override, so it is destroyed after it and the override doesn't outlive its
  // clock.
  testing::FakeClock clock;
  ScopedOverride<Clock> use_clock_{clock};
};

TEST_F(ToLocalTimeTest, AddsTheOffsetInForceAndKeepsTheSubMillisecondPart) {
  clock.SetUtcOffsetMinutes(-330);
  const std::int64_t utc = TicksOf(2025, 3, 4, 9, 15, 2, 123) + 4567;
  const LocalTime local = ToLocalTime(utc);
  EXPECT_EQ(local.offset_minutes, -330);
  EXPECT_EQ(local.ticks, utc - 330 * kTicksPerMinute);
}

TEST_F(ToLocalTimeTest, AskesTheRuleForTheInstantConverted) {
  const std::int64_t switch_at = TicksOf(2025, 10, 26, 1, 0, 0, 0);
  clock.SetOffsetRule([switch_at](std::int64_t utc) { return utc < switch_at ? 120 : 60; });
  // One tick before the switch the old offset still holds; at the switch itself the new one does.
  EXPECT_EQ(ToLocalTime(switch_at - 1).offset_minutes, 120);
  EXPECT_EQ(ToLocalTime(switch_at).offset_minutes, 60);
}

TEST_F(ToLocalTimeTest, AFailedConversionIsAnError) {
  clock.FailLocalTime(win32::ERROR_INVALID_PARAMETER);
  EXPECT_THROW(ToLocalTime(TicksOf(2025, 1, 1, 0, 0, 0, 0)), Win32Error);
}

}  // namespace
}  // namespace tavlin::platform
