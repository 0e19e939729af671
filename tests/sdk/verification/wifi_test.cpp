// The Wi-Fi probes through scripted fakes of IP Helper and Native Wifi.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "base/errors.h"
#include "sdk/verification/network_interop.h"
#include "support/sdk_test.h"

namespace tavlin::testing {
namespace {

using namespace win32;
using Bytes6 = std::array<BYTE, 6>;

// Begins with a zero byte, so that formatting without leading zeros would show.
constexpr Bytes6 kBssid = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

// prefix + n; "text" + std::to_string(n) trips a false -Wrestrict of GCC 12 at -O3.
std::string Numbered(const char* prefix, std::size_t n) {
  std::string name = prefix;
  name.append(std::to_string(n));
  return name;
}

platform::AdapterFacts Adapter(ULONG type, std::vector<BYTE> address = {},
                               DWORD status = IfOperStatusUp) {
  platform::AdapterFacts a;
  a.adapter_name = Numbered("adapter-", type);
  a.friendly_name = "Adapter";
  a.if_type = type;
  a.oper_status = status;
  a.physical_address = std::move(address);
  return a;
}

class WifiTest : public SdkTest {
 protected:
  // Native Wifi hands out its lists in memory the caller must free with WlanFreeMemory, so blocks
  // are counted as well as client handles.
  void ExpectEverythingReleased() {
    EXPECT_EQ(wifi.open_handles(), 0);
    EXPECT_EQ(wifi.outstanding_memory(), 0);
  }
  // Scripts one answer to a connection query. Tests append a second to change what the BSSID
  // lookup sees. The reference is kept while further interfaces are added, so the fake must not
  // move its interfaces.
  FakeNativeWifi::Interface& Connected(const std::string& profile, Bytes6 bssid = kBssid) {
    FakeNativeWifi::Interface& i = wifi.AddInterface(wlan_interface_state_connected);
    i.connections.push_back({0, wlan_interface_state_connected, profile, bssid});
    return i;
  }
};

// --- HasWifiAdapter ---------------------------------------------------------

TEST_F(WifiTest, AWirelessAdapterCountsWhateverItsState) {
  ip_helper.SetAdapters({Adapter(IF_TYPE_SOFTWARE_LOOPBACK), Adapter(IF_TYPE_ETHERNET_CSMACD)});
  EXPECT_FALSE(Verification::HasWifiAdapter());
  // The wireless adapter is down; having the hardware is what counts, not a working link.
  ip_helper.SetAdapters({Adapter(IF_TYPE_ETHERNET_CSMACD), Adapter(IF_TYPE_IEEE80211, {}, IfOperStatusDown)});
  EXPECT_TRUE(Verification::HasWifiAdapter());
  EXPECT_TRUE(ip_helper.adapter_arguments_as_expected());
}

TEST_F(WifiTest, TheAdapterListIsAskedForAgainWhileItGrows) {
  ip_helper.SetAdapters({Adapter(IF_TYPE_ETHERNET_CSMACD)});
  // The size query sees one adapter and the next call two, so the first buffer is too small. The
  // one added late is the wireless one, found only if the retry reads the whole list anew.
  ip_helper.AddAdapterAfterSizeQuery(Adapter(IF_TYPE_IEEE80211));
  EXPECT_TRUE(Verification::HasWifiAdapter());
  // Size query, a read that finds the list grown, and the read that succeeds.
  EXPECT_EQ(ip_helper.adapter_calls(), 3);
}

TEST_F(WifiTest, NoDataAndARefusedParameterMeanNoAdapters) {
  EXPECT_FALSE(Verification::HasWifiAdapter());  // no adapter at all: ERROR_NO_DATA
  ip_helper.FailAdapters(ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(Verification::HasWifiAdapter());
}

TEST_F(WifiTest, OtherEnumerationFailuresAreErrors) {
  ip_helper.FailAdapters(ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_THROW(Verification::HasWifiAdapter(), Win32Error);
  EXPECT_EQ(MessageOfCall([] { Verification::HasWifiAdapter(); }),
            "GetAdaptersAddresses failed with code 8");
}

// --- GetCurrentWifi ----------------------------------------------------------

TEST_F(WifiTest, NoWirelessInterfaceGivesNone) {
  EXPECT_EQ(Verification::GetCurrentWifi(), std::nullopt);
  EXPECT_EQ(wifi.last_client_version(), WLAN_API_VERSION_2_0);
  ExpectEverythingReleased();
}

TEST_F(WifiTest, TheFirstConnectedInterfaceWins) {
  FakeNativeWifi::Interface& off = wifi.AddInterface(wlan_interface_state_disconnected);
  const FakeNativeWifi::Interface& home = Connected("Home");
  Connected("Office", {1, 2, 3, 4, 5, 6});
  const auto current = Verification::GetCurrentWifi();
  ASSERT_TRUE(current);
  // GetCurrentWifi writes the BSSID in lower case, while GetNearbyNetworks uses capitals; a
  // comparison of the two must allow for that.
  EXPECT_EQ(*current, (Verification::CurrentWifi{"Home", "00:1a:2b:3c:4d:5e"}));
  // The disconnected one was looked at, the one after the winner never.
  const auto queried = wifi.queried();
  ASSERT_EQ(queried.size(), 3u);  // off, home, and home again for its BSSID
  EXPECT_EQ(queried[0].Data1, off.guid.Data1);
  EXPECT_EQ(queried[1].Data1, home.guid.Data1);
  EXPECT_EQ(queried[2].Data1, home.guid.Data1);
  ExpectEverythingReleased();
}

TEST_F(WifiTest, AnEmptyProfileNameCountsAsNotConnected) {
  Connected("");
  Connected("Second");
  EXPECT_EQ(Verification::GetCurrentWifi(), std::nullopt);
  ExpectEverythingReleased();
}

TEST_F(WifiTest, AConnectionThatDropsBeforeTheBssidLookupHasNoBssid) {
  FakeNativeWifi::Interface& i = Connected("Home");
  // The connection is queried twice: the first answer gives the profile, this second one the
  // BSSID. It still carries an address, but a state other than connected makes the lookup discard
  // it.
  i.connections.push_back({0, wlan_interface_state_disconnected, "Home", kBssid});
  EXPECT_EQ(Verification::GetCurrentWifi(), (Verification::CurrentWifi{"Home", std::nullopt}));
  ExpectEverythingReleased();
}

TEST_F(WifiTest, AFailedBssidLookupIsNoError) {
  FakeNativeWifi::Interface& i = Connected("Home");
  // The same code on the first query is an error. Here the network name is already known, so the
  // lookup's failure costs just the BSSID.
  i.connections.push_back({ERROR_ACCESS_DENIED, 0, "", {}});
  EXPECT_EQ(Verification::GetCurrentWifi(), (Verification::CurrentWifi{"Home", std::nullopt}));
  EXPECT_EQ(errors.Count(), 0u);
  ExpectEverythingReleased();
}

TEST_F(WifiTest, ToleratedQueryFailuresMeanNoConnection) {
  for (const DWORD code : {ERROR_GEN_FAILURE, ERROR_NOT_SUPPORTED, ERROR_INVALID_PARAMETER,
                           ERROR_SERVICE_NOT_ACTIVE, ERROR_NOT_FOUND, ERROR_INVALID_STATE,
                           ERROR_NDIS_DOT11_AUTO_CONFIG_ENABLED, ERROR_NDIS_DOT11_MEDIA_IN_USE,
                           ERROR_NDIS_DOT11_POWER_STATE_INVALID}) {
    // A new fake for each code, since an added interface stays and the earlier one would be
    // queried first.
    FakeNativeWifi fresh;
    platform::ScopedOverride<platform::NativeWifi> use(fresh);
    fresh.AddInterface(wlan_interface_state_connected).connections.push_back({code, 0, "", {}});
    EXPECT_EQ(Verification::GetCurrentWifi(), std::nullopt) << code;
    EXPECT_EQ(fresh.open_handles(), 0);
    EXPECT_EQ(fresh.outstanding_memory(), 0);
  }
}

TEST_F(WifiTest, OtherQueryFailuresAreErrors) {
  wifi.AddInterface(wlan_interface_state_connected).connections.push_back({ERROR_ACCESS_DENIED, 0, "", {}});
  EXPECT_EQ(MessageOfCall([] { Verification::GetCurrentWifi(); }),
            "WlanQueryInterface failed with code 5");
  ExpectEverythingReleased();
}

TEST_F(WifiTest, OpeningAndEnumeratingTolerateNothing) {
  // The same code is tolerated when an interface is queried, but without a client handle there is
  // nothing to ask, so it is thrown.
  wifi.FailOpen(ERROR_SERVICE_NOT_ACTIVE);
  EXPECT_EQ(MessageOfCall([] { Verification::GetCurrentWifi(); }), "WlanOpenHandle failed with code 1062");
  EXPECT_EQ(MessageOfCall([] { Verification::GetNearbyNetworks(); }), "WlanOpenHandle failed with code 1062");
  // The platform's answer when wlanapi.dll cannot be loaded.
  wifi.FailOpen(ERROR_MOD_NOT_FOUND);
  EXPECT_THROW(Verification::GetCurrentWifi(), Win32Error);

  wifi.FailOpen(0);
  wifi.FailEnum(ERROR_NOT_FOUND);
  EXPECT_EQ(MessageOfCall([] { Verification::GetCurrentWifi(); }), "WlanEnumInterfaces failed with code 1168");
  EXPECT_EQ(MessageOfCall([] { Verification::GetNearbyNetworks(); }), "WlanEnumInterfaces failed with code 1168");
  ExpectEverythingReleased();
}

TEST_F(WifiTest, TheBssidLookupGivesTheSixBytes) {
  const FakeNativeWifi::Interface& i = Connected("Home", {0xAA, 0xBB, 0xCC, 0x01, 0x02, 0x03});
  EXPECT_EQ(NetworkInteropUtility::GetCurrentBssid(i.guid), (Bytes6{0xAA, 0xBB, 0xCC, 0x01, 0x02, 0x03}));
  // A GUID that belongs to no interface. The lookup turns this, and a handle that cannot be
  // opened, into none; GetCurrentWifi throws on the latter.
  EXPECT_EQ(NetworkInteropUtility::GetCurrentBssid(GUID{1, 2, 3, {}}), std::nullopt);
  wifi.FailOpen(ERROR_ACCESS_DENIED);
  EXPECT_EQ(NetworkInteropUtility::GetCurrentBssid(i.guid), std::nullopt);
  ExpectEverythingReleased();
}

// --- GetNearbyNetworks -------------------------------------------------------

TEST_F(WifiTest, EntriesOfEveryInterfaceAreListedInOrderAndNotMerged) {
  // Disconnected, yet its networks are listed: a scan result does not depend on a connection.
  FakeNativeWifi::Interface& a = wifi.AddInterface(wlan_interface_state_disconnected);
  FakeNativeWifi::Interface& b = wifi.AddInterface();
  a.networks = {FakeNativeWifi::Bss("Cafe", kBssid, 80, 2437000),
                FakeNativeWifi::Bss("Library", {1, 2, 3, 4, 5, 6}, 60, 5180000)};
  b.networks = {FakeNativeWifi::Bss("Cafe", kBssid, 70, 2437000)};
  const auto entries = Verification::GetNearbyNetworks();
  // Quality 80 becomes 80 / 2 - 100 = -60. The cafe appears twice with the same BSSID because two
  // adapters hear it; IsSpoofingWifi counts entries, so merging them could change its verdict.
  EXPECT_EQ(entries, (std::vector<BssEntry>{{"Cafe", "00:1A:2B:3C:4D:5E", -60},
                                            {"Library", "01:02:03:04:05:06", -70},
                                            {"Cafe", "00:1A:2B:3C:4D:5E", -65}}));
  EXPECT_EQ(wifi.last_bss_type(), dot11_BSS_type_any);
  EXPECT_FALSE(wifi.last_ssid_filter());
  EXPECT_EQ(wifi.last_security_flag(), 0);
  ExpectEverythingReleased();
}

TEST_F(WifiTest, LinkQualityBecomesDbm) {
  // Half the quality less 100, with the half rounded down: 21 gives 10 - 100 = -90 and 22 gives
  // -89; 99 gives 49 - 100 = -51, the same as 98.
  const std::pair<ULONG, std::int32_t> cases[] = {{0, -100}, {1, -100}, {21, -90}, {22, -89},
                                                  {50, -75}, {98, -51}, {99, -51}, {100, -50}};
  FakeNativeWifi::Interface& i = wifi.AddInterface();
  for (const auto& [quality, dbm] : cases) i.networks.push_back(FakeNativeWifi::Bss("n", kBssid, quality, 2412000));
  const auto entries = Verification::GetNearbyNetworks();
  ASSERT_EQ(entries.size(), std::size(cases));
  for (std::size_t k = 0; k < entries.size(); ++k) {
    EXPECT_EQ(entries[k].SignalLevel, cases[k].second) << "quality " << cases[k].first;
  }
}

TEST_F(WifiTest, OnlyChannelsOfTheTableAreListed) {
  // Frequencies in kHz must match a table entry exactly: 2437000 is listed, 2437001 is not. Half
  // megahertz occur as well (3657500), so rounding to whole MHz would lose channels. The 5955000
  // row, in the 6 GHz band, is not listed.
  const std::pair<ULONG, bool> cases[] = {
      {2412000, true},  {2437000, true},  {2437500, false}, {2437001, false}, {2472000, true},
      {2482000, true},  {2483000, false}, {2484000, true},  {2407000, false}, {2489000, false},
      {3655000, false}, {3657500, true},  {3660000, true},  {3661000, false}, {3692500, true},
      {3695000, false}, {5165000, false}, {5170000, true},  {5172500, false}, {5180000, true},
      {5825000, true},  {5830000, false}, {5955000, false}, {0, false},
  };
  FakeNativeWifi::Interface& i = wifi.AddInterface();
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    i.networks.push_back(FakeNativeWifi::Bss(Numbered("n", k), kBssid, 50, cases[k].first));
  }
  std::set<std::string> listed;
  for (const BssEntry& e : Verification::GetNearbyNetworks()) listed.insert(*e.Ssid);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    EXPECT_EQ(listed.count(Numbered("n", k)) == 1, cases[k].second) << cases[k].first << " kHz";
  }
}

TEST_F(WifiTest, OnlyInfrastructureAndIndependentNetworksAreListed) {
  FakeNativeWifi::Interface& i = wifi.AddInterface();
  // Values of DOT11_BSS_TYPE: 1 is infrastructure, 2 independent. 3 means any and is a filter for
  // requests, not a type a network has.
  for (const DWORD type : {0u, 1u, 2u, 3u, 4u}) {
    i.networks.push_back(FakeNativeWifi::Bss(Numbered("type", type), kBssid, 50, 2412000, type));
  }
  std::vector<std::string> listed;
  for (const BssEntry& e : Verification::GetNearbyNetworks()) listed.push_back(*e.Ssid);
  EXPECT_EQ(listed, (std::vector<std::string>{"type1", "type2"}));
}

TEST_F(WifiTest, SsidBytesAreTextOnlyWhenTheyAreUtf8) {
  // 32 bytes is the longest SSID, and the two-byte letter puts the byte count above the character
  // count of 31.
  const std::string thirty_two = "\xC3\xA9" + std::string(30, 'x');  // é and 30 letters: 32 bytes
  FakeNativeWifi::Interface& i = wifi.AddInterface();
  i.networks = {FakeNativeWifi::Bss(thirty_two, kBssid, 50, 2412000),
                FakeNativeWifi::Bss("bad\xFF\xFE", kBssid, 50, 2412000),
                FakeNativeWifi::Bss("\xC3", kBssid, 50, 2412000),  // cut short
                FakeNativeWifi::Bss("", kBssid, 50, 2412000)};
  const auto entries = Verification::GetNearbyNetworks();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].Ssid, thirty_two);
  // A name that is not valid UTF-8 is dropped, the entry is not: its level still counts in
  // IsSpoofingWifi.
  EXPECT_EQ(entries[1].Ssid, std::nullopt);
  EXPECT_EQ(entries[2].Ssid, std::nullopt);
  EXPECT_EQ(entries[3].Ssid, "");
}

TEST_F(WifiTest, AToleratedBssListFailureSkipsOnlyThatInterface) {
  FakeNativeWifi::Interface& a = wifi.AddInterface();
  FakeNativeWifi::Interface& b = wifi.AddInterface();
  a.bss_error = ERROR_NDIS_DOT11_POWER_STATE_INVALID;
  a.networks = {FakeNativeWifi::Bss("hidden by the failure", kBssid, 50, 2412000)};
  b.networks = {FakeNativeWifi::Bss("seen", kBssid, 50, 2412000)};
  const auto entries = Verification::GetNearbyNetworks();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Ssid, "seen");
  ExpectEverythingReleased();
}

TEST_F(WifiTest, AnyOtherBssListFailureIsAnErrorWithoutAPartialList) {
  FakeNativeWifi::Interface& a = wifi.AddInterface();
  FakeNativeWifi::Interface& b = wifi.AddInterface();
  // Read with success before the second interface fails, and still lost: the caller gets an
  // exception, not half a list.
  a.networks = {FakeNativeWifi::Bss("first", kBssid, 50, 2412000)};
  b.bss_error = ERROR_ACCESS_DENIED;
  EXPECT_EQ(MessageOfCall([] { Verification::GetNearbyNetworks(); }),
            "WlanGetNetworkBssList failed with code 5");
  ExpectEverythingReleased();
}

// --- IsSpoofingWifi ----------------------------------------------------------

std::vector<BssEntry> Levels(const std::vector<std::int32_t>& levels, const std::string& ssid = "net") {
  std::vector<BssEntry> entries;
  for (const std::int32_t level : levels) entries.push_back({ssid, "00:1A:2B:3C:4D:5E", level});
  return entries;
}

TEST_F(WifiTest, SpoofingNeedsFiveEntriesCountedBeforeAnyFilter) {
  EXPECT_FALSE(Verification::IsSpoofingWifi({}));
  EXPECT_FALSE(Verification::IsSpoofingWifi(Levels({-60, -60, -60, -60})));
  // Five entries, four of them dropped (hotspots, -90 and below): one level is enough.
  auto entries = Levels({-60, -90, -95});
  entries.push_back({"My Hotspot", "00:00:00:00:00:01", -60});
  entries.push_back({"Hotspot", "00:00:00:00:00:02", -61});
  EXPECT_TRUE(Verification::IsSpoofingWifi(entries));
}

TEST_F(WifiTest, TheRequiredCountIsTheCeilingOf55PercentInDoublePrecision) {
  // 0.55 has no exact binary form, and the product comes out just above 55, so the ceiling is 56;
  // exact arithmetic would ask for 55. 20 * 0.55 rounds to 11, hence the 11 needed of 20 below.
  ASSERT_GT(100 * 0.55, 55.0);  // why 100 levels need 56
  struct Case {
    std::vector<std::int32_t> levels;
    bool spoofing;
  };
  // The two groups lie 20 dB apart and cannot share a 5 dB window, so the bigger one alone
  // decides.
  const auto many = [](int at_minus_60, int at_minus_80) {
    std::vector<std::int32_t> v(static_cast<std::size_t>(at_minus_60), -60);
    v.insert(v.end(), static_cast<std::size_t>(at_minus_80), -80);
    return v;
  };
  // Three levels need ceil(1.65) = 2, so -60 and -65 suffice. Five need ceil(2.75) = 3: with -70,
  // -70, -76, -80, -86 no three lie within 5 dB, as -76 is 6 from -70 and -86 is 10 from -76.
  const Case cases[] = {
      {{-60, -65, -90, -90, -95}, true},   // 2 levels need 2: 5 dB apart
      {{-60, -66, -90, -90, -95}, false},  // 6 dB apart
      {{-60, -65, -75, -90, -95}, true},   // 3 levels need 2
      {{-60, -70, -80, -90, -95}, false},
      {{-70, -70, -70, -80, -85}, true},   // required 3: the three -70
      {{-70, -70, -76, -80, -86}, false},
      {many(55, 45), false},                // 100 levels need 56
      {many(56, 44), true},
      {many(10, 10), false},                // 20 levels need 11
      {many(11, 9), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Verification::IsSpoofingWifi(Levels(c.levels)), c.spoofing)
        << c.levels.size() << " levels, first " << c.levels.front();
  }
}

TEST_F(WifiTest, LevelsOfMinus90AndBelowAreNotUsed) {
  // Remaining: -89 and -84 (5 dB, spoofing); -90 would have been a third level.
  EXPECT_TRUE(Verification::IsSpoofingWifi(Levels({-89, -84, -90, -90, -100})));
  // -89 and -83 are 6 dB apart. Had the two -90 counted, -89, -90 and -90 would be three of four,
  // the number needed, and the answer true.
  EXPECT_FALSE(Verification::IsSpoofingWifi(Levels({-89, -83, -90, -90, -100})));
}

TEST_F(WifiTest, OnlyTheCapitalisedHotspotWordDropsAnEntry) {
  // All five entries are dropped, and with no level left the answer is false. The match is
  // case-sensitive and finds the word inside a longer name.
  EXPECT_FALSE(Verification::IsSpoofingWifi(Levels({-60, -60, -60, -60, -60}, "Phone Hotspot")));
  EXPECT_TRUE(Verification::IsSpoofingWifi(Levels({-60, -60, -60, -60, -60}, "phone hotspot")));
  EXPECT_TRUE(Verification::IsSpoofingWifi(Levels({-60, -60, -60, -60, -60}, "HOTSPOT")));
}

TEST_F(WifiTest, AnEntryWithoutSsidTextIsUsedLikeAnyOther) {
  // Of these -60, -70 and -80 remain, no two within 5 dB, so the verdict rests on the entries
  // added below.
  std::vector<BssEntry> entries = Levels({-60, -70, -80, -90, -95});
  entries.push_back({std::nullopt, "00:00:00:00:00:09", -61});
  // Remaining -60, -61, -70, -80 need 3 within 5 dB: only two.
  EXPECT_FALSE(Verification::IsSpoofingWifi(entries));
  entries.push_back({std::nullopt, "00:00:00:00:00:0A", -62});
  // Five levels need ceil(2.75) = 3, and -60, -61 and -62 are three.
  EXPECT_TRUE(Verification::IsSpoofingWifi(entries));
}

}  // namespace
}  // namespace tavlin::testing
