// Native Wifi from the kernel's nl80211 interface: the translation of its
// attribute sets, built here as the kernel sends them, into Native Wifi's
// records, and the real kernel's answer on this machine.

#include "platform/linux/nl80211_model.h"

#include <linux/nl80211.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>

#include "platform/linux/native_wifi_standin.h"
#include "platform/linux/nl80211_kernel.h"
#include "platform/seam.h"
#include "platform/wide_fields.h"
#include "sdk/verification/verification.h"

namespace tavlin::platform::linux_standin {
namespace {

using namespace win32;
using Mac = std::array<std::uint8_t, 6>;

// Netlink attributes as the kernel lays them out: length, type, payload,
// padding to 4 bytes.
class Attributes {
 public:
  // The length field counts the 4-byte header and the payload but not the padding: 5 bytes of
  // payload give a length of 9 and take up 12 bytes. The field has 16 bits, so a payload must stay
  // below 65532 bytes. Returning the object lets calls be chained.
  Attributes& Put(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
    const auto length = static_cast<std::uint16_t>(4 + payload.size());
    Append(&length, 2);
    Append(&type, 2);
    Append(payload.data(), payload.size());
    // Rounds the size up to the next multiple of 4, so 9 becomes 12 and 12 stays 12. The next
    // attribute then starts aligned.
    bytes_.resize((bytes_.size() + 3) & ~std::size_t{3}, 0);
    return *this;
  }
  // The payload is as wide as T and in host byte order. Callers name T explicitly because a plain
  // literal would become an int, whatever width the attribute has.
  template <class T>
  Attributes& Number(std::uint16_t type, T value) {
    std::vector<std::uint8_t> payload(sizeof value);
    std::memcpy(payload.data(), &value, sizeof value);
    return Put(type, payload);
  }
  // The terminating zero is part of the payload. SSIDs go through Put instead, since they are raw
  // bytes without a terminator.
  Attributes& Text(std::uint16_t type, const std::string& text) {
    std::vector<std::uint8_t> payload(text.begin(), text.end());
    payload.push_back(0);
    return Put(type, payload);
  }
  Attributes& Address(std::uint16_t type, const Mac& mac) {
    return Put(type, std::vector<std::uint8_t>(mac.begin(), mac.end()));
  }
  Attributes& Nested(std::uint16_t type, const Attributes& inner) {
    return Put(type | 0x8000, inner.bytes());  // NLA_F_NESTED, as the kernel marks them
  }
  const NetlinkAttributes& bytes() const { return bytes_; }

 private:
  // The old size is taken before the resize because it is where the new bytes go. An empty vector
  // may give a null pointer, which memcpy must not receive even for zero bytes, hence the check.
  void Append(const void* data, std::size_t n) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + n);
    if (n > 0) std::memcpy(bytes_.data() + at, data, n);
  }
  NetlinkAttributes bytes_;
};

// Information elements: the SSID after a rates element.
std::vector<std::uint8_t> Elements(const std::vector<std::uint8_t>& ssid) {
  // Six bytes come before the SSID: a rates element with number 1, length 2 and two rates, then
  // the SSID's number 0 and its length. "Home" gives 10 bytes in all. A reader must step over the
  // first element by its length to find the name.
  std::vector<std::uint8_t> elements(6 + ssid.size());
  const std::uint8_t rates_then_ssid[] = {1, 2, 0x82, 0x84, 0, static_cast<std::uint8_t>(ssid.size())};
  std::memcpy(elements.data(), rates_then_ssid, 6);
  std::copy(ssid.begin(), ssid.end(), elements.begin() + 6);
  return elements;
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// An empty ssid leaves the attribute out altogether instead of adding an empty one, which is how
// the interfaces without a network are built.
NetlinkAttributes InterfaceMessage(std::uint32_t index, const std::string& name, std::uint32_t type,
                                   const Mac& mac, const std::string& ssid = "") {
  Attributes a;
  a.Number<std::uint32_t>(NL80211_ATTR_WIPHY, 0)
      .Number<std::uint32_t>(NL80211_ATTR_IFINDEX, index)
      .Text(NL80211_ATTR_IFNAME, name)
      .Number<std::uint32_t>(NL80211_ATTR_IFTYPE, type)
      .Address(NL80211_ATTR_MAC, mac)
      .Number<std::uint64_t>(NL80211_ATTR_WDEV, 0x100000000ull + index);
  if (!ssid.empty()) a.Put(NL80211_ATTR_SSID, Bytes(ssid));
  return a.bytes();
}

// The interface index is always 3, even in scans scripted for interfaces 7 and 8. Those tests
// still expect connections, so a scan belongs to the interface it was requested for, not to the
// index in its message.
NetlinkAttributes ScanMessage(const Attributes& bss) {
  return Attributes().Number<std::uint32_t>(NL80211_ATTR_IFINDEX, 3).Nested(NL80211_ATTR_BSS, bss).bytes();
}

// The last byte, 0x5E, is 94 in decimal and appears in that form in the expected call logs.
constexpr Mac kHomeAp = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
constexpr Mac kAdHoc = {0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB};
constexpr Mac kMesh = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
constexpr Mac kHidden = {0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
constexpr Mac kWlan0 = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr Mac kWlan1 = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};

// Answers from its public fields and writes every request to calls, so that tests can check which
// questions were asked and in what order. Results follow the kernel's convention of 0 for success
// and a negative errno for failure.
class FakeNl80211 : public Nl80211Source {
 public:
  int open_result = 0;
  int interfaces_result = 0;
  int interrupted_dumps = 0;  // this many dumps answer -EINTR first
  std::vector<NetlinkAttributes> interfaces;
  std::map<std::uint32_t, std::vector<NetlinkAttributes>> scans;
  // An entry here wins over scans for the same interface.
  std::map<std::uint32_t, int> scan_results;
  // Keyed by interface alone: the address asked for is logged but does not affect the answer.
  std::map<std::uint32_t, NetlinkAttributes> stations;
  std::vector<std::string> calls;

  int Open() override {
    calls.push_back("open");
    return open_result;
  }
  int DumpInterfaces(std::vector<NetlinkAttributes>& messages) override {
    calls.push_back("interfaces");
    if (interrupted_dumps > 0) {
      --interrupted_dumps;
      // A dump that breaks off has already delivered something. The message left behind must not
      // turn into an interface when the reader gives up.
      messages.push_back(interfaces.empty() ? NetlinkAttributes{} : interfaces.front());
      return -EINTR;
    }
    if (interfaces_result != 0) return interfaces_result;
    messages = interfaces;
    return 0;
  }
  int DumpScan(std::uint32_t if_index, std::vector<NetlinkAttributes>& messages) override {
    calls.push_back("scan " + std::to_string(if_index));
    if (const auto it = scan_results.find(if_index); it != scan_results.end()) return it->second;
    // An interface without a scripted scan gets an empty list and success, because the map creates
    // the missing entry.
    messages = scans[if_index];
    return 0;
  }
  int GetStation(std::uint32_t if_index, const Mac& mac, NetlinkAttributes& message) override {
    // Only the last byte of the address is logged, which is enough to tell the test addresses
    // apart.
    calls.push_back("station " + std::to_string(if_index) + " " + std::to_string(mac[5]));
    const auto it = stations.find(if_index);
    if (it == stations.end()) return -ENOENT;
    message = it->second;
    return 0;
  }
};

// A station associated with its home network, a second station that is not
// associated, a P2P device without a network interface.
void ScriptLaptop(FakeNl80211& kernel) {
  // The P2P device between the two stations has neither index nor name. Tests expect two
  // interfaces, so it must be passed over without ending the list.
  kernel.interfaces = {
      InterfaceMessage(3, "wlan0", NL80211_IFTYPE_STATION, kWlan0, "Home"),
      Attributes().Number<std::uint32_t>(NL80211_ATTR_IFTYPE, NL80211_IFTYPE_P2P_DEVICE).bytes(),
      InterfaceMessage(4, "wlan1", NL80211_IFTYPE_STATION, kWlan1),
  };
  // Five messages, of which three are to become entries: the mesh point and the one without a
  // BSSID drop out.
  kernel.scans[3] = {
      ScanMessage(Attributes()
                      .Address(NL80211_BSS_BSSID, kHomeAp)
                      .Number<std::uint32_t>(NL80211_BSS_FREQUENCY, 2437)
                      .Number<std::uint64_t>(NL80211_BSS_TSF, 123456789)
                      .Number<std::uint16_t>(NL80211_BSS_BEACON_INTERVAL, 100)
                      .Number<std::uint16_t>(NL80211_BSS_CAPABILITY, 0x0011)
                      .Put(NL80211_BSS_INFORMATION_ELEMENTS, Elements(Bytes("Home")))
                      .Number<std::int32_t>(NL80211_BSS_SIGNAL_MBM, -6000)
                      .Number<std::uint32_t>(NL80211_BSS_STATUS, NL80211_BSS_STATUS_ASSOCIATED)),
      // An IBSS whose SSID bytes are no UTF-8, with its driver's unspecified
      // signal and only its beacon's elements.
      ScanMessage(Attributes()
                      .Address(NL80211_BSS_BSSID, kAdHoc)
                      .Number<std::uint32_t>(NL80211_BSS_FREQUENCY, 5180)
                      .Number<std::uint16_t>(NL80211_BSS_CAPABILITY, 0x0002)
                      .Put(NL80211_BSS_BEACON_IES, Elements({0xFF, 0xFE}))
                      .Number<std::uint8_t>(NL80211_BSS_SIGNAL_UNSPEC, 40)),
      // A mesh point: neither infrastructure nor independent.
      ScanMessage(Attributes()
                      .Address(NL80211_BSS_BSSID, kMesh)
                      .Number<std::uint32_t>(NL80211_BSS_FREQUENCY, 2412)
                      .Number<std::uint16_t>(NL80211_BSS_CAPABILITY, 0)
                      .Put(NL80211_BSS_INFORMATION_ELEMENTS, Elements(Bytes("mesh")))),
      // A hidden network on a 6 GHz channel, at half a MHz past its centre.
      ScanMessage(Attributes()
                      .Address(NL80211_BSS_BSSID, kHidden)
                      .Number<std::uint32_t>(NL80211_BSS_FREQUENCY, 5955)
                      .Number<std::uint32_t>(NL80211_BSS_FREQUENCY_OFFSET, 500)
                      .Number<std::uint16_t>(NL80211_BSS_CAPABILITY, 0x0001)
                      .Put(NL80211_BSS_INFORMATION_ELEMENTS, Elements({}))
                      .Number<std::int32_t>(NL80211_BSS_SIGNAL_MBM, -9050)),
      // No BSSID: nothing to list.
      ScanMessage(Attributes().Number<std::uint32_t>(NL80211_BSS_FREQUENCY, 2412)),
  };
  kernel.scan_results[4] = -ENODEV;  // gone between the two dumps
  // The station reports -55 dBm while the scan says -60, so the resulting quality shows which of
  // the two was used.
  kernel.stations[3] = Attributes()
                           .Address(NL80211_ATTR_MAC, kHomeAp)
                           .Nested(NL80211_ATTR_STA_INFO, Attributes().Number<std::int8_t>(
                                                              NL80211_STA_INFO_SIGNAL, -55))
                           .bytes();
}

// The stand-in over a fake kernel, which it asks for at every handle.
struct StandInOverKernel {
  FakeNl80211 kernel;
  // The lambda keeps a pointer to this object, so the struct must stay where it was created.
  NativeWifiStandIn wifi{[this] {
    struct Borrowed : Nl80211Source {
      explicit Borrowed(Nl80211Source& s) : source(s) {}
      int Open() override { return source.Open(); }
      int DumpInterfaces(std::vector<NetlinkAttributes>& m) override { return source.DumpInterfaces(m); }
      int DumpScan(std::uint32_t i, std::vector<NetlinkAttributes>& m) override { return source.DumpScan(i, m); }
      int GetStation(std::uint32_t i, const Mac& mac, NetlinkAttributes& m) override {
        return source.GetStation(i, mac, m);
      }
      Nl80211Source& source;
    };
    return std::make_unique<Borrowed>(kernel);
  }};

  // The kernel is read while the handle opens, so a test has to script its fake before this call.
  // The caller closes the handle.
  HANDLE Open() {
    HANDLE client = nullptr;
    DWORD negotiated = 0;
    EXPECT_EQ(wifi.WlanOpenHandle(WLAN_API_VERSION_2_0, nullptr, &negotiated, &client), ERROR_SUCCESS);
    return client;
  }
  std::vector<WLAN_INTERFACE_INFO> Interfaces(HANDLE client) {
    WLAN_INTERFACE_INFO_LIST* list = nullptr;
    EXPECT_EQ(wifi.WlanEnumInterfaces(client, nullptr, &list), ERROR_SUCCESS);
    std::vector<WLAN_INTERFACE_INFO> items(list->InterfaceInfo, list->InterfaceInfo + list->dwNumberOfItems);
    wifi.WlanFreeMemory(list);
    return items;
  }
};

TEST(Nl80211ModelTest, InterfacesConnectionsAndScanListsBecomeNativeWifiRecords) {
  StandInOverKernel s;
  ScriptLaptop(s.kernel);
  const HANDLE client = s.Open();
  const auto interfaces = s.Interfaces(client);
  ASSERT_EQ(interfaces.size(), 2u);
  // The GUID is built from the interface: its index comes first, two fixed numbers follow, and the
  // hardware address fills the first six bytes of Data4. Interfaces that differ in index or
  // address thus get different GUIDs.
  EXPECT_EQ(interfaces[0].InterfaceGuid.Data1, 3u);
  EXPECT_EQ(interfaces[0].InterfaceGuid.Data2, 0x6e6c);
  EXPECT_EQ(interfaces[0].InterfaceGuid.Data3, 0x8021);
  EXPECT_EQ(std::memcmp(interfaces[0].InterfaceGuid.Data4, kWlan0.data(), 6), 0);
  EXPECT_EQ(WideFieldText(interfaces[0].strInterfaceDescription, WLAN_MAX_NAME_LENGTH), "wlan0");
  EXPECT_EQ(interfaces[0].isState, wlan_interface_state_connected);
  EXPECT_EQ(WideFieldText(interfaces[1].strInterfaceDescription, WLAN_MAX_NAME_LENGTH), "wlan1");
  // The failed scan of wlan1 does not remove it from the list; it merely counts as not connected.
  EXPECT_EQ(interfaces[1].isState, wlan_interface_state_disconnected);

  DWORD size = 0;
  void* data = nullptr;
  ASSERT_EQ(s.wifi.WlanQueryInterface(client, &interfaces[0].InterfaceGuid, wlan_intf_opcode_current_connection,
                                      nullptr, &size, &data, nullptr),
            ERROR_SUCCESS);
  const auto* c = static_cast<const WLAN_CONNECTION_ATTRIBUTES*>(data);
  EXPECT_EQ(c->isState, wlan_interface_state_connected);
  // There is no stored profile to name, so the SSID serves as the profile name.
  EXPECT_EQ(WideFieldText(c->strProfileName, WLAN_MAX_NAME_LENGTH), "Home");
  const auto& association = c->wlanAssociationAttributes;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(association.dot11Ssid.ucSSID),
                        association.dot11Ssid.uSSIDLength),
            "Home");
  EXPECT_EQ(std::memcmp(association.dot11Bssid, kHomeAp.data(), 6), 0);
  EXPECT_EQ(association.dot11BssType, dot11_BSS_type_infrastructure);
  // The quality is twice the distance from -100 dBm: 2 * (-55 + 100) = 90. The scan's -60 would
  // have given 80.
  EXPECT_EQ(association.wlanSignalQuality, 90u);  // the station's -55 dBm
  s.wifi.WlanFreeMemory(data);
  // This query fails, so data holds nothing new and is not freed again.
  EXPECT_EQ(s.wifi.WlanQueryInterface(client, &interfaces[1].InterfaceGuid, wlan_intf_opcode_current_connection,
                                      nullptr, &size, &data, nullptr),
            ERROR_INVALID_STATE);

  WLAN_BSS_LIST* list = nullptr;
  ASSERT_EQ(s.wifi.WlanGetNetworkBssList(client, &interfaces[0].InterfaceGuid, nullptr, dot11_BSS_type_any, 0,
                                         nullptr, &list),
            ERROR_SUCCESS);
  ASSERT_EQ(list->dwNumberOfItems, 3u);
  const WLAN_BSS_ENTRY& home = list->wlanBssEntries[0];
  EXPECT_EQ(std::memcmp(home.dot11Bssid, kHomeAp.data(), 6), 0);
  EXPECT_EQ(home.dot11Ssid.uSSIDLength, 4u);
  EXPECT_EQ(home.dot11BssType, dot11_BSS_type_infrastructure);
  // The kernel counts in hundredths of a dBm, so -6000 becomes -60, and the quality in the next
  // check is 2 * (-60 + 100) = 80.
  EXPECT_EQ(home.lRssi, -60);
  EXPECT_EQ(home.uLinkQuality, 80u);
  // The kernel gives MHz and Native Wifi expects kHz: 2437 * 1000.
  EXPECT_EQ(home.ulChCenterFrequency, 2437000u);
  EXPECT_EQ(home.usBeaconPeriod, 100);
  EXPECT_EQ(home.ullTimestamp, 123456789u);
  EXPECT_EQ(home.usCapabilityInformation, 0x0011);
  const WLAN_BSS_ENTRY& ad_hoc = list->wlanBssEntries[1];
  EXPECT_EQ(ad_hoc.dot11BssType, dot11_BSS_type_independent);
  // The two bytes survive as they are although they are not valid UTF-8. They come from the
  // beacon's elements, the only ones this message has.
  EXPECT_EQ(ad_hoc.dot11Ssid.uSSIDLength, 2u);
  EXPECT_EQ(ad_hoc.dot11Ssid.ucSSID[0], 0xFF);
  EXPECT_EQ(ad_hoc.uLinkQuality, 40u);
  // The driver gave only a quality, so the conversion runs the other way: 40 / 2 - 100 = -80.
  EXPECT_EQ(ad_hoc.lRssi, -80);
  EXPECT_EQ(ad_hoc.ulChCenterFrequency, 5180000u);
  const WLAN_BSS_ENTRY& hidden = list->wlanBssEntries[2];
  EXPECT_EQ(hidden.dot11Ssid.uSSIDLength, 0u);
  // -9050 hundredths are -90.5 dBm, and the fraction is cut off toward zero. The quality of 20
  // follows from the shortened -90.
  EXPECT_EQ(hidden.lRssi, -90);
  EXPECT_EQ(hidden.uLinkQuality, 20u);
  // 5955 MHz are 5955000 kHz, and the offset attribute, already in kHz, adds 500.
  EXPECT_EQ(hidden.ulChCenterFrequency, 5955500u);
  s.wifi.WlanFreeMemory(list);
  // The second interface's scan list failed: a code the probes tolerate.
  EXPECT_EQ(s.wifi.WlanGetNetworkBssList(client, &interfaces[1].InterfaceGuid, nullptr, dot11_BSS_type_any, 0,
                                         nullptr, &list),
            ERROR_NOT_FOUND);
  EXPECT_EQ(s.wifi.WlanCloseHandle(client, nullptr), ERROR_SUCCESS);
  // All the queries above were served from a single reading of the kernel. wlan1 has no station
  // request because no connection was found for it.
  EXPECT_EQ(s.kernel.calls, (std::vector<std::string>{"open", "interfaces", "scan 3", "station 3 94", "scan 4"}));
}

TEST(Nl80211ModelTest, TheProbesSeeTheKernelsWirelessCard) {
  StandInOverKernel s;
  ScriptLaptop(s.kernel);
  ScopedOverride<NativeWifi> use(s.wifi);
  const auto current = Verification::GetCurrentWifi();
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ(current->Ssid, "Home");
  EXPECT_EQ(current->Bssid, "00:1a:2b:3c:4d:5e");
  // The hidden network lies on a 6 GHz channel, which the scan leaves out.
  const auto nearby = Verification::GetNearbyNetworks();
  ASSERT_EQ(nearby.size(), 2u);
  EXPECT_EQ(nearby[0].Ssid, "Home");
  // The probe for nearby networks writes addresses in capitals, while the one for the current
  // network above uses small letters.
  EXPECT_EQ(nearby[0].Bssid, "00:1A:2B:3C:4D:5E");
  EXPECT_EQ(nearby[0].SignalLevel, -60);
  // The ad hoc network's name is not valid UTF-8, so it is listed without a name instead of being
  // dropped.
  EXPECT_FALSE(nearby[1].Ssid.has_value());
  EXPECT_EQ(nearby[1].SignalLevel, -80);
}

TEST(Nl80211ModelTest, AJoinedIbssIsAnAdHocNetworkAndAFailedStationQueryLeavesTheScansSignal) {
  FakeNl80211 kernel;
  kernel.interfaces = {InterfaceMessage(7, "wlan2", NL80211_IFTYPE_ADHOC, kWlan0),
                       InterfaceMessage(8, "wlan3", NL80211_IFTYPE_STATION, kWlan1)};
  // The two entries differ only in address and status, and even the interface of the station type
  // gets the IBSS capability bits.
  const auto bss = [](const Mac& mac, std::uint32_t status) {
    return ScanMessage(Attributes()
                           .Address(NL80211_BSS_BSSID, mac)
                           .Number<std::uint32_t>(NL80211_BSS_FREQUENCY, 2412)
                           .Number<std::uint16_t>(NL80211_BSS_CAPABILITY, 0x0002)
                           .Put(NL80211_BSS_INFORMATION_ELEMENTS, Elements(Bytes("Cell")))
                           .Number<std::int32_t>(NL80211_BSS_SIGNAL_MBM, -7000)
                           .Number<std::uint32_t>(NL80211_BSS_STATUS, status));
  };
  kernel.scans[7] = {bss(kAdHoc, NL80211_BSS_STATUS_IBSS_JOINED)};
  kernel.scans[8] = {bss(kHomeAp, NL80211_BSS_STATUS_ASSOCIATED)};
  WirelessModel model;
  ASSERT_EQ(ReadNl80211Model(kernel, model), ERROR_SUCCESS);
  ASSERT_EQ(model.interfaces.size(), 2u);
  const auto& ad_hoc = model.interfaces[0];
  EXPECT_EQ(ad_hoc.info.isState, wlan_interface_state_ad_hoc_network_formed);
  ASSERT_TRUE(ad_hoc.connection.has_value());
  EXPECT_EQ(ad_hoc.connection->wlanAssociationAttributes.dot11BssType, dot11_BSS_type_independent);
  // The interface message carried no SSID, so the name can only come from the joined entry of the
  // scan.
  EXPECT_EQ(WideFieldText(ad_hoc.connection->strProfileName, WLAN_MAX_NAME_LENGTH), "Cell");
  EXPECT_EQ(ad_hoc.physical_address, std::vector<BYTE>(kWlan0.begin(), kWlan0.end()));
  const auto& station = model.interfaces[1];
  EXPECT_EQ(station.info.isState, wlan_interface_state_connected);
  // No station is scripted, so the query answers -ENOENT and the scan's -70 dBm remains: 2 * (-70
  // + 100) = 60.
  EXPECT_EQ(station.connection->wlanAssociationAttributes.wlanSignalQuality, 60u);
  // Only the station's link is asked for its signal.
  EXPECT_EQ(kernel.calls, (std::vector<std::string>{"open", "interfaces", "scan 7", "scan 8", "station 8 94"}));
}

TEST(Nl80211ModelTest, FailuresOfTheKernelBecomeNativeWifiCodes) {
  // The first two numbers are negative errno values for the fake, the third is how many dumps
  // break off before one succeeds.
  struct Case {
    const char* name;
    int open = 0;
    int interfaces = 0;
    int interrupted = 0;
    DWORD expected;
    std::size_t interface_count;
  } cases[] = {
      {"no nl80211 family: no wireless driver", -ENOENT, 0, 0, ERROR_SUCCESS, 0},
      {"no netlink socket", -EAFNOSUPPORT, 0, 0, ERROR_SERVICE_NOT_ACTIVE, 0},
      {"no memory for the socket", -ENOMEM, 0, 0, ERROR_NOT_ENOUGH_MEMORY, 0},
      {"the interface dump refused", 0, -EPERM, 0, ERROR_ACCESS_DENIED, 0},
      {"the interface dump failed", 0, -EIO, 0, ERROR_GEN_FAILURE, 0},
      {"an interrupted dump read again", 0, 0, 2, ERROR_SUCCESS, 1},
      {"a dump interrupted every time", 0, 0, 3, ERROR_GEN_FAILURE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeNl80211 kernel;
    kernel.open_result = c.open;
    kernel.interfaces_result = c.interfaces;
    // A dump is tried three times in all: two interruptions still leave a successful third try,
    // while three use up every attempt and end in a general failure.
    kernel.interrupted_dumps = c.interrupted;
    // The same interface is scripted for every case, so a count of 0 shows that a failure, or a
    // missing nl80211 family, leaves the model empty.
    kernel.interfaces = {InterfaceMessage(3, "wlan0", NL80211_IFTYPE_STATION, kWlan0)};
    WirelessModel model;
    EXPECT_EQ(ReadNl80211Model(kernel, model), c.expected);
    EXPECT_EQ(model.interfaces.size(), c.interface_count);
  }
}

TEST(Nl80211ModelTest, WithoutAWirelessDriverAHandleOpensAndHasNoInterface) {
  StandInOverKernel s;
  // -ENOENT means that the kernel has no nl80211 family, which is the normal state without a
  // wireless driver and therefore no error.
  s.kernel.open_result = -ENOENT;
  const HANDLE client = s.Open();
  EXPECT_TRUE(s.Interfaces(client).empty());
  EXPECT_EQ(s.wifi.WlanCloseHandle(client, nullptr), ERROR_SUCCESS);
  // The second handle meets a new result, which works because the kernel is opened again for each
  // handle. Other than -ENOENT, a refusal here makes opening the handle fail.
  s.kernel.open_result = -EACCES;
  HANDLE other = nullptr;
  DWORD negotiated = 0;
  EXPECT_EQ(s.wifi.WlanOpenHandle(WLAN_API_VERSION_2_0, nullptr, &negotiated, &other), ERROR_SERVICE_NOT_ACTIVE);
}

TEST(Nl80211ModelTest, AttributesAreReadWithTheirPaddingAndWithoutTheirFlags) {
  Attributes a;
  // Five bytes of payload force three of padding, so the second attribute is found only if the
  // reader skips them. The third has an empty payload and must still be listed.
  a.Put(1, {1, 2, 3, 4, 5}).Nested(2, Attributes().Number<std::uint16_t>(9, 7)).Put(3, {});
  NetlinkAttributes bytes = a.bytes();
  // A last attribute that claims more than the message holds.
  bytes.insert(bytes.end(), {12, 0, 4, 0, 1, 2});
  const auto attributes = ParseNetlinkAttributes(bytes);
  // The cut-off attribute claims 12 bytes where 6 are left. It is dropped, and the three complete
  // ones before it are kept.
  ASSERT_EQ(attributes.size(), 3u);
  EXPECT_EQ(attributes[0].type, 1);
  EXPECT_EQ(attributes[0].payload.size(), 5u);
  // The nested flag is set in the stored type, 0x8002, and is removed on reading.
  EXPECT_EQ(attributes[1].type, 2);
  const auto inner = ParseNetlinkAttributes(attributes[1].payload);
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].type, 9);
  EXPECT_EQ(attributes[2].type, 3);
  EXPECT_TRUE(attributes[2].payload.empty());
  // The length of 3 is less than the 4-byte header that contains it, so reading must stop here
  // with no attribute.
  EXPECT_TRUE(ParseNetlinkAttributes(NetlinkAttributes{3, 0, 1, 0}).empty());  // shorter than its header
}

// The wireless network devices of this machine's kernel, as the adapter
// list finds them.
std::size_t WirelessDevices() {
  std::size_t count = 0;
  // With an error code, a directory that cannot be opened yields an empty iteration and a count of
  // 0 instead of an exception.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", ec)) {
    // Either entry marks a wireless device, and the two are joined by "or" so that a device with
    // both counts once.
    if (std::filesystem::exists(entry.path() / "wireless", ec) ||
        std::filesystem::exists(entry.path() / "phy80211", ec)) {
      ++count;
    }
  }
  return count;
}

TEST(Nl80211ModelTest, TheRealKernelAnswersWithTheWirelessDevicesTheAdapterListSees) {
  // On a machine without a wireless driver this is the road without an
  // nl80211 family: no interface, and no failure.
  KernelNl80211 kernel;
  WirelessModel model;
  ASSERT_EQ(ReadNl80211Model(kernel, model), ERROR_SUCCESS);
  // Only the numbers are compared, so the test holds on machines with any number of wireless cards
  // as long as none appears or vanishes between the two readings.
  EXPECT_EQ(model.interfaces.size(), WirelessDevices());
}

}  // namespace
}  // namespace tavlin::platform::linux_standin
