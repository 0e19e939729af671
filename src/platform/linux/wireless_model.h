#pragma once
// What the Linux Native Wifi stand-in answers from: the wireless interfaces
// with their current connections and the BSS lists that the system holds,
// in Native Wifi's own records. It comes from the machine profile's "wifi"
// section or, without one, from the kernel (nl80211_model.h), once per
// client handle.

#include <optional>
#include <vector>

#include "platform/win32/native_wifi_types.h"

namespace tavlin::platform::linux_standin {

struct WirelessModel {
  struct Interface {
    win32::WLAN_INTERFACE_INFO info{};
    // None: the interface has no current connection to describe.
    std::optional<win32::WLAN_CONNECTION_ATTRIBUTES> connection;
    std::vector<win32::WLAN_BSS_ENTRY> networks;
    // Not 0: what WlanGetNetworkBssList answers instead of the list.
    win32::DWORD bss_list_error = 0;
    // The adapter's hardware address, for the adapter list; may be empty.
    std::vector<win32::BYTE> physical_address;
  };
  std::vector<Interface> interfaces;
};

}  // namespace tavlin::platform::linux_standin
