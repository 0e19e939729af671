// The local time zone of the real system.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/clock.h"
#include "platform/local_time.h"
#include "support/calendar.h"

#include "platform/windows/win32_api.h"

namespace tavlin::testing {
namespace {

// The UTC instant of a local time, by the platform's inverse conversion.
std::int64_t UtcOfLocal(std::int64_t local_ticks) {
  const win32::SYSTEMTIME local = platform::SystemTimeFromTicks(local_ticks);
  ::SYSTEMTIME in;
  // The project's SYSTEMTIME and the platform's are distinct types, so the value crosses as bytes;
  // this relies on both having the same layout.
  std::memcpy(&in, &local, sizeof in);
  TIME_ZONE_INFORMATION zone{};
  // The null argument selects the current zone, with the rules of that year.
  EXPECT_TRUE(::GetTimeZoneInformationForYear(local.wYear, nullptr, &zone));
  ::SYSTEMTIME out{};
  EXPECT_TRUE(::TzSpecificLocalTimeToSystemTime(&zone, &in, &out));
  win32::SYSTEMTIME universal;
  std::memcpy(&universal, &out, sizeof universal);
  return platform::TicksFromSystemTime(universal);
}

TEST(LocalTimeWinTest, TheLocalTimeLeadsBackToTheInstantAndItsOffsetIsWholeMinutes) {
  // January and July lie on opposite sides of a daylight saving change where the zone has one; the
  // 250 milliseconds must survive both conversions.
  for (const std::int64_t utc : {TicksOf(2025, 1, 15, 12, 0, 0, 250), TicksOf(2025, 7, 15, 12, 0, 0, 250)}) {
    const platform::LocalTime local = platform::ToLocalTime(utc);
    // A minute is 600,000,000 ticks, so an offset of 60 means 36,000,000,000.
    EXPECT_EQ(local.ticks - utc, static_cast<std::int64_t>(local.offset_minutes) * 600000000);
    EXPECT_EQ(UtcOfLocal(local.ticks), utc);
  }
}

}  // namespace
}  // namespace tavlin::testing
