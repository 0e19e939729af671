// Environment facility on Linux: the process's own environment.

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/errors.h"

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

void LinuxEnvironment::SetEnvironmentVariableW(std::string_view name, std::optional<std::string_view> value) {
  const std::string key(name);
  const int result = value ? ::setenv(key.c_str(), std::string(*value).c_str(), 1) : ::unsetenv(key.c_str());
  // An empty name or one with '=' is refused, as Windows refuses it.
  if (result != 0) throw Win32Error("SetEnvironmentVariableW", win32::ERROR_INVALID_PARAMETER);
}

win32::DWORD LinuxEnvironment::GetCurrentProcessId() { return static_cast<win32::DWORD>(::getpid()); }

// Linux has no Windows directory. Its paths are shown on drive Z: (Z:\usr\bin\...,
// see processes.cpp), so the usual C:\Windows names a directory that holds
// nothing of this machine.
std::string LinuxEnvironment::GetSystemWindowsDirectoryW() { return "C:\\Windows"; }

// The native path, so that files beside the program can be opened.
std::string LinuxEnvironment::GetModuleFileNameW() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t got = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (got < 0) throw Win32Error("GetModuleFileNameW", static_cast<win32::DWORD>(errno));
    if (static_cast<std::size_t>(got) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(got));
    buffer.resize(buffer.size() * 2);  // cut short: ask again with more room
  }
}

// Linux has no per-user Windows regional settings; the signs are those of
// the C locale (and of .NET's invariant culture).
std::string LinuxEnvironment::GetLocaleInfoEx(win32::LCTYPE type) {
  switch (type) {
    case win32::LOCALE_SPOSITIVESIGN: return "+";
    case win32::LOCALE_SNEGATIVESIGN: return "-";
    default: throw Win32Error("GetLocaleInfoEx", win32::ERROR_INVALID_PARAMETER);
  }
}

}  // namespace tavlin::platform::linux_standin
