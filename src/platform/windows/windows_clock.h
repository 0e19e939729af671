#pragma once

#include "platform/clock.h"

namespace tavlin::platform::windows {

class WindowsClock final : public Clock {
 public:
  win32::FILETIME_TICKS GetSystemTimePreciseAsFileTime() override;
  // With the dynamic time-zone information in force (GetDynamicTimeZoneInformation).
  win32::DWORD SystemTimeToTzSpecificLocalTimeEx(const win32::SYSTEMTIME& universal,
                                                 win32::SYSTEMTIME* local) override;
};

}  // namespace tavlin::platform::windows
