/*
 * Lists the network adapters as records of interface type and hardware address. The system fills
 * one buffer with a linked list, which is then walked and copied into the records before the
 * buffer is freed.
 */
#include "sdk/verification/network_interfaces.h"

#include <algorithm>
#include <memory>

#include "base/errors.h"
#include "platform/ip_helper.h"

namespace tavlin {

using namespace win32;

std::vector<NetworkInterfaceRecord> EnumerateNetworkInterfaces() {
  platform::IpHelper& ip = platform::Get<platform::IpHelper>();
  constexpr ULONG kFlags =
      GAA_FLAG_INCLUDE_WINS_INFO | GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_INCLUDE_ALL_INTERFACES;
  ULONG size = 0;
  std::unique_ptr<IP_ADAPTER_ADDRESSES[]> buffer;
  // This call passes no buffer and serves to learn the size needed, returned in size with
  // ERROR_BUFFER_OVERFLOW.
  ULONG result = ip.GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr, nullptr, &size);
  // The list may grow between the calls: ask again with the size it asks for.
  while (result == ERROR_BUFFER_OVERFLOW) {
    // Rounds the bytes up to whole records, as the array's type gives the alignment needed: were a
    // record 448 bytes, 1000 bytes would take 3.
    const std::size_t records = (size + sizeof(IP_ADAPTER_ADDRESSES) - 1) / sizeof(IP_ADAPTER_ADDRESSES);
    buffer = std::make_unique<IP_ADAPTER_ADDRESSES[]>(std::max<std::size_t>(records, 1));
    result = ip.GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr, buffer.get(), &size);
  }
  if (result == ERROR_NO_DATA || result == ERROR_INVALID_PARAMETER) return {};
  if (result != ERROR_SUCCESS) throw Win32Error("GetAdaptersAddresses", result);

  std::vector<NetworkInterfaceRecord> interfaces;
  for (const IP_ADAPTER_ADDRESSES* a = buffer.get(); a != nullptr; a = a->Next) {
    NetworkInterfaceRecord record;
    record.if_type = a->IfType;
    // The reported length is capped at the size of the fixed address array, so the copy cannot
    // read past it.
    const ULONG length = std::min<ULONG>(a->PhysicalAddressLength, MAX_ADAPTER_ADDRESS_LENGTH);
    record.physical_address.assign(a->PhysicalAddress, a->PhysicalAddress + length);
    interfaces.push_back(std::move(record));
  }
  return interfaces;
}

}  // namespace tavlin
