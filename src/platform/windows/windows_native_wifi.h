#pragma once

#include "platform/native_wifi.h"

namespace tavlin::platform::windows {

// Native Wifi through wlanapi.dll, which is loaded from the system directory
// and whose functions are looked up by name at the first call, not at
// program start (the library is absent on systems without the wireless
// service). A library that cannot be loaded makes every call answer the
// loader's error (ERROR_MOD_NOT_FOUND); a missing function, ERROR_PROC_NOT_FOUND.
class WindowsNativeWifi final : public NativeWifi {
 public:
  win32::DWORD WlanOpenHandle(win32::DWORD client_version, void* reserved,
                              win32::DWORD* negotiated_version, win32::HANDLE* client) override;
  win32::DWORD WlanCloseHandle(win32::HANDLE client, void* reserved) override;
  win32::DWORD WlanEnumInterfaces(win32::HANDLE client, void* reserved,
                                  win32::WLAN_INTERFACE_INFO_LIST** list) override;
  win32::DWORD WlanQueryInterface(win32::HANDLE client, const win32::GUID* interface_guid,
                                  win32::DWORD opcode, void* reserved, win32::DWORD* data_size,
                                  void** data, win32::DWORD* value_type) override;
  win32::DWORD WlanGetNetworkBssList(win32::HANDLE client, const win32::GUID* interface_guid,
                                     const win32::DOT11_SSID* ssid, win32::DWORD bss_type,
                                     win32::BOOL security_enabled, void* reserved,
                                     win32::WLAN_BSS_LIST** list) override;
  void WlanFreeMemory(void* memory) override;
};

}  // namespace tavlin::platform::windows
