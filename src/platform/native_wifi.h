#pragma once
// Native Wifi facility of the platform seam, shaped like the wlanapi
// functions: the same arguments, result codes and record layouts
// (platform/win32/native_wifi_types.h). Lists and attributes that a call
// returns belong to the caller, who releases them with WlanFreeMemory; a
// client handle is closed with WlanCloseHandle. When the platform's Native
// Wifi library cannot be loaded, or lacks a function, the call gives
// ERROR_MOD_NOT_FOUND or ERROR_PROC_NOT_FOUND.
//
// Thread contract: every call may come from any thread; a client handle may
// be used from any thread.

#include <utility>

#include "platform/seam.h"
#include "platform/win32/native_wifi_types.h"

namespace tavlin::platform {

class NativeWifi {
 public:
  virtual ~NativeWifi() = default;

  virtual win32::DWORD WlanOpenHandle(win32::DWORD client_version, void* reserved,
                                      win32::DWORD* negotiated_version, win32::HANDLE* client) = 0;
  virtual win32::DWORD WlanCloseHandle(win32::HANDLE client, void* reserved) = 0;
  virtual win32::DWORD WlanEnumInterfaces(win32::HANDLE client, void* reserved,
                                          win32::WLAN_INTERFACE_INFO_LIST** list) = 0;
  // `data` receives a record of the opcode's kind (WLAN_CONNECTION_ATTRIBUTES
  // for wlan_intf_opcode_current_connection); `value_type` may be null.
  virtual win32::DWORD WlanQueryInterface(win32::HANDLE client, const win32::GUID* interface_guid,
                                          win32::DWORD opcode, void* reserved,
                                          win32::DWORD* data_size, void** data,
                                          win32::DWORD* value_type) = 0;
  // The BSS list that the system holds for the interface; never a fresh scan.
  virtual win32::DWORD WlanGetNetworkBssList(win32::HANDLE client, const win32::GUID* interface_guid,
                                             const win32::DOT11_SSID* ssid, win32::DWORD bss_type,
                                             win32::BOOL security_enabled, void* reserved,
                                             win32::WLAN_BSS_LIST** list) = 0;
  virtual void WlanFreeMemory(void* memory) = 0;
};

template <>
NativeWifi& System<NativeWifi>();

// A Native Wifi client handle, closed when the owner goes out of scope.
class WlanClient {
 public:
  WlanClient() = default;
  WlanClient(const WlanClient&) = delete;
  WlanClient& operator=(const WlanClient&) = delete;
  ~WlanClient() {
    if (handle_ != nullptr) Get<NativeWifi>().WlanCloseHandle(handle_, nullptr);
  }
  win32::HANDLE get() const { return handle_; }
  // For the call that opens it; the owner must be empty.
  win32::HANDLE* out() { return &handle_; }

 private:
  win32::HANDLE handle_ = nullptr;
};

// Memory that a Native Wifi call returned, freed when the owner goes out of scope.
template <class T>
class WlanMemory {
 public:
  WlanMemory() = default;
  WlanMemory(const WlanMemory&) = delete;
  WlanMemory& operator=(const WlanMemory&) = delete;
  WlanMemory(WlanMemory&& other) noexcept : memory_(std::exchange(other.memory_, nullptr)) {}
  ~WlanMemory() {
    if (memory_ != nullptr) Get<NativeWifi>().WlanFreeMemory(memory_);
  }
  T* get() const { return memory_; }
  T* operator->() const { return memory_; }
  // For the call that fills it; the owner must be empty.
  T** out() { return &memory_; }
  // For calls that return untyped memory: takes it over right after the call.
  void Adopt(void* memory) { memory_ = static_cast<T*>(memory); }

 private:
  T* memory_ = nullptr;
};

}  // namespace tavlin::platform
