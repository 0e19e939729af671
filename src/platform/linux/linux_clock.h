#pragma once

#include "platform/clock.h"

namespace tavlin::platform::linux_standin {

class LinuxClock final : public Clock {
 public:
  win32::FILETIME_TICKS GetSystemTimePreciseAsFileTime() override;
  // The C library's local time zone (TZ, else /etc/localtime).
  win32::DWORD SystemTimeToTzSpecificLocalTimeEx(const win32::SYSTEMTIME& universal,
                                                 win32::SYSTEMTIME* local) override;
};

}  // namespace tavlin::platform::linux_standin
