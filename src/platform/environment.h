#pragma once
// Process and environment facility of the platform seam (kernel32 shapes).
//
// Thread contract: every call may come from any thread.

#include <optional>
#include <string>
#include <string_view>

#include "platform/seam.h"
#include "platform/win32/types.h"

namespace tavlin::platform {

class Environment {
 public:
  virtual ~Environment() = default;

  // ExpandEnvironmentStringsW: every %NAME% reference of a defined variable
  // is replaced by its value; a reference to an undefined one stays as written.
  virtual std::string ExpandEnvironmentStringsW(std::string_view text) = 0;

  // GetEnvironmentVariableW; none when the variable is not defined.
  virtual std::optional<std::string> GetEnvironmentVariableW(std::string_view name) = 0;
  // SetEnvironmentVariableW: defines the variable for this process and the
  // programs it starts afterwards; none removes it. Throws Win32Error.
  // Only for a process's own start-up or a program without other threads
  // that read the environment (the C library's reading is not guarded).
  virtual void SetEnvironmentVariableW(std::string_view name, std::optional<std::string_view> value) = 0;

  // GetCurrentProcessId.
  virtual win32::DWORD GetCurrentProcessId() = 0;

  // GetSystemWindowsDirectoryW: the system's shared Windows directory, such
  // as C:\Windows, also in a Remote Desktop session (where
  // GetWindowsDirectoryW may name the user's private copy).
  virtual std::string GetSystemWindowsDirectoryW() = 0;

  // GetModuleFileNameW with no module: the full path of the running
  // executable, in the platform's own path form.
  virtual std::string GetModuleFileNameW() = 0;

  // GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type): one text of the user's
  // regional settings, such as LOCALE_SNEGATIVESIGN. Throws Win32Error when
  // the system has none for `type`.
  virtual std::string GetLocaleInfoEx(win32::LCTYPE type) = 0;
};

template <>
Environment& System<Environment>();

}  // namespace tavlin::platform
