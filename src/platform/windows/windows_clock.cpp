#include "platform/windows/windows_clock.h"

#include "platform/windows/win32_api.h"

namespace tavlin::platform::windows {

win32::FILETIME_TICKS WindowsClock::GetSystemTimePreciseAsFileTime() {
  FILETIME now{};
  ::GetSystemTimePreciseAsFileTime(&now);
  return (static_cast<win32::FILETIME_TICKS>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

}  // namespace tavlin::platform::windows
