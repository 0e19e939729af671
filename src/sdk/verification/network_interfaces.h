#pragma once
// The network interfaces of the machine, as GetAdaptersAddresses lists them
// for the Wi-Fi adapter test and the MAC addresses.

#include <vector>

#include "platform/win32/ip_helper_types.h"

namespace tavlin {

struct NetworkInterfaceRecord {
  win32::ULONG if_type = 0;
  std::vector<win32::BYTE> physical_address;
};

// Every interface of any address family, whatever its operational state,
// in the system's order; none when the system says there is no data or
// refuses the parameters. Other failures throw Win32Error.
std::vector<NetworkInterfaceRecord> EnumerateNetworkInterfaces();

}  // namespace tavlin
