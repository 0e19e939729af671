// The adapter list of the Linux IP Helper: getifaddrs for the interfaces
// and their hardware addresses, /sys/class/net for the rest; with a "wifi"
// section in the machine profile, its wireless interfaces in place of the
// kernel's.

#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/ip_helper_records.h"
#include "platform/linux/linux_ip_helper.h"
#include "platform/linux/machine_profile.h"
#include "platform/linux/native_wifi_standin.h"
#include "platform/wide_fields.h"

namespace tavlin::platform::linux_standin {

using namespace win32;

namespace {

class InterfaceAddresses {
 public:
  InterfaceAddresses() {
    if (::getifaddrs(&list_) != 0) list_ = nullptr;
  }
  ~InterfaceAddresses() {
    if (list_ != nullptr) ::freeifaddrs(list_);
  }
  InterfaceAddresses(const InterfaceAddresses&) = delete;
  InterfaceAddresses& operator=(const InterfaceAddresses&) = delete;
  const ifaddrs* get() const { return list_; }

 private:
  ifaddrs* list_ = nullptr;
};

std::string SysfsText(const std::string& name, const char* attribute) {
  std::ifstream in("/sys/class/net/" + name + "/" + attribute);
  std::string line;
  std::getline(in, line);
  return line;
}

bool IsWireless(const std::string& name) {
  std::error_code ec;
  const std::filesystem::path dir = "/sys/class/net/" + name;
  return std::filesystem::exists(dir / "wireless", ec) || std::filesystem::exists(dir / "phy80211", ec);
}

ULONG TypeOf(unsigned short hardware_type) {
  switch (hardware_type) {
    case ARPHRD_LOOPBACK: return IF_TYPE_SOFTWARE_LOOPBACK;
    case ARPHRD_ETHER: return IF_TYPE_ETHERNET_CSMACD;
    case ARPHRD_PPP: return IF_TYPE_PPP;
    case ARPHRD_IEEE80211:
    case ARPHRD_IEEE80211_PRISM:
    case ARPHRD_IEEE80211_RADIOTAP: return IF_TYPE_IEEE80211;
    case ARPHRD_IEEE1394: return IF_TYPE_IEEE1394;
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case ARPHRD_NONE: return IF_TYPE_TUNNEL;
    default: return IF_TYPE_OTHER;
  }
}

// The kernel's operstate words are RFC 2863's, as IF_OPER_STATUS is.
DWORD OperStatusOf(const std::string& state) {
  if (state == "up") return IfOperStatusUp;
  if (state == "down") return IfOperStatusDown;
  if (state == "testing") return IfOperStatusTesting;
  if (state == "dormant") return IfOperStatusDormant;
  if (state == "notpresent") return IfOperStatusNotPresent;
  if (state == "lowerlayerdown") return IfOperStatusLowerLayerDown;
  return IfOperStatusUnknown;
}

// "{3F0C1E2A-5B6D-4E7F-8A9B-0C1D2E3F4A5B}", as Windows names an adapter.
std::string GuidText(const GUID& g) {
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// The wireless adapters of the profile's interfaces, numbered after the
// kernel's.
void AddProfileAdapters(std::vector<AdapterFacts>& adapters) {
  const auto model = NativeWifiStandIn::ParseSection(ProfileSection("wifi"));
  DWORD index = 0;
  for (const AdapterFacts& a : adapters) index = std::max(index, a.if_index);
  for (const auto& i : model->interfaces) {
    AdapterFacts facts;
    facts.adapter_name = GuidText(i.info.InterfaceGuid);
    facts.description = WideFieldText(i.info.strInterfaceDescription, WLAN_MAX_NAME_LENGTH);
    facts.friendly_name = facts.description;
    facts.if_index = ++index;
    facts.if_type = IF_TYPE_IEEE80211;
    facts.oper_status =
        i.info.isState == wlan_interface_state_connected ? IfOperStatusUp : IfOperStatusDown;
    facts.physical_address = i.physical_address;
    adapters.push_back(std::move(facts));
  }
}

}  // namespace

ULONG LinuxIpHelper::GetAdaptersAddresses(ULONG family, ULONG /*flags*/, void* reserved,
                                          IP_ADAPTER_ADDRESSES* addresses, ULONG* size) {
  // The stand-in lists every interface whatever the flags; it answers for
  // the unspecified family only.
  if (size == nullptr || reserved != nullptr || family != AF_UNSPEC) return ERROR_INVALID_PARAMETER;
  errno = 0;
  const InterfaceAddresses list;
  if (list.get() == nullptr && errno != 0) {
    return errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_GEN_FAILURE;
  }

  // The profile's wireless interfaces stand in for the kernel's, so that the
  // adapter test and Native Wifi answer alike.
  const bool profile_wifi = MachineProfile().contains("wifi");
  std::map<int, AdapterFacts> by_index;  // in the kernel's index order
  for (const ifaddrs* a = list.get(); a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    if (by_index.count(link->sll_ifindex) != 0) continue;
    AdapterFacts facts;
    facts.adapter_name = a->ifa_name;
    facts.friendly_name = a->ifa_name;
    facts.description = a->ifa_name;
    facts.if_index = static_cast<DWORD>(link->sll_ifindex);
    facts.if_type = TypeOf(link->sll_hatype);
    if (profile_wifi) {
      // The kernel's wireless devices count as their hardware kind; one in
      // monitor mode, whose frames carry radio headers, as none in particular.
      if (facts.if_type == IF_TYPE_IEEE80211) facts.if_type = IF_TYPE_OTHER;
    } else if (IsWireless(a->ifa_name)) {
      facts.if_type = IF_TYPE_IEEE80211;
    }
    facts.oper_status = OperStatusOf(SysfsText(a->ifa_name, "operstate"));
    try {
      facts.mtu = static_cast<ULONG>(std::stoul(SysfsText(a->ifa_name, "mtu")));
    } catch (const std::exception&) {
      facts.mtu = 0;
    }
    const std::size_t length = std::min<std::size_t>(link->sll_halen, sizeof link->sll_addr);
    facts.physical_address.assign(link->sll_addr, link->sll_addr + length);
    by_index.emplace(link->sll_ifindex, std::move(facts));
  }

  std::vector<AdapterFacts> adapters;
  for (auto& [index, facts] : by_index) adapters.push_back(std::move(facts));
  if (profile_wifi) AddProfileAdapters(adapters);
  return WriteAdapterAddresses(adapters, addresses, size);
}

}  // namespace tavlin::platform::linux_standin
