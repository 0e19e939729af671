#pragma once
// Instants written as calendar fields (UTC or local wall-clock time), as
// 100-ns ticks since 0001-01-01, for tests of time conversions and stamps.

#include <cstdint>

#include "platform/local_time.h"

namespace tavlin::testing {

inline std::int64_t TicksOf(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                            int millisecond = 0) {
  win32::SYSTEMTIME t{};
  t.wYear = static_cast<win32::WORD>(year);
  t.wMonth = static_cast<win32::WORD>(month);
  t.wDay = static_cast<win32::WORD>(day);
  t.wHour = static_cast<win32::WORD>(hour);
  t.wMinute = static_cast<win32::WORD>(minute);
  t.wSecond = static_cast<win32::WORD>(second);
  t.wMilliseconds = static_cast<win32::WORD>(millisecond);
  return platform::TicksFromSystemTime(t);
}

}  // namespace tavlin::testing
