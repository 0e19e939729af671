#include "platform/windows/windows_environment.h"

#include <vector>

#include "base/errors.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32_api.h"

namespace tavlin::platform::windows {

std::string WindowsEnvironment::ExpandEnvironmentStringsW(std::string_view text) {
  const std::wstring source = Widen(text);
  std::vector<wchar_t> buffer(source.size() + 1);
  for (;;) {
    // The size returned includes the terminating NUL.
    const DWORD needed = ::ExpandEnvironmentStringsW(source.c_str(), buffer.data(),
                                                     static_cast<DWORD>(buffer.size()));
    if (needed == 0) throw Win32Error("ExpandEnvironmentStringsW", ::GetLastError());
    if (needed <= buffer.size()) return Narrow(std::wstring_view(buffer.data(), needed - 1));
    buffer.resize(needed);  // a variable may have grown meanwhile: ask again
  }
}

std::optional<std::string> WindowsEnvironment::GetEnvironmentVariableW(std::string_view name) {
  const std::wstring wide_name = Widen(name);
  std::vector<wchar_t> buffer(64);
  for (;;) {
    // 0 means not defined, or defined as the empty text with no error set.
    ::SetLastError(ERROR_SUCCESS);
    const DWORD got = ::GetEnvironmentVariableW(wide_name.c_str(), buffer.data(),
                                                static_cast<DWORD>(buffer.size()));
    if (got == 0) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      if (error == ERROR_SUCCESS) return std::string();
      throw Win32Error("GetEnvironmentVariableW", error);
    }
    // Too small: the size needed, with the terminating NUL; else the length without it.
    if (got < buffer.size()) return Narrow(std::wstring_view(buffer.data(), got));
    buffer.resize(got);
  }
}

void WindowsEnvironment::SetEnvironmentVariableW(std::string_view name, std::optional<std::string_view> value) {
  const std::wstring wide_name = Widen(name);
  const std::wstring wide_value = value ? Widen(*value) : std::wstring();
  if (!::SetEnvironmentVariableW(wide_name.c_str(), value ? wide_value.c_str() : nullptr)) {
    throw Win32Error("SetEnvironmentVariableW", ::GetLastError());
  }
}

win32::DWORD WindowsEnvironment::GetCurrentProcessId() { return ::GetCurrentProcessId(); }

std::string WindowsEnvironment::GetSystemWindowsDirectoryW() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    // Too small: the size needed with the NUL; else the length without it.
    const UINT got = ::GetSystemWindowsDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    if (got == 0) throw Win32Error("GetSystemWindowsDirectoryW", ::GetLastError());
    if (got < buffer.size()) return Narrow(std::wstring_view(buffer.data(), got));
    buffer.resize(got);
  }
}

std::string WindowsEnvironment::GetModuleFileNameW() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    // A path cut short fills the whole buffer (and sets ERROR_INSUFFICIENT_BUFFER).
    const DWORD got = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (got == 0) throw Win32Error("GetModuleFileNameW", ::GetLastError());
    if (got < buffer.size()) return Narrow(std::wstring_view(buffer.data(), got));
    buffer.resize(buffer.size() * 2);
  }
}

std::string WindowsEnvironment::GetLocaleInfoEx(win32::LCTYPE type) {
  // The size asked for first includes the terminating NUL.
  const int needed = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, nullptr, 0);
  if (needed <= 0) throw Win32Error("GetLocaleInfoEx", ::GetLastError());
  std::vector<wchar_t> buffer(static_cast<std::size_t>(needed));
  const int got = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, buffer.data(), needed);
  if (got <= 0) throw Win32Error("GetLocaleInfoEx", ::GetLastError());
  return Narrow(std::wstring_view(buffer.data(), static_cast<std::size_t>(got - 1)));
}

}  // namespace tavlin::platform::windows
