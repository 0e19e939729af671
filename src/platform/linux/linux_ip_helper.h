#pragma once
// IP Helper on Linux, from the kernel's own facts.
//
// Adapters: every network interface the kernel has (getifaddrs, in index
// order), up or down, with /sys/class/net for its operational state and its
// wireless nature. The loopback interface is IF_TYPE_SOFTWARE_LOOPBACK, a
// wireless device (one with /sys/class/net/NAME/wireless or phy80211) is
// IF_TYPE_IEEE80211, others get the type of their kernel hardware type
// (Ethernet, PPP, tunnels, IEEE 1394; IF_TYPE_OTHER otherwise). The physical
// address is the one the kernel reports, as many bytes as it has (none for
// a tunnel). AdapterName and FriendlyName are the interface's name.
//
// TCP table: /proc/net/tcp (IPv4), each socket's owner found by its inode
// among the descriptors under /proc/PID/fd. A socket whose owner this
// process may not see (another user's, without the rights to look), and a
// connection in TIME_WAIT, which no process owns, have the owning process
// id 0.

#include "platform/ip_helper.h"

namespace tavlin::platform::linux_standin {

class LinuxIpHelper final : public IpHelper {
 public:
  win32::ULONG GetAdaptersAddresses(win32::ULONG family, win32::ULONG flags, void* reserved,
                                    win32::IP_ADAPTER_ADDRESSES* addresses,
                                    win32::ULONG* size) override;
  win32::DWORD GetExtendedTcpTable(void* table, win32::DWORD* size, win32::BOOL order,
                                   win32::ULONG address_family, win32::DWORD table_class,
                                   win32::ULONG reserved) override;
};

}  // namespace tavlin::platform::linux_standin
