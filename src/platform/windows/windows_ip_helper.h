#pragma once

#include "platform/ip_helper.h"

namespace tavlin::platform::windows {

// IP Helper through iphlpapi, call for call; the records are the platform's.
class WindowsIpHelper final : public IpHelper {
 public:
  win32::ULONG GetAdaptersAddresses(win32::ULONG family, win32::ULONG flags, void* reserved,
                                    win32::IP_ADAPTER_ADDRESSES* addresses,
                                    win32::ULONG* size) override;
  win32::DWORD GetExtendedTcpTable(void* table, win32::DWORD* size, win32::BOOL order,
                                   win32::ULONG address_family, win32::DWORD table_class,
                                   win32::ULONG reserved) override;
};

}  // namespace tavlin::platform::windows
