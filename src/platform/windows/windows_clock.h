#pragma once

#include "platform/clock.h"

namespace tavlin::platform::windows {

class WindowsClock final : public Clock {
 public:
  win32::FILETIME_TICKS GetSystemTimePreciseAsFileTime() override;
  // With the current time zone's rules for the year (GetTimeZoneInformationForYear).
  win32::DWORD SystemTimeToTzSpecificLocalTime(const win32::SYSTEMTIME& universal,
                                                 win32::SYSTEMTIME* local) override;
};

}  // namespace tavlin::platform::windows
