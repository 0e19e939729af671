#pragma once

#include "platform/environment.h"

namespace tavlin::platform::windows {

// The process's environment through kernel32. Texts that the system refuses
// to expand or read throw Win32Error.
class WindowsEnvironment final : public Environment {
 public:
  std::string ExpandEnvironmentStringsW(std::string_view text) override;
  std::optional<std::string> GetEnvironmentVariableW(std::string_view name) override;
  win32::DWORD GetCurrentProcessId() override;
  std::string GetWindowsDirectoryW() override;
};

}  // namespace tavlin::platform::windows
