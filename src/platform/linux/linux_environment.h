/*
 * Declares the Linux implementation of the Environment interface: expanding, reading and setting
 * environment variables, the process id, the module's file name, the Windows directory and locale
 * data. The class declares no fields, so there is nothing of its own to set up.
 */
#pragma once

#include "platform/environment.h"
#include "platform/expand_environment.h"

namespace tavlin::platform::linux_standin {

class LinuxEnvironment final : public Environment {
 public:
  std::string ExpandEnvironmentStringsW(std::string_view text) override;
  std::optional<std::string> GetEnvironmentVariableW(std::string_view name) override;
  void SetEnvironmentVariableW(std::string_view name, std::optional<std::string_view> value) override;
  win32::DWORD GetCurrentProcessId() override;
  // Linux has none; see environment.cpp.
  std::string GetSystemWindowsDirectoryW() override;
  std::string GetModuleFileNameW() override;
  // The invariant culture's signs; see environment.cpp.
  std::string GetLocaleInfoEx(win32::LCTYPE type) override;
};

}  // namespace tavlin::platform::linux_standin
