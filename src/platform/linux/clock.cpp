/*
 * Reads the real-time clock and turns UTC into local time for the Windows-style interface, working
 * in ticks of 100 ns that count from 1601 for the first and from the year 0001 for the second.
 */
#include <time.h>

#include "platform/linux/linux_clock.h"
#include "platform/local_time.h"

namespace tavlin::platform::linux_standin {

win32::FILETIME_TICKS LinuxClock::GetSystemTimePreciseAsFileTime() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;
  return kUnixEpochAsFileTime + static_cast<std::uint64_t>(ts.tv_sec) * 10000000ULL +
         static_cast<std::uint64_t>(ts.tv_nsec) / 100;
}

win32::DWORD LinuxClock::SystemTimeToTzSpecificLocalTimeEx(const win32::SYSTEMTIME& universal,
                                                           win32::SYSTEMTIME* local) {
  constexpr std::int64_t kTicksPerSecond = 10000000;
  const std::int64_t ticks = TicksFromSystemTime(universal);
  const std::int64_t since_epoch = ticks - kTicksFrom0001To1970;
  std::int64_t whole_seconds = since_epoch / kTicksPerSecond;
  // Division rounds toward zero, so half a second before 1970, -5000000 ticks, gives 0 with a
  // negative remainder and becomes second -1.
  if (since_epoch % kTicksPerSecond < 0) --whole_seconds;  // floor, for instants before 1970
  const time_t seconds = static_cast<time_t>(whole_seconds);
  tm fields{};
  // `local` is left untouched when the C library cannot convert the instant.
  if (::localtime_r(&seconds, &fields) == nullptr) return win32::ERROR_INVALID_PARAMETER;
  // tm_gmtoff is the offset in force at that instant, daylight saving included.
  *local = SystemTimeFromTicks(ticks + static_cast<std::int64_t>(fields.tm_gmtoff) * kTicksPerSecond);
  return win32::ERROR_SUCCESS;
}

}  // namespace tavlin::platform::linux_standin
