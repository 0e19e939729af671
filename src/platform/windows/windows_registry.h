#pragma once

#include "platform/registry.h"

namespace tavlin::platform::windows {

// The registry through advapi32. Predefined roots of the seam are turned into
// the platform's own handles; every other handle is the platform's and
// passes through unchanged. The view flags travel in the access rights.
class WindowsRegistry final : public Registry {
 public:
  win32::LSTATUS RegOpenKeyExW(win32::HKEY key, std::string_view sub_key, win32::DWORD options,
                               win32::REGSAM desired, win32::HKEY* result) override;
  win32::LSTATUS RegCreateKeyExW(win32::HKEY key, std::string_view sub_key, win32::REGSAM desired,
                                 win32::HKEY* result, win32::DWORD* disposition) override;
  win32::LSTATUS RegQueryValueExW(win32::HKEY key, std::string_view value_name, win32::DWORD* type,
                                  win32::BYTE* data, win32::DWORD* data_size) override;
  win32::LSTATUS RegSetValueExW(win32::HKEY key, std::string_view value_name, win32::DWORD type,
                                const win32::BYTE* data, win32::DWORD data_size) override;
  win32::LSTATUS RegEnumKeyExW(win32::HKEY key, win32::DWORD index, std::string* name) override;
  win32::LSTATUS RegCloseKey(win32::HKEY key) override;
};

}  // namespace tavlin::platform::windows
