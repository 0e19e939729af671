#pragma once
// Wall-clock facility of the platform seam.
//
// Thread contract: every call may come from any thread. The hook callback
// calls GetSystemTimePreciseAsFileTime, so implementations of it neither lock
// nor allocate; the local-time conversion may do both (it reads the time
// zone's rules).

#include "platform/seam.h"
#include "platform/win32/types.h"

namespace tavlin::platform {

class Clock {
 public:
  virtual ~Clock() = default;

  // GetSystemTimePreciseAsFileTime: UTC now, in 100-ns intervals since 1601-01-01.
  virtual win32::FILETIME_TICKS GetSystemTimePreciseAsFileTime() = 0;

  // SystemTimeToTzSpecificLocalTimeEx for the time zone currently in force,
  // with its daylight-saving rules for the year in question: the local time
  // at the UTC instant `universal`. ERROR_SUCCESS, or the call's error code.
  virtual win32::DWORD SystemTimeToTzSpecificLocalTimeEx(const win32::SYSTEMTIME& universal,
                                                         win32::SYSTEMTIME* local) = 0;
};

template <>
Clock& System<Clock>();

// 100-ns intervals between 0001-01-01 and 1601-01-01, and between 0001-01-01
// and the Unix epoch (1970-01-01).
inline constexpr std::int64_t kTicksFrom0001To1601 = 504911232000000000;
inline constexpr std::int64_t kTicksFrom0001To1970 = 621355968000000000;

// UTC now as 100-ns intervals since 0001-01-01T00:00:00 UTC.
inline std::int64_t UtcNowTicks() {
  return static_cast<std::int64_t>(Get<Clock>().GetSystemTimePreciseAsFileTime()) +
         kTicksFrom0001To1601;
}

}  // namespace tavlin::platform
