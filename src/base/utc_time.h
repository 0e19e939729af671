#pragma once

#include <compare>
#include <cstdint>

namespace tavlin {

// An instant in UTC as 100-nanosecond intervals since 0001-01-01T00:00:00 UTC.
struct UtcTime {
  std::int64_t ticks = 0;

  static constexpr std::int64_t kTicksPerSecond = 10000000;

  // Seconds from `earlier` to this instant, as a real number (negative when
  // `earlier` lies after it).
  double SecondsSince(UtcTime earlier) const {
    return static_cast<double>(ticks - earlier.ticks) / static_cast<double>(kTicksPerSecond);
  }
  friend constexpr auto operator<=>(UtcTime, UtcTime) = default;
};

}  // namespace tavlin
