// Environment facility on Linux: the process's own environment.

#include <unistd.h>

#include <cstdlib>

#include "platform/environment.h"
#include "platform/linux/linux_environment.h"

namespace tavlin::platform::linux_standin {

std::string LinuxEnvironment::ExpandEnvironmentStringsW(std::string_view text) {
  return ExpandPercentReferences(text, [this](std::string_view name) {
    return GetEnvironmentVariableW(name);
  });
}

std::optional<std::string> LinuxEnvironment::GetEnvironmentVariableW(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

win32::DWORD LinuxEnvironment::GetCurrentProcessId() { return static_cast<win32::DWORD>(::getpid()); }

// Linux has no Windows directory. Its paths are shown on drive Z: (Z:\usr\bin\...,
// see processes.cpp), so the usual C:\Windows names a directory that holds
// nothing of this machine.
std::string LinuxEnvironment::GetWindowsDirectoryW() { return "C:\\Windows"; }

}  // namespace tavlin::platform::linux_standin
