/*
 * Implements the Native Wifi calls over a model of interfaces, connections and networks that is
 * fixed when a client handle is opened. WlanOpenHandle builds the model from the profile's "wifi"
 * section or, when there is none, from the kernel, and stores it under a new handle value. The
 * query calls look the model up by handle, filter it and copy the result into memory from
 * Allocate, which the caller gives back through WlanFreeMemory. One mutex guards the handle table
 * and the set of allocations; the models are shared as const and read without it.
 */
#include "platform/linux/native_wifi_standin.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/linux/json_reading.h"
#include "platform/linux/machine_profile.h"
#include "platform/linux/nl80211_kernel.h"
#include "platform/native_wifi_records.h"
#include "platform/wide_fields.h"

namespace tavlin::platform::linux_standin {

using namespace win32;
using Json = nlohmann::ordered_json;

namespace {

// ParseSection recognises this prefix to tell messages that are already complete, so the two texts
// must stay the same. Being noreturn lets functions with a result end in a call to it.
[[noreturn]] void Bad(const std::string& what) {
  throw std::runtime_error("machine profile: wifi: " + what);
}

// The reference points into `json`, which must outlive its use.
const std::string& Text(const Json& json, const std::string& member) {
  if (!json.is_string()) Bad(member + " must be text");
  return json.get_ref<const std::string&>();
}

DWORD InterfaceState(const Json& json, const std::string& member) {
  static const std::pair<const char*, DWORD> kNames[] = {
      {"not_ready", 0},    {"connected", 1},   {"ad_hoc_network_formed", 2},
      {"disconnecting", 3}, {"disconnected", 4}, {"associating", 5},
      {"discovering", 6},  {"authenticating", 7}};
  // A number is taken as it is, even one that has no name in the table; only its fit in a DWORD is
  // checked.
  if (json.is_number()) return ReadInteger<DWORD>(json, member);
  const std::string& name = Text(json, member);
  for (const auto& [n, v] : kNames) {
    if (name == n) return v;
  }
  Bad(member + " is no interface state");
}

DWORD BssType(const Json& json, const std::string& member) {
  if (json.is_number()) return ReadInteger<DWORD>(json, member);
  const std::string& name = Text(json, member);
  if (name == "infrastructure") return dot11_BSS_type_infrastructure;
  if (name == "independent") return dot11_BSS_type_independent;
  Bad(member + " is no BSS type");
}

GUID ParseGuid(std::string text, const std::string& member) {
  // The braced form is 38 characters long; without its braces it is the plain 36.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Hyphens must stand at exactly these offsets; all other characters are gathered as digits and
    // checked after the loop.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') Bad(member + " is no GUID");
    } else {
      digits += text[i];
    }
  }
  // A length of 36 less four hyphens leaves exactly 32 digits, so every substr below stays in
  // range and stoull sees only hexadecimal digits.
  if (text.size() != 36 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    Bad(member + " is no GUID");
  }
  const auto hex = [&](std::size_t at, std::size_t n) {
    return std::stoull(digits.substr(at, n), nullptr, 16);
  };
  GUID guid{};
  guid.Data1 = static_cast<DWORD>(hex(0, 8));
  guid.Data2 = static_cast<WORD>(hex(8, 4));
  guid.Data3 = static_cast<WORD>(hex(12, 4));
  // The last 16 digits fill Data4 in the order written: for a text ending in 8a9b-0c1d2e3f4a5b,
  // Data4[0] is 0x8a and Data4[7] is 0x5b.
  for (std::size_t i = 0; i < 8; ++i) guid.Data4[i] = static_cast<BYTE>(hex(16 + i * 2, 2));
  return guid;
}

std::vector<BYTE> MacAddress(const Json& json, const std::string& member) {
  const auto bytes = ParseMacAddress(Text(json, member));
  if (!bytes) Bad(member + " is no MAC address");
  return *bytes;
}

void CopyMac(const Json& json, const std::string& member, UCHAR (&field)[6]) {
  const std::vector<BYTE> bytes = MacAddress(json, member);
  // Six bytes are copied whatever the vector's size, so this relies on ParseMacAddress giving at
  // least six when it succeeds.
  std::memcpy(field, bytes.data(), 6);
}

void CopySsid(const std::string& text, const std::string& member, DOT11_SSID& ssid) {
  // Must come before the copy, which would otherwise run past ucSSID. The limit counts bytes, not
  // characters, and the length field, not a terminator, marks the end.
  if (text.size() > DOT11_SSID_MAX_LENGTH) Bad(member + " is longer than 32 bytes");
  ssid.uSSIDLength = static_cast<ULONG>(text.size());
  std::memcpy(ssid.ucSSID, text.data(), text.size());
}

const Json& List(const Json& object, const char* key, const std::string& member) {
  // Static, because callers keep the returned reference. A missing list is the same as an empty
  // one, but a member of another kind is an error.
  static const Json empty = Json::array();
  const auto it = object.find(key);
  if (it == object.end()) return empty;
  if (!it->is_array()) Bad(member + " must be a list");
  return *it;
}

// Comparing raw bytes works because a GUID's 4, 2, 2 and 8 bytes leave no padding between them.
bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

WLAN_BSS_ENTRY NetworkOf(const Json& n, const std::string& where) {
  if (!n.is_object()) Bad(where + " must be an object");
  WLAN_BSS_ENTRY bss{};
  // A network without "ssid" gets one of length 0, whereas "bssid" and "frequencyKhz" have no
  // default and must be given.
  CopySsid(n.contains("ssid") ? Text(n.at("ssid"), where + ".ssid") : std::string(), where + ".ssid",
           bss.dot11Ssid);
  if (!n.contains("bssid")) Bad(where + ".bssid is missing");
  CopyMac(n.at("bssid"), where + ".bssid", bss.dot11Bssid);
  bss.dot11BssType =
      n.contains("bssType") ? BssType(n.at("bssType"), where + ".bssType") : dot11_BSS_type_infrastructure;
  const std::string prefix = where + ".";
  bss.uLinkQuality = ReadIntegerMember<ULONG>(n, "linkQuality", 0, prefix, 0, 100);
  bss.lRssi = ReadIntegerMember<LONG>(n, "rssi", -100, prefix);
  if (!n.contains("frequencyKhz")) Bad(where + ".frequencyKhz is missing");
  bss.ulChCenterFrequency = ReadInteger<ULONG>(n.at("frequencyKhz"), prefix + "frequencyKhz");
  bss.bInRegDomain = 1;
  return bss;
}

}  // namespace

NativeWifiStandIn::NativeWifiStandIn(KernelSource kernel) : kernel_(std::move(kernel)) {
  // An empty source means the real kernel; passing one lets a caller supply another Nl80211Source.
  if (!kernel_) kernel_ = [] { return std::make_unique<KernelNl80211>(); };
}

std::shared_ptr<const NativeWifiStandIn::Model> NativeWifiStandIn::ParseSection(const Json& section) {
  auto model = std::make_shared<Model>();
  try {
    const Json& interfaces = List(section, "interfaces", "interfaces");
    for (std::size_t index = 0; index < interfaces.size(); ++index) {
      const Json& entry = interfaces[index];
      const std::string where = "interfaces[" + std::to_string(index) + "]";
      if (!entry.is_object()) Bad(where + " must be an object");
      Model::Interface item;
      // A GUID made here depends only on the position in the list: the first interface gets Data1
      // 0x7a71e000, the third 0x7a71e002. Reordering the profile's interfaces therefore changes
      // which one such a GUID names.
      if (entry.contains("guid")) {
        item.info.InterfaceGuid = ParseGuid(Text(entry.at("guid"), where + ".guid"), where + ".guid");
      } else {
        // A GUID of its own for each interface of the profile.
        item.info.InterfaceGuid = GUID{0x7a71e000u + static_cast<DWORD>(index), 0, 0, {}};
      }
      SetWideField(item.info.strInterfaceDescription, WLAN_MAX_NAME_LENGTH,
                   entry.contains("description") ? Text(entry.at("description"), where + ".description")
                                                 : std::string("Wireless adapter"));
      item.info.isState = entry.contains("state") ? InterfaceState(entry.at("state"), where + ".state")
                                                  : wlan_interface_state_disconnected;
      if (entry.contains("mac")) item.physical_address = MacAddress(entry.at("mac"), where + ".mac");

      if (entry.contains("connection")) {
        const Json& c = entry.at("connection");
        const std::string at = where + ".connection";
        if (!c.is_object()) Bad(at + " must be an object");
        WLAN_CONNECTION_ATTRIBUTES attributes{};
        attributes.isState = c.contains("state") ? InterfaceState(c.at("state"), at + ".state")
                                                 : wlan_interface_state_connected;
        const std::string profile_name =
            c.contains("profileName") ? Text(c.at("profileName"), at + ".profileName") : std::string();
        SetWideField(attributes.strProfileName, WLAN_MAX_NAME_LENGTH, profile_name);
        WLAN_ASSOCIATION_ATTRIBUTES& association = attributes.wlanAssociationAttributes;
        // The profile name doubles as the SSID when none is given, so a name longer than 32 bytes
        // then fails as an SSID.
        CopySsid(c.contains("ssid") ? Text(c.at("ssid"), at + ".ssid") : profile_name, at + ".ssid",
                 association.dot11Ssid);
        association.dot11BssType = dot11_BSS_type_infrastructure;
        // Without "bssid" the address stays all zero from the initialization of attributes.
        if (c.contains("bssid")) CopyMac(c.at("bssid"), at + ".bssid", association.dot11Bssid);
        // Set only when the entry has a "connection"; WlanQueryInterface takes its absence to mean
        // not connected.
        item.connection = attributes;
      }

      const Json& networks = List(entry, "networks", where + ".networks");
      for (std::size_t n = 0; n < networks.size(); ++n) {
        item.networks.push_back(NetworkOf(networks[n], where + ".networks[" + std::to_string(n) + "]"));
      }
      model->interfaces.push_back(std::move(item));
    }
  } catch (const nlohmann::json::exception& e) {
    Bad(e.what());  // nlohmann's type errors name kinds, never values
  } catch (const std::runtime_error& e) {
    // Messages from Bad pass unchanged. Those from ReadInteger name only the member, such as
    // "interfaces[0].state must be a whole number from 0 to 4294967295", and get the prefix here.
    const std::string what = e.what();
    if (what.rfind("machine profile: wifi: ", 0) == 0) throw;
    Bad(what);
  }
  return model;
}

void* NativeWifiStandIn::Allocate(std::size_t size) {
  // Zeroed memory, recorded in allocations_ so that WlanFreeMemory can recognise it.
  void* memory = std::calloc(1, size);
  if (memory == nullptr) throw std::bad_alloc();
  std::lock_guard lock(mutex_);
  allocations_.insert(memory);
  return memory;
}

// Returning a shared pointer keeps the model alive for the running call even if another thread
// closes the handle meanwhile. Null means an unknown or closed handle.
std::shared_ptr<const NativeWifiStandIn::Model> NativeWifiStandIn::ModelOf(HANDLE client) {
  std::lock_guard lock(mutex_);
  auto it = clients_.find(reinterpret_cast<std::uintptr_t>(client));
  return it == clients_.end() ? nullptr : it->second;
}

DWORD NativeWifiStandIn::WlanOpenHandle(DWORD client_version, void* reserved,
                                        DWORD* negotiated_version, HANDLE* client) {
  if (reserved != nullptr || client == nullptr || negotiated_version == nullptr ||
      (client_version != 1 && client_version != WLAN_API_VERSION_2_0)) {
    return ERROR_INVALID_PARAMETER;
  }
  std::shared_ptr<const Model> model;
  // The section's presence decides, not its content: an empty "wifi" object gives a machine
  // without wireless interfaces and the kernel is not asked. A profile that cannot be used leaves
  // this call as an exception, not as an error code.
  if (MachineProfile().contains("wifi")) {
    model = ParseSection(ProfileSection("wifi"));
  } else {
    auto kernel = std::make_shared<Model>();
    const std::unique_ptr<Nl80211Source> source = kernel_();
    // On failure nothing has been registered and the outputs are untouched, so the caller has no
    // handle to close.
    if (const DWORD error = ReadNl80211Model(*source, *kernel); error != ERROR_SUCCESS) return error;
    model = std::move(kernel);
  }
  // Taken only once the model is complete, so that reading the kernel does not hold up calls on
  // other handles.
  std::lock_guard lock(mutex_);
  const std::uintptr_t id = next_client_++;
  clients_.emplace(id, std::move(model));
  *negotiated_version = client_version;
  *client = reinterpret_cast<HANDLE>(id);
  return ERROR_SUCCESS;
}

DWORD NativeWifiStandIn::WlanCloseHandle(HANDLE client, void* reserved) {
  if (reserved != nullptr) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(mutex_);
  // Only the table's reference goes away. Lists already handed out are separate allocations and
  // stay valid until they are freed.
  return clients_.erase(reinterpret_cast<std::uintptr_t>(client)) ? ERROR_SUCCESS
                                                                   : ERROR_INVALID_HANDLE;
}

DWORD NativeWifiStandIn::WlanEnumInterfaces(HANDLE client, void* reserved,
                                            WLAN_INTERFACE_INFO_LIST** list) {
  if (reserved != nullptr || list == nullptr) return ERROR_INVALID_PARAMETER;
  const auto model = ModelOf(client);
  if (!model) return ERROR_INVALID_HANDLE;
  std::vector<WLAN_INTERFACE_INFO> items;
  for (const auto& i : model->interfaces) items.push_back(i.info);
  *list = NewInterfaceList(items, [this](std::size_t n) { return Allocate(n); });
  return ERROR_SUCCESS;
}

DWORD NativeWifiStandIn::WlanQueryInterface(HANDLE client, const GUID* interface_guid, DWORD opcode,
                                            void* reserved, DWORD* data_size, void** data,
                                            DWORD* value_type) {
  if (reserved != nullptr || interface_guid == nullptr || data_size == nullptr || data == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  const auto model = ModelOf(client);
  if (!model) return ERROR_INVALID_HANDLE;
  // Checked before the interface is looked up, so an unsupported opcode is reported even when the
  // GUID is unknown.
  if (opcode != wlan_intf_opcode_current_connection) return ERROR_NOT_SUPPORTED;
  for (const auto& i : model->interfaces) {
    // The first match decides; if two interfaces share a GUID, the later one cannot be reached.
    if (!SameGuid(i.info.InterfaceGuid, *interface_guid)) continue;
    // Windows answers so for an interface that is not connected.
    if (!i.connection) return ERROR_INVALID_STATE;
    *data = NewConnectionAttributes(*i.connection, [this](std::size_t n) { return Allocate(n); });
    *data_size = sizeof(WLAN_CONNECTION_ATTRIBUTES);
    // The value type is the one optional output; data and data_size are required above.
    if (value_type != nullptr) *value_type = wlan_opcode_value_type_query_only;
    return ERROR_SUCCESS;
  }
  return ERROR_NOT_FOUND;
}

DWORD NativeWifiStandIn::WlanGetNetworkBssList(HANDLE client, const GUID* interface_guid,
                                               const DOT11_SSID* ssid, DWORD bss_type,
                                               BOOL security_enabled, void* reserved,
                                               WLAN_BSS_LIST** list) {
  (void)security_enabled;  // the profile's networks carry no security settings
  if (reserved != nullptr || interface_guid == nullptr || list == nullptr ||
      bss_type < dot11_BSS_type_infrastructure || bss_type > dot11_BSS_type_any) {
    return ERROR_INVALID_PARAMETER;
  }
  const auto model = ModelOf(client);
  if (!model) return ERROR_INVALID_HANDLE;
  for (const auto& i : model->interfaces) {
    if (!SameGuid(i.info.InterfaceGuid, *interface_guid)) continue;
    // An interface can carry an error for this query alone; WlanEnumInterfaces still lists it.
    if (i.bss_list_error != ERROR_SUCCESS) return i.bss_list_error;
    std::vector<WLAN_BSS_ENTRY> entries;
    for (const WLAN_BSS_ENTRY& e : i.networks) {
      if (bss_type != dot11_BSS_type_any && e.dot11BssType != bss_type) continue;
      // A null ssid lets every network through, while one of length 0 matches only networks whose
      // own SSID is empty. Lengths are compared first, so memcmp reads no further than the entry's
      // SSID.
      if (ssid != nullptr && (ssid->uSSIDLength != e.dot11Ssid.uSSIDLength ||
                              std::memcmp(ssid->ucSSID, e.dot11Ssid.ucSSID, ssid->uSSIDLength) != 0)) {
        continue;
      }
      entries.push_back(e);
    }
    *list = NewBssList(entries, [this](std::size_t n) { return Allocate(n); });
    // An interface with no matching network still succeeds, with a list built from no entries;
    // ERROR_NOT_FOUND is kept for an unknown interface.
    return ERROR_SUCCESS;
  }
  return ERROR_NOT_FOUND;
}

void NativeWifiStandIn::WlanFreeMemory(void* memory) {
  if (memory == nullptr) return;
  std::lock_guard lock(mutex_);
  // Only a pointer still in the set is freed; one that did not come from Allocate, or was already
  // given back, is ignored.
  if (allocations_.erase(memory) != 0) std::free(memory);
}

}  // namespace tavlin::platform::linux_standin
