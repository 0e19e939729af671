/*
 * Reads the system's UTC time and converts UTC to local time through kernel32, translating between
 * the platform's structures and the project's own.
 */
#include "platform/windows/windows_clock.h"

#include <cstring>

#include "platform/windows/win32_api.h"

namespace tavlin::platform::windows {

win32::FILETIME_TICKS WindowsClock::GetSystemTimePreciseAsFileTime() {
  FILETIME now{};
  ::GetSystemTimePreciseAsFileTime(&now);
  // The high half is widened first, since shifting a 32-bit value by 32 is undefined. High 1 and
  // low 5 give 4294967301.
  return (static_cast<win32::FILETIME_TICKS>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

win32::DWORD WindowsClock::SystemTimeToTzSpecificLocalTimeEx(const win32::SYSTEMTIME& universal,
                                                             win32::SYSTEMTIME* local) {
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  if (::GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return ::GetLastError();
  // The records have the same layout (header_checks.cpp).
  ::SYSTEMTIME in;
  std::memcpy(&in, &universal, sizeof in);
  ::SYSTEMTIME out{};
  if (!::SystemTimeToTzSpecificLocalTimeEx(&zone, &in, &out)) return ::GetLastError();
  // Reached only on success, so with an error code *local stays as the caller left it.
  std::memcpy(local, &out, sizeof out);
  return ERROR_SUCCESS;
}

}  // namespace tavlin::platform::windows
