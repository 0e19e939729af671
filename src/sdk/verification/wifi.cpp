// Wi-Fi probes: the adapter test, the current connection, the nearby scan
// and the spoofing rule over its signal levels.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "base/errors.h"
#include "base/text/strings.h"
#include "base/text/utf.h"
#include "platform/native_wifi.h"
#include "platform/wide_fields.h"
#include "sdk/verification/network_interfaces.h"
#include "sdk/verification/network_interop.h"
#include "sdk/verification/verification.h"

namespace tavlin {

using namespace win32;

namespace {

// Failures of the attribute query and the BSS list that mean "nothing to
// read on this interface" rather than a broken service.
bool IsTolerated(DWORD code) {
  // ERROR_SUCCESS is not in the list, so callers can test for tolerated codes first and then treat
  // whatever else is not success as an error.
  switch (code) {
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
    case ERROR_SERVICE_NOT_ACTIVE:
    case ERROR_NOT_FOUND:
    case ERROR_INVALID_STATE:
    case ERROR_NDIS_DOT11_AUTO_CONFIG_ENABLED:
    case ERROR_NDIS_DOT11_MEDIA_IN_USE:
    case ERROR_NDIS_DOT11_POWER_STATE_INVALID:
      return true;
    default:
      return false;
  }
}

// No code is tolerated here or in EnumerateInterfaces: even ERROR_SERVICE_NOT_ACTIVE, which a
// later query on one interface may return harmlessly, throws at this stage.
void OpenClient(platform::WlanClient& client) {
  DWORD negotiated = 0;
  const DWORD result = platform::Get<platform::NativeWifi>().WlanOpenHandle(
      WLAN_API_VERSION_2_0, nullptr, &negotiated, client.out());
  if (result != ERROR_SUCCESS) throw Win32Error("WlanOpenHandle", result);
}

platform::WlanMemory<WLAN_INTERFACE_INFO_LIST> EnumerateInterfaces(const platform::WlanClient& client) {
  platform::WlanMemory<WLAN_INTERFACE_INFO_LIST> list;
  const DWORD result =
      platform::Get<platform::NativeWifi>().WlanEnumInterfaces(client.get(), nullptr, list.out());
  if (result != ERROR_SUCCESS) throw Win32Error("WlanEnumInterfaces", result);
  return list;
}

// Copies the records out of the system's list, so the result stays valid after the list is
// released. Callers rely on this when they pass a temporary list. A null list gives no interfaces.
std::vector<WLAN_INTERFACE_INFO> InterfacesOf(const platform::WlanMemory<WLAN_INTERFACE_INFO_LIST>& list) {
  if (list.get() == nullptr) return {};
  const WLAN_INTERFACE_INFO* first = list->InterfaceInfo;
  return std::vector<WLAN_INTERFACE_INFO>(first, first + list->dwNumberOfItems);
}

// The profile name of the interface's current connection; none when the
// query fails with a tolerated code or the name is empty.
std::optional<std::string> ProfileNameOf(const platform::WlanClient& client, const GUID& interface_guid) {
  platform::WlanMemory<WLAN_CONNECTION_ATTRIBUTES> attributes;
  DWORD size = 0;
  void* data = nullptr;
  const DWORD result = platform::Get<platform::NativeWifi>().WlanQueryInterface(
      client.get(), &interface_guid, wlan_intf_opcode_current_connection, nullptr, &size, &data,
      nullptr);
  attributes.Adopt(data);
  if (IsTolerated(result)) return std::nullopt;
  if (result != ERROR_SUCCESS) throw Win32Error("WlanQueryInterface", result);
  // A successful query with no data or a short block counts as no profile, since the fields read
  // below might not be there.
  if (attributes.get() == nullptr || size < sizeof(WLAN_CONNECTION_ATTRIBUTES)) return std::nullopt;
  std::string name = platform::WideFieldText(attributes->strProfileName, WLAN_MAX_NAME_LENGTH);
  if (name.empty()) return std::nullopt;
  return name;
}

// The channels of the 2.4, 3.6 and 5 GHz bands, on the centre frequency in
// kHz so that half-MHz positions are exact.
bool IsListedChannel(ULONG khz) {
  // On the 5000 kHz grid 2437000 passes, being 25000 above the start. 2484000 lies 72000 above it,
  // off the grid, and so has to be named on its own.
  if (khz >= 2412000 && khz <= 2484000) return khz == 2484000 || (khz - 2412000) % 5000 == 0;
  // The base lies one 2500 step below the range, so 3657500 and 3660000 both pass while 3658000
  // does not.
  if (khz >= 3657500 && khz <= 3692500) return (khz - 3655000) % 2500 == 0;
  if (khz >= 5170000 && khz <= 5825000) return (khz - 5170000) % 5000 == 0;
  return false;
}

BssEntry EntryOf(const WLAN_BSS_ENTRY& bss) {
  BssEntry entry;
  // The length comes from the record; the cap keeps the view inside the fixed SSID array.
  const ULONG length = std::min<ULONG>(bss.dot11Ssid.uSSIDLength, DOT11_SSID_MAX_LENGTH);
  entry.Ssid = text::DecodeUtf8Strict(
      std::string_view(reinterpret_cast<const char*>(bss.dot11Ssid.ucSSID), length));
  // Upper case here, whereas GetCurrentWifi writes lower case, so the two forms of one address do
  // not compare equal as text.
  entry.Bssid = text::HexGroups(bss.dot11Bssid, 6, true);
  // The division is done in whole numbers and the cast precedes the subtraction, so the result can
  // go negative. A quality of 75 gives 37 - 100 = -63; 100 gives -50 and 0 gives -100.
  entry.SignalLevel = static_cast<std::int32_t>(bss.uLinkQuality / 2) - 100;
  return entry;
}

}  // namespace

bool Verification::HasWifiAdapter() {
  // Uses the general adapter list instead of a Native Wifi client, so the answer does not depend
  // on opening one.
  const auto interfaces = EnumerateNetworkInterfaces();
  return std::any_of(interfaces.begin(), interfaces.end(),
                     [](const auto& i) { return i.if_type == IF_TYPE_IEEE80211; });
}

std::optional<Verification::CurrentWifi> Verification::GetCurrentWifi() {
  platform::WlanClient client;
  OpenClient(client);
  const auto interfaces = InterfacesOf(EnumerateInterfaces(client));
  for (const WLAN_INTERFACE_INFO& info : interfaces) {
    // Every interface looked at is asked for its connection, as far as the
    // first one that is connected.
    std::optional<std::string> profile_name = ProfileNameOf(client, info.InterfaceGuid);
    // The state is tested only after the profile query, so an error that is not tolerated ends the
    // call even when it comes from an unconnected interface.
    if (info.isState != wlan_interface_state_connected) continue;
    // A connected interface without a profile name ends the search; later interfaces are not
    // tried.
    if (!profile_name) return std::nullopt;
    CurrentWifi wifi{std::move(*profile_name), std::nullopt};
    // This lookup uses its own client and reports failure as none, so a missing BSSID still leaves
    // a result with the network name.
    if (const auto bssid = NetworkInteropUtility::GetCurrentBssid(info.InterfaceGuid)) {
      wifi.Bssid = text::HexGroups(bssid->data(), bssid->size(), false);
    }
    return wifi;
  }
  return std::nullopt;
}

std::vector<BssEntry> Verification::GetNearbyNetworks() {
  platform::NativeWifi& native = platform::Get<platform::NativeWifi>();
  platform::WlanClient client;
  OpenClient(client);
  // The whole interface list is read before any BSS list.
  const auto interfaces = InterfacesOf(EnumerateInterfaces(client));
  std::vector<BssEntry> entries;
  for (const WLAN_INTERFACE_INFO& info : interfaces) {
    // Declared inside the loop so that each interface's list has its own owner, which ends before
    // the next query.
    platform::WlanMemory<WLAN_BSS_LIST> list;
    const DWORD result = native.WlanGetNetworkBssList(client.get(), &info.InterfaceGuid, nullptr,
                                                      dot11_BSS_type_any, 0, nullptr, list.out());
    // A tolerated failure skips just this interface, and entries already gathered from others are
    // kept. Any other failure discards them all by throwing.
    if (IsTolerated(result)) continue;
    if (result != ERROR_SUCCESS) throw Win32Error("WlanGetNetworkBssList", result);
    if (list.get() == nullptr) continue;
    const WLAN_BSS_ENTRY* first = list->wlanBssEntries;
    for (const WLAN_BSS_ENTRY* bss = first; bss != first + list->dwNumberOfItems; ++bss) {
      if (bss->dot11BssType != dot11_BSS_type_infrastructure &&
          bss->dot11BssType != dot11_BSS_type_independent) {
        continue;
      }
      if (!IsListedChannel(bss->ulChCenterFrequency)) continue;
      entries.push_back(EntryOf(*bss));
    }
  }
  return entries;
}

bool Verification::IsSpoofingWifi(const std::vector<BssEntry>& entries) {
  // The minimum applies to the entries as passed in, before hotspots and weak signals are dropped,
  // so fewer than five levels may remain below.
  if (entries.size() < 5) return false;
  std::vector<std::int32_t> levels;
  for (const BssEntry& e : entries) {
    // Bytes that are no text name no hotspot.
    if (e.Ssid && e.Ssid->find("Hotspot") != std::string::npos) continue;
    // Exactly -90 is dropped. For entries made by EntryOf this keeps link qualities from 22 up, as
    // 22 / 2 - 100 = -89.
    if (e.SignalLevel > -90) levels.push_back(e.SignalLevel);
  }
  // The window below needs ascending order: its ends are then its lowest and highest levels, and j
  // never has to move back.
  std::sort(levels.begin(), levels.end());
  const std::size_t n = levels.size();
  // Ten levels need ceil(5.5) = 6 and five need ceil(2.75) = 3. With none the loop does not run
  // and the answer is false.
  const auto required = static_cast<std::size_t>(std::ceil(static_cast<double>(n) * 0.55));
  std::size_t j = 0;
  // Slides a window over the sorted levels, where j is the first level within 5 dB of level i. For
  // -80, -62, -60, -58, -57 three are required: at -62 j moves past -80, and at -58 the window
  // holds -62, -60 and -58, which gives true. j cannot pass i, because a level differs from itself
  // by 0.
  for (std::size_t i = 0; i < n; ++i) {
    while (levels[i] - levels[j] > 5) ++j;
    if (i - j + 1 >= required) return true;
  }
  return false;
}

}  // namespace tavlin
