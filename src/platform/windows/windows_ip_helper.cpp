/*
 * Passes adapter and TCP table queries to iphlpapi. Both methods copy the caller's size into a
 * local of the platform's type, make the call and copy the size back whatever the result.
 */
#include "platform/windows/windows_ip_helper.h"

#include "platform/windows/win32_api.h"

#include <winsock2.h>
#include <iphlpapi.h>

namespace tavlin::platform::windows {

win32::ULONG WindowsIpHelper::GetAdaptersAddresses(win32::ULONG family, win32::ULONG flags,
                                                   void* reserved,
                                                   win32::IP_ADAPTER_ADDRESSES* addresses,
                                                   win32::ULONG* size) {
  ULONG length = size != nullptr ? *size : 0;
  const ULONG result = ::GetAdaptersAddresses(family, flags, reserved,
                                              reinterpret_cast<PIP_ADAPTER_ADDRESSES>(addresses),
                                              size != nullptr ? &length : nullptr);
  // Written back on failure too: when the buffer is too small, the call leaves the needed size
  // here, and the caller can allocate that much and ask again.
  if (size != nullptr) *size = length;
  return result;
}

win32::DWORD WindowsIpHelper::GetExtendedTcpTable(void* table, win32::DWORD* size, win32::BOOL order,
                                                  win32::ULONG address_family,
                                                  win32::DWORD table_class, win32::ULONG reserved) {
  // A null size is passed on as null, so the platform judges it; this 0 is then not read.
  DWORD length = size != nullptr ? *size : 0;
  const DWORD result =
      ::GetExtendedTcpTable(table, size != nullptr ? &length : nullptr, order, address_family,
                            static_cast<TCP_TABLE_CLASS>(table_class), reserved);
  if (size != nullptr) *size = length;
  return result;
}

}  // namespace tavlin::platform::windows
