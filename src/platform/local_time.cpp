/*
 * Splits 100-ns tick counts into SYSTEMTIME fields, joins them again, and builds local time from
 * the two. ToLocalTime turns the UTC ticks into a record, has the Clock facility apply the zone
 * rules, and measures the distance between both records in ticks. That distance is added to the
 * original count, so precision lost in the records does not reach the result.
 */
#include "platform/local_time.h"

#include <chrono>

#include "base/errors.h"
#include "platform/clock.h"

namespace tavlin::platform {
namespace {

constexpr std::int64_t kTicksPerMillisecond = 10000;
constexpr std::int64_t kTicksPerSecond = 1000 * kTicksPerMillisecond;
constexpr std::int64_t kTicksPerMinute = 60 * kTicksPerSecond;
constexpr std::int64_t kTicksPerHour = 60 * kTicksPerMinute;
constexpr std::int64_t kTicksPerDay = 24 * kTicksPerHour;

// Days from 0001-01-01 to 1970-01-01, the epoch of std::chrono::sys_days.
constexpr std::int64_t kDaysFrom0001To1970 = 719162;

win32::WORD Field(std::int64_t value) { return static_cast<win32::WORD>(value); }

}  // namespace

// Division truncates toward zero, so the split into day and time of day needs ticks of zero or
// more. Ticks 0 give day 0, which becomes sys_days -719162: Monday, 0001-01-01.
win32::SYSTEMTIME SystemTimeFromTicks(std::int64_t ticks) {
  using namespace std::chrono;
  const std::int64_t day_number = ticks / kTicksPerDay;
  const std::int64_t in_day = ticks % kTicksPerDay;
  const sys_days date{days{day_number - kDaysFrom0001To1970}};
  const year_month_day ymd{date};
  win32::SYSTEMTIME time{};
  time.wYear = Field(static_cast<int>(ymd.year()));
  time.wMonth = Field(static_cast<unsigned>(ymd.month()));
  time.wDay = Field(static_cast<unsigned>(ymd.day()));
  time.wDayOfWeek = Field(weekday{date}.c_encoding());
  time.wHour = Field(in_day / kTicksPerHour);
  // Each remainder drops the larger units before the division: at 13:45:30, the hour remainder is
  // 45:30 and the quotient 45.
  time.wMinute = Field(in_day % kTicksPerHour / kTicksPerMinute);
  time.wSecond = Field(in_day % kTicksPerMinute / kTicksPerSecond);
  time.wMilliseconds = Field(in_day % kTicksPerSecond / kTicksPerMillisecond);
  return time;
}

// Ignores wDayOfWeek and does not validate the fields; the month must be 1 to 12 for a defined
// date.
std::int64_t TicksFromSystemTime(const win32::SYSTEMTIME& time) {
  using namespace std::chrono;
  const sys_days date{year{time.wYear} / month{time.wMonth} / day{time.wDay}};
  const std::int64_t day_number = date.time_since_epoch().count() + kDaysFrom0001To1970;
  return day_number * kTicksPerDay + time.wHour * kTicksPerHour + time.wMinute * kTicksPerMinute +
         time.wSecond * kTicksPerSecond + time.wMilliseconds * kTicksPerMillisecond;
}

LocalTime ToLocalTime(std::int64_t utc_ticks) {
  const win32::SYSTEMTIME universal = SystemTimeFromTicks(utc_ticks);
  win32::SYSTEMTIME local{};
  const win32::DWORD result = Get<Clock>().SystemTimeToTzSpecificLocalTimeEx(universal, &local);
  if (result != win32::ERROR_SUCCESS) throw Win32Error("SystemTimeToTzSpecificLocalTimeEx", result);
  // The records carry milliseconds; the offset between them applies to the full instant.
  const std::int64_t offset = TicksFromSystemTime(local) - TicksFromSystemTime(universal);
  // Two hours ahead of UTC gives 72,000,000,000 ticks, hence 120 minutes; zones behind UTC give
  // negative values.
  return LocalTime{utc_ticks + offset, static_cast<std::int32_t>(offset / kTicksPerMinute)};
}

}  // namespace tavlin::platform
