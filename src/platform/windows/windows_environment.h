#pragma once

#include "platform/environment.h"

namespace tavlin::platform::windows {

// The process's environment through kernel32. Texts that the system refuses
// to expand or read throw Win32Error.
class WindowsEnvironment final : public Environment {
 public:
  std::string ExpandEnvironmentStringsW(std::string_view text) override;
  std::optional<std::string> GetEnvironmentVariableW(std::string_view name) override;
  void SetEnvironmentVariableW(std::string_view name, std::optional<std::string_view> value) override;
  win32::DWORD GetCurrentProcessId() override;
  std::string GetSystemWindowsDirectoryW() override;
  std::string GetModuleFileNameW() override;
  std::string GetLocaleInfoEx(win32::LCTYPE type) override;
};

}  // namespace tavlin::platform::windows
