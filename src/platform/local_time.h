#pragma once
// Local time over the Clock facility: the calendar arithmetic of SYSTEMTIME
// records and the conversion of a UTC instant by the local time zone's rules.

#include <cstdint>

#include "platform/win32/types.h"

namespace tavlin::platform {

// An instant's calendar fields in the proleptic Gregorian calendar, from
// 100-ns ticks since 0001-01-01 (milliseconds cut, not rounded), and back.
win32::SYSTEMTIME SystemTimeFromTicks(std::int64_t ticks);
std::int64_t TicksFromSystemTime(const win32::SYSTEMTIME& time);

struct LocalTime {
  std::int64_t ticks = 0;           // local wall-clock time, 100-ns ticks since 0001-01-01
  std::int32_t offset_minutes = 0;  // local minus UTC in force at that instant, whole minutes
};

// The local time at the UTC instant `utc_ticks` (ticks since 0001-01-01).
// Throws Win32Error when the platform cannot convert it.
LocalTime ToLocalTime(std::int64_t utc_ticks);

}  // namespace tavlin::platform
