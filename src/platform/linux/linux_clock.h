#pragma once

#include "platform/clock.h"

namespace tavlin::platform::linux_standin {

class LinuxClock final : public Clock {
 public:
  win32::FILETIME_TICKS GetSystemTimePreciseAsFileTime() override;
};

}  // namespace tavlin::platform::linux_standin
