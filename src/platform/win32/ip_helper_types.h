#pragma once
// The IP Helper (iphlpapi) records and constants the probes read, in the
// platform's x86-64 layout: the adapter list of GetAdaptersAddresses (a
// chain of records in the caller's buffer, linked by pointers into it) and
// the IPv4 TCP table of GetExtendedTcpTable. The Windows build checks every
// size and offset against the real headers.

#include <cstddef>

#include "platform/win32/types.h"

namespace tavlin::win32 {

// Address families. Where the C library's socket headers came first, they
// are its macros, of the same values; code names them without a namespace.
#ifndef AF_UNSPEC
constexpr ULONG AF_UNSPEC = 0;
#endif
#ifndef AF_INET
constexpr ULONG AF_INET = 2;
#endif

// GetAdaptersAddresses flags.
constexpr ULONG GAA_FLAG_INCLUDE_WINS_INFO = 0x0040;
constexpr ULONG GAA_FLAG_INCLUDE_GATEWAYS = 0x0080;
constexpr ULONG GAA_FLAG_INCLUDE_ALL_INTERFACES = 0x0100;

// Interface types (IANA ifType).
constexpr ULONG IF_TYPE_OTHER = 1;
constexpr ULONG IF_TYPE_ETHERNET_CSMACD = 6;
constexpr ULONG IF_TYPE_PPP = 23;
constexpr ULONG IF_TYPE_SOFTWARE_LOOPBACK = 24;
constexpr ULONG IF_TYPE_IEEE80211 = 71;
constexpr ULONG IF_TYPE_TUNNEL = 131;
constexpr ULONG IF_TYPE_IEEE1394 = 144;

// IF_OPER_STATUS (RFC 2863 ifOperStatus).
constexpr DWORD IfOperStatusUp = 1;
constexpr DWORD IfOperStatusDown = 2;
constexpr DWORD IfOperStatusTesting = 3;
constexpr DWORD IfOperStatusUnknown = 4;
constexpr DWORD IfOperStatusDormant = 5;
constexpr DWORD IfOperStatusNotPresent = 6;
constexpr DWORD IfOperStatusLowerLayerDown = 7;

constexpr DWORD MAX_ADAPTER_ADDRESS_LENGTH = 8;
constexpr DWORD MAX_DHCPV6_DUID_LENGTH = 130;

struct SOCKET_ADDRESS {
  void* lpSockaddr;
  std::int32_t iSockaddrLength;
};

// IP_ADAPTER_ADDRESSES_LH. The address lists are opaque here: the probes
// read none of them.
struct IP_ADAPTER_ADDRESSES {
  union {
    ULONG64 Alignment;
    struct {
      ULONG Length;
      DWORD IfIndex;
    } Header;
  };
  IP_ADAPTER_ADDRESSES* Next;
  char* AdapterName;
  void* FirstUnicastAddress;
  void* FirstAnycastAddress;
  void* FirstMulticastAddress;
  void* FirstDnsServerAddress;
  WCHAR* DnsSuffix;
  WCHAR* Description;
  WCHAR* FriendlyName;
  BYTE PhysicalAddress[MAX_ADAPTER_ADDRESS_LENGTH];
  ULONG PhysicalAddressLength;
  ULONG Flags;
  ULONG Mtu;
  ULONG IfType;
  DWORD OperStatus;  // IF_OPER_STATUS
  DWORD Ipv6IfIndex;
  ULONG ZoneIndices[16];
  void* FirstPrefix;
  ULONG64 TransmitLinkSpeed;
  ULONG64 ReceiveLinkSpeed;
  void* FirstWinsServerAddress;
  void* FirstGatewayAddress;
  ULONG Ipv4Metric;
  ULONG Ipv6Metric;
  ULONG64 Luid;
  SOCKET_ADDRESS Dhcpv4Server;
  std::uint32_t CompartmentId;
  GUID NetworkGuid;
  DWORD ConnectionType;
  DWORD TunnelType;
  SOCKET_ADDRESS Dhcpv6Server;
  BYTE Dhcpv6ClientDuid[MAX_DHCPV6_DUID_LENGTH];
  ULONG Dhcpv6ClientDuidLength;
  ULONG Dhcpv6Iaid;
  void* FirstDnsSuffix;
};

static_assert(sizeof(void*) == 8, "the records are declared in their x86-64 layout");
static_assert(offsetof(IP_ADAPTER_ADDRESSES, Next) == 8);
static_assert(offsetof(IP_ADAPTER_ADDRESSES, FriendlyName) == 72);
static_assert(offsetof(IP_ADAPTER_ADDRESSES, PhysicalAddress) == 80);
static_assert(offsetof(IP_ADAPTER_ADDRESSES, PhysicalAddressLength) == 88);
static_assert(offsetof(IP_ADAPTER_ADDRESSES, IfType) == 100);
static_assert(offsetof(IP_ADAPTER_ADDRESSES, OperStatus) == 104);
static_assert(sizeof(IP_ADAPTER_ADDRESSES) == 448);

// GetExtendedTcpTable.
constexpr DWORD TCP_TABLE_OWNER_PID_ALL = 5;  // TCP_TABLE_CLASS

// MIB_TCP_STATE
constexpr DWORD MIB_TCP_STATE_CLOSED = 1;
constexpr DWORD MIB_TCP_STATE_LISTEN = 2;
constexpr DWORD MIB_TCP_STATE_SYN_SENT = 3;
constexpr DWORD MIB_TCP_STATE_SYN_RCVD = 4;
constexpr DWORD MIB_TCP_STATE_ESTAB = 5;
constexpr DWORD MIB_TCP_STATE_FIN_WAIT1 = 6;
constexpr DWORD MIB_TCP_STATE_FIN_WAIT2 = 7;
constexpr DWORD MIB_TCP_STATE_CLOSE_WAIT = 8;
constexpr DWORD MIB_TCP_STATE_CLOSING = 9;
constexpr DWORD MIB_TCP_STATE_LAST_ACK = 10;
constexpr DWORD MIB_TCP_STATE_TIME_WAIT = 11;
constexpr DWORD MIB_TCP_STATE_DELETE_TCB = 12;

// Addresses are in network byte order as stored; each port field holds the
// port in network byte order in its first two bytes.
struct MIB_TCPROW_OWNER_PID {
  DWORD dwState;
  DWORD dwLocalAddr;
  DWORD dwLocalPort;
  DWORD dwRemoteAddr;
  DWORD dwRemotePort;
  DWORD dwOwningPid;
};

struct MIB_TCPTABLE_OWNER_PID {
  DWORD dwNumEntries;
  MIB_TCPROW_OWNER_PID table[1];  // dwNumEntries of them
};

static_assert(sizeof(MIB_TCPROW_OWNER_PID) == 24);
static_assert(offsetof(MIB_TCPROW_OWNER_PID, dwRemotePort) == 16);
static_assert(offsetof(MIB_TCPROW_OWNER_PID, dwOwningPid) == 20);
static_assert(offsetof(MIB_TCPTABLE_OWNER_PID, table) == 4);

}  // namespace tavlin::win32
