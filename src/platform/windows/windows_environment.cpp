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

win32::DWORD WindowsEnvironment::GetCurrentProcessId() { return ::GetCurrentProcessId(); }

std::string WindowsEnvironment::GetWindowsDirectoryW() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    // Too small: the size needed with the NUL; else the length without it.
    const UINT got = ::GetWindowsDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    if (got == 0) throw Win32Error("GetWindowsDirectoryW", ::GetLastError());
    if (got < buffer.size()) return Narrow(std::wstring_view(buffer.data(), got));
    buffer.resize(got);
  }
}

}  // namespace tavlin::platform::windows
