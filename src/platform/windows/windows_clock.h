#pragma once

#include "platform/clock.h"

namespace tavlin::platform::windows {

class WindowsClock final : public Clock {
 public:
  win32::FILETIME_TICKS GetSystemTimePreciseAsFileTime() override;
};

}  // namespace tavlin::platform::windows
