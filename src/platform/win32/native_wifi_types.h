#pragma once
// The Native Wifi (wlanapi) records and constants the probes read, in the
// platform's x86-64 layout. The Windows build checks every size and offset
// against the real headers; the asserts here keep the Linux stand-in and the
// fakes, which build these records themselves, on the same layout.

#include <cstddef>

#include "platform/win32/types.h"

namespace tavlin::win32 {

constexpr DWORD WLAN_API_VERSION_2_0 = 0x00000002;

// WLAN_INTERFACE_STATE
constexpr DWORD wlan_interface_state_not_ready = 0;
constexpr DWORD wlan_interface_state_connected = 1;
constexpr DWORD wlan_interface_state_ad_hoc_network_formed = 2;
constexpr DWORD wlan_interface_state_disconnected = 4;

// WLAN_INTF_OPCODE
constexpr DWORD wlan_intf_opcode_current_connection = 7;

// WLAN_OPCODE_VALUE_TYPE
constexpr DWORD wlan_opcode_value_type_query_only = 0;

// DOT11_BSS_TYPE
constexpr DWORD dot11_BSS_type_infrastructure = 1;
constexpr DWORD dot11_BSS_type_independent = 2;
constexpr DWORD dot11_BSS_type_any = 3;

// Native Wifi results that the radio stack gives for a state of the adapter.
constexpr DWORD ERROR_NDIS_DOT11_AUTO_CONFIG_ENABLED = 0x80342000u;
constexpr DWORD ERROR_NDIS_DOT11_MEDIA_IN_USE = 0x80342001u;
constexpr DWORD ERROR_NDIS_DOT11_POWER_STATE_INVALID = 0x80342002u;

constexpr DWORD WLAN_MAX_NAME_LENGTH = 256;
constexpr DWORD DOT11_SSID_MAX_LENGTH = 32;
constexpr DWORD DOT11_RATE_SET_MAX_LENGTH = 126;

struct DOT11_SSID {
  ULONG uSSIDLength;
  UCHAR ucSSID[DOT11_SSID_MAX_LENGTH];
};

using DOT11_MAC_ADDRESS = UCHAR[6];

struct WLAN_INTERFACE_INFO {
  GUID InterfaceGuid;
  WCHAR strInterfaceDescription[WLAN_MAX_NAME_LENGTH];
  DWORD isState;  // WLAN_INTERFACE_STATE
};

struct WLAN_INTERFACE_INFO_LIST {
  DWORD dwNumberOfItems;
  DWORD dwIndex;
  WLAN_INTERFACE_INFO InterfaceInfo[1];  // dwNumberOfItems of them
};

struct WLAN_ASSOCIATION_ATTRIBUTES {
  DOT11_SSID dot11Ssid;
  DWORD dot11BssType;  // DOT11_BSS_TYPE
  DOT11_MAC_ADDRESS dot11Bssid;
  DWORD dot11PhyType;  // DOT11_PHY_TYPE
  ULONG uDot11PhyIndex;
  ULONG wlanSignalQuality;
  ULONG ulRxRate;
  ULONG ulTxRate;
};

struct WLAN_SECURITY_ATTRIBUTES {
  BOOL bSecurityEnabled;
  BOOL bOneXEnabled;
  DWORD dot11AuthAlgorithm;
  DWORD dot11CipherAlgorithm;
};

struct WLAN_CONNECTION_ATTRIBUTES {
  DWORD isState;             // WLAN_INTERFACE_STATE
  DWORD wlanConnectionMode;  // WLAN_CONNECTION_MODE
  WCHAR strProfileName[WLAN_MAX_NAME_LENGTH];
  WLAN_ASSOCIATION_ATTRIBUTES wlanAssociationAttributes;
  WLAN_SECURITY_ATTRIBUTES wlanSecurityAttributes;
};

struct WLAN_RATE_SET {
  ULONG uRateSetLength;
  USHORT usRateSet[DOT11_RATE_SET_MAX_LENGTH];
};

struct WLAN_BSS_ENTRY {
  DOT11_SSID dot11Ssid;
  ULONG uPhyId;
  DOT11_MAC_ADDRESS dot11Bssid;
  DWORD dot11BssType;     // DOT11_BSS_TYPE
  DWORD dot11BssPhyType;  // DOT11_PHY_TYPE
  LONG lRssi;
  ULONG uLinkQuality;
  BOOLEAN bInRegDomain;
  USHORT usBeaconPeriod;
  ULONG64 ullTimestamp;
  ULONG64 ullHostTimestamp;
  USHORT usCapabilityInformation;
  ULONG ulChCenterFrequency;  // kHz
  WLAN_RATE_SET wlanRateSet;
  ULONG ulIeOffset;
  ULONG ulIeSize;
};

struct WLAN_BSS_LIST {
  DWORD dwTotalSize;
  DWORD dwNumberOfItems;
  WLAN_BSS_ENTRY wlanBssEntries[1];  // dwNumberOfItems of them
};

static_assert(sizeof(GUID) == 16);
static_assert(sizeof(DOT11_SSID) == 36);
static_assert(sizeof(WLAN_INTERFACE_INFO) == 532);
static_assert(offsetof(WLAN_INTERFACE_INFO, isState) == 528);
static_assert(offsetof(WLAN_INTERFACE_INFO_LIST, InterfaceInfo) == 8);
static_assert(sizeof(WLAN_ASSOCIATION_ATTRIBUTES) == 68);
static_assert(offsetof(WLAN_ASSOCIATION_ATTRIBUTES, dot11Bssid) == 40);
static_assert(sizeof(WLAN_CONNECTION_ATTRIBUTES) == 604);
static_assert(offsetof(WLAN_CONNECTION_ATTRIBUTES, strProfileName) == 8);
static_assert(offsetof(WLAN_CONNECTION_ATTRIBUTES, wlanAssociationAttributes) == 520);
static_assert(sizeof(WLAN_BSS_ENTRY) == 360);
static_assert(offsetof(WLAN_BSS_ENTRY, dot11Bssid) == 40);
static_assert(offsetof(WLAN_BSS_ENTRY, dot11BssType) == 48);
static_assert(offsetof(WLAN_BSS_ENTRY, uLinkQuality) == 60);
static_assert(offsetof(WLAN_BSS_ENTRY, ullTimestamp) == 72);
static_assert(offsetof(WLAN_BSS_ENTRY, ulChCenterFrequency) == 92);
static_assert(offsetof(WLAN_BSS_LIST, wlanBssEntries) == 8);

}  // namespace tavlin::win32
