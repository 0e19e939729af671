#pragma once
// Native Wifi that a test scripts: interfaces with their enumeration state,
// a sequence of answers to the current-connection query (the last one
// repeats), and a BSS list or a failure code. Opening and enumerating can
// be made to fail. Handles and memory are counted, so that a test sees
// every one released.

#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/native_wifi.h"

namespace tavlin::testing {

class FakeNativeWifi : public platform::NativeWifi {
 public:
  struct Connection {
    win32::DWORD error = 0;  // non-zero: the query fails with it
    win32::DWORD state = win32::wlan_interface_state_connected;
    std::string profile_name;
    std::array<win32::BYTE, 6> bssid{};
  };
  struct Interface {
    win32::GUID guid{};
    win32::DWORD state = win32::wlan_interface_state_connected;
    std::deque<Connection> connections;  // answers in turn; the last one repeats
    win32::DWORD bss_error = 0;          // non-zero: the BSS list fails with it
    std::vector<win32::WLAN_BSS_ENTRY> networks;
  };

  // Adds an interface with a GUID of its own and returns it for scripting.
  Interface& AddInterface(win32::DWORD state = win32::wlan_interface_state_connected);
  void FailOpen(win32::DWORD code) { open_error_ = code; }
  void FailEnum(win32::DWORD code) { enum_error_ = code; }

  // A BSS entry with these SSID bytes, BSSID, link quality and frequency (kHz).
  static win32::WLAN_BSS_ENTRY Bss(std::string_view ssid_bytes, std::array<win32::BYTE, 6> bssid,
                                   win32::ULONG link_quality, win32::ULONG frequency_khz,
                                   win32::DWORD bss_type = win32::dot11_BSS_type_infrastructure);

  int opens() const { return opens_.load(); }
  int open_handles() const;
  int outstanding_memory() const;
  // The GUIDs of the interfaces asked for their connection, in order.
  std::vector<win32::GUID> queried() const;
  int bss_list_calls() const { return bss_list_calls_.load(); }
  // The arguments of the latest BSS list request.
  win32::DWORD last_bss_type() const { return last_bss_type_.load(); }
  bool last_ssid_filter() const { return last_ssid_filter_.load(); }
  win32::BOOL last_security_flag() const { return last_security_flag_.load(); }
  win32::DWORD last_client_version() const { return last_client_version_.load(); }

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

 private:
  Interface* Find(const win32::GUID& guid);
  bool Known(win32::HANDLE client) const;
  void* Allocate(std::size_t size);

  mutable std::mutex mutex_;
  std::deque<Interface> interfaces_;
  win32::DWORD open_error_ = 0;
  win32::DWORD enum_error_ = 0;
  std::set<std::uintptr_t> handles_;
  std::uintptr_t next_handle_ = 0x500;
  std::set<void*> memory_;
  std::vector<win32::GUID> queried_;
  std::atomic<int> opens_{0};
  std::atomic<int> bss_list_calls_{0};
  std::atomic<win32::DWORD> last_bss_type_{0};
  std::atomic<bool> last_ssid_filter_{false};
  std::atomic<win32::BOOL> last_security_flag_{0};
  std::atomic<win32::DWORD> last_client_version_{0};
};

}  // namespace tavlin::testing
