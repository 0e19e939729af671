#include <time.h>

#include "platform/linux/linux_clock.h"

namespace tavlin::platform::linux_standin {

win32::FILETIME_TICKS LinuxClock::GetSystemTimePreciseAsFileTime() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;
  return kUnixEpochAsFileTime + static_cast<std::uint64_t>(ts.tv_sec) * 10000000ULL +
         static_cast<std::uint64_t>(ts.tv_nsec) / 100;
}

}  // namespace tavlin::platform::linux_standin
