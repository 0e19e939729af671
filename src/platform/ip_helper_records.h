#pragma once
// The record layouts and buffer protocols of GetAdaptersAddresses and
// GetExtendedTcpTable, for the platforms and fakes that have to lay the
// records out themselves (the Linux stand-in, the test fakes).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/ip_helper_types.h"

namespace tavlin::platform {

// What one adapter record says.
struct AdapterFacts {
  std::string adapter_name;  // AdapterName; on Windows the adapter's GUID text
  std::string friendly_name;
  std::string description;
  win32::DWORD if_index = 0;
  win32::ULONG if_type = win32::IF_TYPE_OTHER;
  win32::DWORD oper_status = win32::IfOperStatusUnknown;
  win32::ULONG mtu = 0;
  std::vector<win32::BYTE> physical_address;  // at most 8 bytes are kept
};

// Lays `adapters` out in `buffer` as one chain, in their order, with the
// size protocol of GetAdaptersAddresses: ERROR_NO_DATA for no adapter;
// ERROR_BUFFER_OVERFLOW and the size needed when the buffer is null or
// smaller than that; else ERROR_SUCCESS.
win32::ULONG WriteAdapterAddresses(const std::vector<AdapterFacts>& adapters,
                                   win32::IP_ADAPTER_ADDRESSES* buffer, win32::ULONG* size);

// An IPv4 address written a.b.c.d, as the four bytes that the row stores.
using Ipv4Address = std::array<win32::BYTE, 4>;

win32::MIB_TCPROW_OWNER_PID MakeTcpRow(win32::DWORD state, Ipv4Address local_address,
                                       std::uint16_t local_port, Ipv4Address remote_address,
                                       std::uint16_t remote_port, win32::DWORD owning_pid);

// A row's port field for a port, and the port that a field holds.
win32::DWORD PortField(std::uint16_t port);
std::uint16_t PortOfField(win32::DWORD port_field);

// Sorts rows as GetExtendedTcpTable does when asked to: by local address,
// local port, remote address, remote port, each as a number.
void SortTcpRows(std::vector<win32::MIB_TCPROW_OWNER_PID>& rows);

// Writes a MIB_TCPTABLE_OWNER_PID with the size protocol of
// GetExtendedTcpTable: ERROR_INSUFFICIENT_BUFFER and the size needed when
// the buffer is null or smaller than that; else ERROR_SUCCESS.
win32::DWORD WriteTcpTable(const std::vector<win32::MIB_TCPROW_OWNER_PID>& rows, void* table,
                           win32::DWORD* size);

}  // namespace tavlin::platform
