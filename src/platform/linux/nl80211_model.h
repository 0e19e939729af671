#pragma once
// Native Wifi's answers from the kernel's nl80211 interface: which calls
// are made, and how their netlink attributes become Native Wifi records.
// The calls themselves are an Nl80211Source (nl80211_kernel.h makes them
// through libnl), so that this translation is tested with attribute sets
// that a test builds.
//
// What is asked, all of it allowed without privileges:
//   - the interface dump (NL80211_CMD_GET_INTERFACE): every wireless
//     interface with a network device, in the kernel's order;
//   - for each, the kernel's cached scan list (NL80211_CMD_GET_SCAN dump;
//     never a fresh scan), whose entry marked associated is the current
//     link of a station interface;
//   - the station of that link (NL80211_CMD_GET_STATION), for its signal.
// A kernel without the nl80211 family (no wireless driver loaded) has no
// wireless interface.
//
// How the records are filled:
//   - interface: GUID {index, 0x6e6c, 0x8021, MAC address}, description the
//     interface name; state connected for a station associated with a BSS,
//     ad hoc network formed for a joined IBSS, else disconnected;
//   - connection: profile name the SSID as text (hexadecimal digits when
//     the SSID is not UTF-8), SSID, BSSID and BSS type of the link, and its
//     signal quality, 2 × (dBm + 100) bounded to 0..100;
//   - BSS entry: SSID from the information elements, BSSID, BSS type from
//     the capability field (entries that are neither infrastructure nor
//     independent, such as mesh points, are not listed), lRssi in dBm,
//     link quality as for the connection (a driver's unspecified 0..100
//     signal is taken as the quality), centre frequency in kHz, beacon
//     period, TSF timestamp and capability.
// Failures are Win32 codes: the socket or the interface dump make
// WlanOpenHandle fail; a scan dump that fails answers that interface's
// BSS list with the code; a failed station query leaves the scan's signal.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/linux/wireless_model.h"

namespace tavlin::platform::linux_standin {

// The attributes of one generic netlink message: what follows its headers.
using NetlinkAttributes = std::vector<std::uint8_t>;

// Each call returns 0 or a negative errno value: the kernel's answer, or
// the socket's failure.
class Nl80211Source {
 public:
  virtual ~Nl80211Source() = default;
  // Connects and looks the nl80211 family up; -ENOENT when there is none.
  virtual int Open() = 0;
  virtual int DumpInterfaces(std::vector<NetlinkAttributes>& messages) = 0;
  virtual int DumpScan(std::uint32_t if_index, std::vector<NetlinkAttributes>& messages) = 0;
  virtual int GetStation(std::uint32_t if_index, const std::array<std::uint8_t, 6>& mac,
                         NetlinkAttributes& message) = 0;
};

// Reads the interfaces, connections and BSS lists through `source` into
// `model`; returns 0 or the Win32 code with which WlanOpenHandle fails.
win32::DWORD ReadNl80211Model(Nl80211Source& source, WirelessModel& model);

// The Win32 code that stands for a negative errno value of the kernel.
win32::DWORD Win32CodeOfErrno(int negative_errno);

// One netlink attribute: its type without the nested and byte-order flags,
// and its payload.
struct NetlinkAttribute {
  std::uint16_t type;
  std::span<const std::uint8_t> payload;
};
// The attributes of a stream, in order; a truncated last one is left out.
std::vector<NetlinkAttribute> ParseNetlinkAttributes(std::span<const std::uint8_t> stream);

}  // namespace tavlin::platform::linux_standin
