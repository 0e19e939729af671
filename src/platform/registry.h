#pragma once
// Registry facility of the platform seam, shaped like the Win32 registry
// functions (advapi32): the same arguments, results, error codes and value
// layouts (REG_SZ data is UTF-16LE with its terminator). Names and paths are
// UTF-8 here; the Windows implementation converts them.
//
// Thread contract: every call may come from any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/seam.h"
#include "platform/win32/types.h"

namespace tavlin::platform {

class Registry {
 public:
  virtual ~Registry() = default;

  // RegOpenKeyExW. `desired` carries the access rights and the view flags
  // (KEY_WOW64_64KEY, KEY_WOW64_32KEY). A missing key: ERROR_FILE_NOT_FOUND.
  virtual win32::LSTATUS RegOpenKeyExW(win32::HKEY key, std::string_view sub_key,
                                       win32::DWORD options, win32::REGSAM desired,
                                       win32::HKEY* result) = 0;

  // RegCreateKeyExW with no class, non-volatile, default security; creates
  // every missing key along the path. `disposition` may be null.
  virtual win32::LSTATUS RegCreateKeyExW(win32::HKEY key, std::string_view sub_key,
                                         win32::REGSAM desired, win32::HKEY* result,
                                         win32::DWORD* disposition) = 0;

  // RegQueryValueExW. An empty name is the key's default value. With `data`
  // null only the size is reported; a buffer that is too small gives
  // ERROR_MORE_DATA and the size needed. A missing value: ERROR_FILE_NOT_FOUND.
  virtual win32::LSTATUS RegQueryValueExW(win32::HKEY key, std::string_view value_name,
                                          win32::DWORD* type, win32::BYTE* data,
                                          win32::DWORD* data_size) = 0;

  // RegSetValueExW.
  virtual win32::LSTATUS RegSetValueExW(win32::HKEY key, std::string_view value_name,
                                        win32::DWORD type, const win32::BYTE* data,
                                        win32::DWORD data_size) = 0;

  // RegEnumKeyExW: the name of subkey number `index`; ERROR_NO_MORE_ITEMS
  // past the last one.
  virtual win32::LSTATUS RegEnumKeyExW(win32::HKEY key, win32::DWORD index,
                                       std::string* name) = 0;

  // RegCloseKey. Closing a predefined root key is allowed and does nothing.
  virtual win32::LSTATUS RegCloseKey(win32::HKEY key) = 0;
};

template <>
Registry& System<Registry>();

}  // namespace tavlin::platform
