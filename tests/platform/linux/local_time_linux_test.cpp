// The local time zone of the C library, set through TZ in this process.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/local_time.h"
#include "support/calendar.h"

namespace tavlin::platform {
namespace {

using testing::TicksOf;

// Lets a test change the zone of the whole process and puts the old one back afterwards, so that
// later tests do not inherit it.
class LocalTimeZoneTest : public ::testing::Test {
 protected:
  void UseTimeZone(const char* zone) {
    if (!changed_) {
      changed_ = true;
      // Saved only before the first change, because a test that switches zones twice would
      // otherwise save its own first zone. An unset TZ stays an empty optional, distinct from a TZ
      // set to empty text.
      if (const char* old = ::getenv("TZ")) previous_ = old;
    }
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  void TearDown() override {
    if (!changed_) return;
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  // The C library quietly falls back to UTC for a zone it cannot find, so a test has to skip
  // instead of failing on the offset.
  static bool HaveZone(const char* name) {
    return std::filesystem::exists(std::filesystem::path("/usr/share/zoneinfo") / name);
  }

 private:
  bool changed_ = false;
  std::optional<std::string> previous_;
};

TEST_F(LocalTimeZoneTest, UtcHasOffsetZero) {
  // This form spells out the offset itself and needs no zone files, hence no HaveZone check.
  UseTimeZone("UTC0");
  const std::int64_t utc = TicksOf(2025, 3, 4, 9, 15);
  const LocalTime local = ToLocalTime(utc);
  EXPECT_EQ(local.offset_minutes, 0);
  EXPECT_EQ(local.ticks, utc);
}

TEST_F(LocalTimeZoneTest, TheRepeatedHourAtTheEndOfDaylightSavingCarriesTwoOffsets) {
  if (!HaveZone("Europe/Berlin")) GTEST_SKIP() << "tzdata is not installed";
  UseTimeZone("Europe/Berlin");
  // 2025-10-26: 03:00 CEST becomes 02:00 CET at 01:00 UTC.
  const LocalTime first = ToLocalTime(TicksOf(2025, 10, 26, 0, 30));
  const LocalTime second = ToLocalTime(TicksOf(2025, 10, 26, 1, 30));
  EXPECT_EQ(first.offset_minutes, 120);
  EXPECT_EQ(second.offset_minutes, 60);
  // 00:30 plus 120 minutes and 01:30 plus 60 minutes both give 02:30, so only the offset tells the
  // two moments apart.
  EXPECT_EQ(first.ticks, TicksOf(2025, 10, 26, 2, 30));
  EXPECT_EQ(second.ticks, TicksOf(2025, 10, 26, 2, 30));
}

TEST_F(LocalTimeZoneTest, AnOffsetWithMinutesAndAWesternZone) {
  if (!HaveZone("Asia/Kathmandu") || !HaveZone("America/St_Johns")) GTEST_SKIP() << "tzdata is not installed";
  UseTimeZone("Asia/Kathmandu");
  EXPECT_EQ(ToLocalTime(TicksOf(2025, 1, 15, 12, 0)).offset_minutes, 5 * 60 + 45);
  UseTimeZone("America/St_Johns");
  EXPECT_EQ(ToLocalTime(TicksOf(2025, 1, 15, 12, 0)).offset_minutes, -(3 * 60 + 30));
}

}  // namespace
}  // namespace tavlin::platform
