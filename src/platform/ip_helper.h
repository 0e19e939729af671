#pragma once
// IP Helper facility of the platform seam, shaped like the iphlpapi
// functions: the same arguments, result codes, buffer protocols and record
// layouts (platform/win32/ip_helper_types.h). The callers carry out the
// buffer protocols (ask for the size, allocate, ask again).
//
// Thread contract: every call may come from any thread.

#include "platform/seam.h"
#include "platform/win32/ip_helper_types.h"

namespace tavlin::platform {

class IpHelper {
 public:
  virtual ~IpHelper() = default;

  // GetAdaptersAddresses: the adapter records as a chain in `addresses`, a
  // buffer of *size bytes aligned for the records. A buffer that is too
  // small (or null) gives ERROR_BUFFER_OVERFLOW and the size needed; no
  // adapter at all gives ERROR_NO_DATA.
  virtual win32::ULONG GetAdaptersAddresses(win32::ULONG family, win32::ULONG flags, void* reserved,
                                            win32::IP_ADAPTER_ADDRESSES* addresses,
                                            win32::ULONG* size) = 0;

  // GetExtendedTcpTable: for AF_INET and TCP_TABLE_OWNER_PID_ALL, a
  // MIB_TCPTABLE_OWNER_PID in `table`, a buffer of *size bytes. A buffer
  // that is too small (or null) gives ERROR_INSUFFICIENT_BUFFER and the size
  // needed. With `order`, the rows are sorted by local address and port,
  // then remote address and port.
  virtual win32::DWORD GetExtendedTcpTable(void* table, win32::DWORD* size, win32::BOOL order,
                                           win32::ULONG address_family, win32::DWORD table_class,
                                           win32::ULONG reserved) = 0;
};

template <>
IpHelper& System<IpHelper>();

}  // namespace tavlin::platform
