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

  // GetCurrentProcessId.
  virtual win32::DWORD GetCurrentProcessId() = 0;

  // GetWindowsDirectoryW: the system's Windows directory, such as C:\Windows.
  virtual std::string GetWindowsDirectoryW() = 0;
};

template <>
Environment& System<Environment>();

}  // namespace tavlin::platform
