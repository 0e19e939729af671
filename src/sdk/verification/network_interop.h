#pragma once
// NetworkInteropUtility: the SDK's thin layer over the Win32 calls of the
// Wi-Fi and local-connection probes, through the platform seam. It keeps no
// state; every function may be called from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/ip_helper_types.h"
#include "platform/win32/native_wifi_types.h"

namespace tavlin {

class NetworkInteropUtility {
 public:
  NetworkInteropUtility() = delete;

  // One row of the IPv4 TCP table, in the platform layout of 24 bytes.
  struct MIB_TCPROW_OWNER_PID : win32::MIB_TCPROW_OWNER_PID {
    // The port that dwRemotePort holds in network byte order.
    std::uint16_t RemotePort() const;
  };
  using MIB_TCPTABLE_OWNER_PID = win32::MIB_TCPTABLE_OWNER_PID;

  // The six BSSID bytes of the interface's current connection; none on any
  // Native Wifi failure and when the interface is not connected. Reports nothing.
  static std::optional<std::array<win32::BYTE, 6>> GetCurrentBssid(const win32::GUID& interface_guid);

  // Every IPv4 TCP row with its owning process id, sorted, in table order.
  // Fails with "bad ret on check N" or "bad ret N".
  static std::vector<MIB_TCPROW_OWNER_PID> GetAllTcpConnections();

  // The full Win32 path of the process's image file; none when the process
  // cannot be opened or its path cannot be read. Never fails.
  static std::optional<std::string> GetProcessImagePath(win32::DWORD process_id);
};

static_assert(sizeof(NetworkInteropUtility::MIB_TCPROW_OWNER_PID) == 24);

}  // namespace tavlin
