/*
 * Turns nl80211 messages into the wireless model from which Native Wifi calls are answered.
 * ReadNl80211Model opens the source and dumps the interfaces; for each one, ModelInterfaceOf dumps
 * the scan list, turns its messages into BSS entries and picks the current link among them.
 * Messages are first split by ParseNetlinkAttributes into views, which stay valid only while the
 * message's bytes do; Interface and Bss hold copies and can outlive them. A failed open or
 * interface dump fails the whole read, while a failed scan or station query affects just its
 * interface.
 */
#include "platform/linux/nl80211_model.h"

#include <linux/nl80211.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>

#include "base/text/strings.h"
#include "base/text/utf.h"
#include "platform/wide_fields.h"

namespace tavlin::platform::linux_standin {

using namespace win32;

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint16_t kAttributeTypeMask = 0x3FFF;  // without NLA_F_NESTED, NLA_F_NET_BYTEORDER
// Bits of the 802.11 capability field, tested by BssTypeOf.
constexpr std::uint16_t kCapabilityEss = 0x0001;
constexpr std::uint16_t kCapabilityIbss = 0x0002;
constexpr std::uint8_t kSsidElement = 0;
// A dump that the kernel reports as interrupted (the list changed while it
// was read) is read again, this many times at most.
constexpr int kDumpAttempts = 3;

// Returns the first match as a view into the message. An attribute with an empty payload is still
// found, unlike a missing one.
std::optional<Bytes> Find(const std::vector<NetlinkAttribute>& attributes, int type) {
  for (const NetlinkAttribute& a : attributes) {
    if (a.type == type) return a.payload;
  }
  return std::nullopt;
}

// A fixed-size number in the host's byte order, as nl80211 sends them.
template <class T>
std::optional<T> Number(const std::vector<NetlinkAttribute>& attributes, int type) {
  const auto payload = Find(attributes, type);
  // A payload of another size counts as missing, so the copy below cannot read past it.
  if (!payload || payload->size() != sizeof(T)) return std::nullopt;
  T value;
  std::memcpy(&value, payload->data(), sizeof value);
  return value;
}

std::optional<std::array<std::uint8_t, 6>> Mac(const std::vector<NetlinkAttribute>& attributes,
                                               int type) {
  const auto payload = Find(attributes, type);
  if (!payload || payload->size() != 6) return std::nullopt;
  std::array<std::uint8_t, 6> mac;
  std::copy(payload->begin(), payload->end(), mac.begin());
  return mac;
}

// The SSID element of information elements; none when there is none or
// the elements are malformed, an empty SSID for a hidden network.
std::optional<std::vector<std::uint8_t>> SsidOfElements(Bytes elements) {
  // Each element is an id byte, a length byte and that many bytes. For 01 01 82 00 02 68 69, the
  // first element moves the position to 3, where id 0 with length 2 gives the SSID 68 69.
  std::size_t at = 0;
  while (at + 2 <= elements.size()) {
    const std::uint8_t id = elements[at];
    const std::size_t length = elements[at + 1];
    // The length comes from a received frame and may point past the end.
    if (at + 2 + length > elements.size()) return std::nullopt;
    if (id == kSsidElement) {
      return std::vector<std::uint8_t>(elements.begin() + at + 2, elements.begin() + at + 2 + length);
    }
    at += 2 + length;
  }
  return std::nullopt;
}

// Signal in dBm and Native Wifi's quality for it: 2 × (dBm + 100), 0..100.
ULONG QualityOfDbm(long dbm) { return static_cast<ULONG>(std::clamp(2 * (dbm + 100), 0L, 100L)); }

struct Interface {
  std::uint32_t if_index = 0;
  std::string name;
  std::uint32_t type = NL80211_IFTYPE_UNSPECIFIED;
  std::array<std::uint8_t, 6> mac{};
  bool has_mac = false;
  std::optional<std::vector<std::uint8_t>> ssid;  // of the current link, when the kernel says
};

// None for a wireless device without a network interface (a P2P device).
std::optional<Interface> InterfaceOf(const NetlinkAttributes& message) {
  const auto attributes = ParseNetlinkAttributes(message);
  const auto index = Number<std::uint32_t>(attributes, NL80211_ATTR_IFINDEX);
  if (!index) return std::nullopt;
  Interface i;
  i.if_index = *index;
  if (const auto name = Find(attributes, NL80211_ATTR_IFNAME)) {
    // The kernel sends the name with its terminating NUL, which must not enter the string. Without
    // a NUL, find returns npos and the whole payload is taken.
    const std::string_view text(reinterpret_cast<const char*>(name->data()), name->size());
    i.name = std::string(text.substr(0, text.find('\0')));
  }
  i.type = Number<std::uint32_t>(attributes, NL80211_ATTR_IFTYPE).value_or(NL80211_IFTYPE_UNSPECIFIED);
  if (const auto mac = Mac(attributes, NL80211_ATTR_MAC)) {
    i.mac = *mac;
    i.has_mac = true;
  }
  if (const auto ssid = Find(attributes, NL80211_ATTR_SSID); ssid && ssid->size() <= DOT11_SSID_MAX_LENGTH) {
    i.ssid.emplace(ssid->begin(), ssid->end());
  }
  return i;
}

// The optional fields keep a missing attribute apart from a zero: EntryOf refuses a BSS without
// SSID or frequency, and chooses the signal's source by which field is set.
struct Bss {
  std::array<std::uint8_t, 6> bssid{};
  std::optional<std::vector<std::uint8_t>> ssid;
  std::optional<std::uint64_t> frequency_khz;
  std::optional<std::int32_t> signal_mbm;
  std::optional<std::uint8_t> signal_unspecified;
  std::optional<std::uint32_t> status;
  std::uint16_t capability = 0;
  std::uint16_t beacon_interval = 0;
  std::uint64_t tsf = 0;
};

// None for a message without a BSS or its BSSID.
std::optional<Bss> BssOf(const NetlinkAttributes& message) {
  const auto outer = ParseNetlinkAttributes(message);
  const auto nested = Find(outer, NL80211_ATTR_BSS);
  if (!nested) return std::nullopt;
  const auto attributes = ParseNetlinkAttributes(*nested);
  const auto bssid = Mac(attributes, NL80211_BSS_BSSID);
  if (!bssid) return std::nullopt;
  Bss bss;
  bss.bssid = *bssid;
  // The latest frame's elements, else the beacon's.
  auto elements = Find(attributes, NL80211_BSS_INFORMATION_ELEMENTS);
  if (!elements) elements = Find(attributes, NL80211_BSS_BEACON_IES);
  if (elements) bss.ssid = SsidOfElements(*elements);
  // The frequency is in MHz and the offset in kHz: 5180 MHz without an offset gives 5180000. The
  // product is taken in 64 bits because it can exceed 32; EntryOf checks the range.
  if (const auto mhz = Number<std::uint32_t>(attributes, NL80211_BSS_FREQUENCY)) {
    bss.frequency_khz = std::uint64_t{*mhz} * 1000 +
                        Number<std::uint32_t>(attributes, NL80211_BSS_FREQUENCY_OFFSET).value_or(0);
  }
  bss.signal_mbm = Number<std::int32_t>(attributes, NL80211_BSS_SIGNAL_MBM);
  bss.signal_unspecified = Number<std::uint8_t>(attributes, NL80211_BSS_SIGNAL_UNSPEC);
  bss.status = Number<std::uint32_t>(attributes, NL80211_BSS_STATUS);
  bss.capability = Number<std::uint16_t>(attributes, NL80211_BSS_CAPABILITY).value_or(0);
  bss.beacon_interval = Number<std::uint16_t>(attributes, NL80211_BSS_BEACON_INTERVAL).value_or(0);
  bss.tsf = Number<std::uint64_t>(attributes, NL80211_BSS_TSF).value_or(0);
  return bss;
}

// The ESS bit is tested first, so it decides when both are set.
std::optional<DWORD> BssTypeOf(std::uint16_t capability) {
  if (capability & kCapabilityEss) return dot11_BSS_type_infrastructure;
  if (capability & kCapabilityIbss) return dot11_BSS_type_independent;
  return std::nullopt;
}

// The copy into the fixed ucSSID array has no bound of its own: callers must first check the size
// against DOT11_SSID_MAX_LENGTH.
void SetSsid(const std::vector<std::uint8_t>& bytes, DOT11_SSID& ssid) {
  ssid.uSSIDLength = static_cast<ULONG>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), ssid.ucSSID);
}

// The entry of a BSS; none for one that Native Wifi would not list.
std::optional<WLAN_BSS_ENTRY> EntryOf(const Bss& bss) {
  const auto type = BssTypeOf(bss.capability);
  if (!type || !bss.ssid || bss.ssid->size() > DOT11_SSID_MAX_LENGTH || !bss.frequency_khz ||
      *bss.frequency_khz > std::numeric_limits<ULONG>::max()) {
    return std::nullopt;
  }
  WLAN_BSS_ENTRY entry{};
  SetSsid(*bss.ssid, entry.dot11Ssid);
  std::copy(bss.bssid.begin(), bss.bssid.end(), entry.dot11Bssid);
  entry.dot11BssType = *type;
  // The signal is in hundredths of a dBm and the division drops the fraction: -6550 gives -65 dBm
  // and quality 2 × 35 = 70.
  if (bss.signal_mbm) {
    entry.lRssi = *bss.signal_mbm / 100;
    entry.uLinkQuality = QualityOfDbm(entry.lRssi);
  } else if (bss.signal_unspecified) {
    entry.uLinkQuality = std::min<ULONG>(*bss.signal_unspecified, 100);
    // The quality formula reversed: 70 gives 35 - 100 = -65 dBm. The cast comes before the
    // subtraction, which would wrap in the unsigned type.
    entry.lRssi = static_cast<LONG>(entry.uLinkQuality / 2) - 100;
  } else {
    // With no signal reported, the quality stays 0, which is also what the formula gives for -100
    // dBm.
    entry.lRssi = -100;
  }
  entry.bInRegDomain = 1;
  entry.usBeaconPeriod = bss.beacon_interval;
  entry.ullTimestamp = bss.tsf;
  entry.usCapabilityInformation = bss.capability;
  entry.ulChCenterFrequency = static_cast<ULONG>(*bss.frequency_khz);
  return entry;
}

// The station's signal in dBm, when the kernel gives one.
std::optional<long> StationSignal(const NetlinkAttributes& message) {
  const auto outer = ParseNetlinkAttributes(message);
  const auto info = Find(outer, NL80211_ATTR_STA_INFO);
  if (!info) return std::nullopt;
  const auto attributes = ParseNetlinkAttributes(*info);
  const auto signal = Number<std::uint8_t>(attributes, NL80211_STA_INFO_SIGNAL);
  if (!signal) return std::nullopt;
  // The kernel sends a signed dBm value in an unsigned byte: 0xC4 is 196, which the cast turns
  // into -60. Without it the quality would be clamped to 100.
  return static_cast<long>(static_cast<std::int8_t>(*signal));
}

// Each attempt starts from an empty list, or the entries of an interrupted one would appear twice.
// If the last attempt is interrupted too, -EINTR is returned, which Win32CodeOfErrno turns into
// ERROR_GEN_FAILURE.
int Dump(const std::function<int(std::vector<NetlinkAttributes>&)>& call,
         std::vector<NetlinkAttributes>& messages) {
  int result = 0;
  for (int attempt = 0; attempt < kDumpAttempts; ++attempt) {
    messages.clear();
    result = call(messages);
    if (result != -EINTR) break;
  }
  return result;
}

// Built from index and MAC address alone, so each handle gets the same GUID for an interface while
// these stay the same. The MAC fills six bytes of Data4; the last two remain zero.
GUID GuidOf(const Interface& i) {
  GUID guid{i.if_index, 0x6e6c, 0x8021, {}};
  std::copy(i.mac.begin(), i.mac.end(), guid.Data4);
  return guid;
}

bool IsStation(std::uint32_t type) {
  return type == NL80211_IFTYPE_STATION || type == NL80211_IFTYPE_P2P_CLIENT;
}

// Begins with a disconnected interface and fills in more as the queries succeed, so either early
// return leaves a usable item without a connection.
WirelessModel::Interface ModelInterfaceOf(Nl80211Source& source, const Interface& i) {
  WirelessModel::Interface item;
  item.info.InterfaceGuid = GuidOf(i);
  SetWideField(item.info.strInterfaceDescription, WLAN_MAX_NAME_LENGTH, i.name);
  item.info.isState = wlan_interface_state_disconnected;
  if (i.has_mac) item.physical_address.assign(i.mac.begin(), i.mac.end());

  std::vector<NetlinkAttributes> scan;
  const int scanned =
      Dump([&](std::vector<NetlinkAttributes>& out) { return source.DumpScan(i.if_index, out); }, scan);
  if (scanned != 0) {
    // The interface stays in the list, and the code is kept for its BSS list.
    item.bss_list_error = Win32CodeOfErrno(scanned);
    return item;
  }
  std::optional<Bss> link;
  for (const NetlinkAttributes& message : scan) {
    const auto bss = BssOf(message);
    if (!bss) continue;
    // Listing and link choice are independent: a BSS that EntryOf refuses can still be the current
    // link.
    if (const auto entry = EntryOf(*bss)) item.networks.push_back(*entry);
    const bool associated = IsStation(i.type) && bss->status == NL80211_BSS_STATUS_ASSOCIATED;
    const bool joined = i.type == NL80211_IFTYPE_ADHOC && bss->status == NL80211_BSS_STATUS_IBSS_JOINED;
    // The first match is kept if several entries carry the status.
    if (!link && (associated || joined)) link = bss;
  }
  if (!link) return item;

  item.info.isState = i.type == NL80211_IFTYPE_ADHOC ? wlan_interface_state_ad_hoc_network_formed
                                                     : wlan_interface_state_connected;
  WLAN_CONNECTION_ATTRIBUTES c{};
  c.isState = item.info.isState;
  // The interface's own SSID comes first, since the scan entry of a hidden network may hold an
  // empty one. With neither, the SSID is empty.
  const std::vector<std::uint8_t> ssid = i.ssid.value_or(link->ssid.value_or(std::vector<std::uint8_t>{}));
  const std::string_view ssid_text(reinterpret_cast<const char*>(ssid.data()), ssid.size());
  SetWideField(c.strProfileName, WLAN_MAX_NAME_LENGTH,
               text::IsValidUtf8(ssid_text) ? std::string(ssid_text)
                                            : text::HexDigits(ssid.data(), ssid.size()));
  WLAN_ASSOCIATION_ATTRIBUTES& a = c.wlanAssociationAttributes;
  // An SSID from the scan's elements can be up to 255 bytes long; one over the limit leaves the
  // field empty.
  if (ssid.size() <= DOT11_SSID_MAX_LENGTH) SetSsid(ssid, a.dot11Ssid);
  a.dot11BssType = i.type == NL80211_IFTYPE_ADHOC ? dot11_BSS_type_independent
                                                  : dot11_BSS_type_infrastructure;
  std::copy(link->bssid.begin(), link->bssid.end(), a.dot11Bssid);
  if (const auto entry = EntryOf(*link)) a.wlanSignalQuality = entry->uLinkQuality;
  NetlinkAttributes station;
  // A successful station query replaces the quality taken from the scan entry. An ad hoc network
  // is not asked, as its BSSID names no station.
  if (IsStation(i.type) && source.GetStation(i.if_index, link->bssid, station) == 0) {
    if (const auto dbm = StationSignal(station)) a.wlanSignalQuality = QualityOfDbm(*dbm);
  }
  item.connection = c;
  return item;
}

}  // namespace

std::vector<NetlinkAttribute> ParseNetlinkAttributes(std::span<const std::uint8_t> stream) {
  std::vector<NetlinkAttribute> attributes;
  std::size_t at = 0;
  // An attribute starts with a 16-bit length, which counts this 4-byte header, and a 16-bit type.
  // Length 5 means one payload byte, and the next attribute begins 8 bytes on.
  while (at + 4 <= stream.size()) {
    std::uint16_t length, type;
    std::memcpy(&length, stream.data() + at, 2);
    std::memcpy(&type, stream.data() + at + 2, 2);
    // A length below 4 would make the payload size wrap, and a length of 0 would never advance.
    if (length < 4 || length > stream.size() - at) break;
    attributes.push_back(NetlinkAttribute{static_cast<std::uint16_t>(type & kAttributeTypeMask),
                                          stream.subspan(at + 4, length - 4u)});
    // If the last attribute lacks its padding, the position passes the end and the loop stops.
    at += (length + 3u) & ~std::size_t{3};  // attributes are aligned to 4 bytes
  }
  return attributes;
}

DWORD Win32CodeOfErrno(int negative_errno) {
  // Expects the negated errno of the Nl80211Source calls: -ENODEV gives ERROR_NOT_FOUND. A value
  // without a case, including a positive one, becomes ERROR_GEN_FAILURE.
  switch (-negative_errno) {
    case 0: return ERROR_SUCCESS;
    case EPERM:
    case EACCES: return ERROR_ACCESS_DENIED;
    case ENOMEM:
    case ENOBUFS: return ERROR_NOT_ENOUGH_MEMORY;
    case ENODEV:
    case ENOENT: return ERROR_NOT_FOUND;
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENETDOWN: return ERROR_INVALID_STATE;
    default: return ERROR_GEN_FAILURE;
  }
}

DWORD ReadNl80211Model(Nl80211Source& source, WirelessModel& model) {
  // Cleared before anything can fail, so an error does not leave interfaces of an earlier read
  // behind.
  model.interfaces.clear();
  const int opened = source.Open();
  if (opened == -ENOENT) return ERROR_SUCCESS;  // no wireless driver: no interface
  // Without its socket Native Wifi's service cannot be reached.
  if (opened != 0) return opened == -ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_SERVICE_NOT_ACTIVE;
  std::vector<NetlinkAttributes> messages;
  const int dumped = Dump([&](std::vector<NetlinkAttributes>& out) { return source.DumpInterfaces(out); },
                          messages);
  if (dumped != 0) return Win32CodeOfErrno(dumped);
  // The interface dump is complete before the first scan request, so the source handles one
  // exchange at a time.
  for (const NetlinkAttributes& message : messages) {
    if (const auto i = InterfaceOf(message)) model.interfaces.push_back(ModelInterfaceOf(source, *i));
  }
  return ERROR_SUCCESS;
}

}  // namespace tavlin::platform::linux_standin
