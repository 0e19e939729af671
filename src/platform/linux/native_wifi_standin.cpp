#include "platform/linux/native_wifi_standin.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/linux/machine_profile.h"
#include "platform/native_wifi_records.h"
#include "platform/wide_fields.h"

namespace tavlin::platform::linux_standin {

using namespace win32;
using Json = nlohmann::ordered_json;

struct NativeWifiStandIn::Model {
  struct Interface {
    WLAN_INTERFACE_INFO info{};
    // None: the interface has no current connection to describe.
    std::optional<WLAN_CONNECTION_ATTRIBUTES> connection;
    std::vector<WLAN_BSS_ENTRY> networks;
  };
  std::vector<Interface> interfaces;
};

namespace {

[[noreturn]] void Bad(const std::string& what) {
  throw std::runtime_error("machine profile: wifi: " + what);
}

DWORD InterfaceState(const Json& json) {
  static const std::pair<const char*, DWORD> kNames[] = {
      {"not_ready", 0},    {"connected", 1},   {"ad_hoc_network_formed", 2},
      {"disconnecting", 3}, {"disconnected", 4}, {"associating", 5},
      {"discovering", 6},  {"authenticating", 7}};
  if (json.is_number_unsigned()) return json.get<DWORD>();
  const std::string name = json.get<std::string>();
  for (const auto& [n, v] : kNames) {
    if (name == n) return v;
  }
  Bad("unknown interface state " + name);
}

DWORD BssType(const Json& json) {
  if (json.is_number_unsigned()) return json.get<DWORD>();
  const std::string name = json.get<std::string>();
  if (name == "infrastructure") return dot11_BSS_type_infrastructure;
  if (name == "independent") return dot11_BSS_type_independent;
  Bad("unknown BSS type " + name);
}

GUID ParseGuid(std::string text) {
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') Bad("bad interface GUID " + text);
    } else {
      digits += text[i];
    }
  }
  if (text.size() != 36 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    Bad("bad interface GUID " + text);
  }
  const auto hex = [&](std::size_t at, std::size_t n) {
    return std::stoull(digits.substr(at, n), nullptr, 16);
  };
  GUID guid{};
  guid.Data1 = static_cast<DWORD>(hex(0, 8));
  guid.Data2 = static_cast<WORD>(hex(8, 4));
  guid.Data3 = static_cast<WORD>(hex(12, 4));
  for (std::size_t i = 0; i < 8; ++i) guid.Data4[i] = static_cast<BYTE>(hex(16 + i * 2, 2));
  return guid;
}

void CopyMac(const Json& json, UCHAR (&field)[6]) {
  const std::string text = json.get<std::string>();
  const auto bytes = ParseMacAddress(text);
  if (!bytes) Bad("bad BSSID " + text);
  std::memcpy(field, bytes->data(), 6);
}

void CopySsid(const std::string& text, DOT11_SSID& ssid) {
  if (text.size() > DOT11_SSID_MAX_LENGTH) Bad("SSID longer than 32 bytes: " + text);
  ssid.uSSIDLength = static_cast<ULONG>(text.size());
  std::memcpy(ssid.ucSSID, text.data(), text.size());
}

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

std::shared_ptr<const NativeWifiStandIn::Model> NativeWifiStandIn::ParseSection(const Json& section) {
  auto model = std::make_shared<Model>();
  try {
    const Json interfaces = section.value("interfaces", Json::array());
    if (!interfaces.is_array()) Bad("\"interfaces\" must be a list");
    for (std::size_t index = 0; index < interfaces.size(); ++index) {
      const Json& entry = interfaces[index];
      Model::Interface item;
      if (entry.contains("guid")) {
        item.info.InterfaceGuid = ParseGuid(entry.at("guid").get<std::string>());
      } else {
        // A GUID of its own for each interface of the profile.
        item.info.InterfaceGuid = GUID{0x7a71e000u + static_cast<DWORD>(index), 0, 0, {}};
      }
      SetWideField(item.info.strInterfaceDescription, WLAN_MAX_NAME_LENGTH,
                   entry.value("description", std::string("Wireless adapter")));
      item.info.isState = InterfaceState(entry.value("state", Json("disconnected")));

      if (entry.contains("connection")) {
        const Json& c = entry.at("connection");
        WLAN_CONNECTION_ATTRIBUTES attributes{};
        attributes.isState = InterfaceState(c.value("state", Json("connected")));
        SetWideField(attributes.strProfileName, WLAN_MAX_NAME_LENGTH,
                     c.value("profileName", std::string()));
        WLAN_ASSOCIATION_ATTRIBUTES& association = attributes.wlanAssociationAttributes;
        CopySsid(c.value("ssid", c.value("profileName", std::string())), association.dot11Ssid);
        association.dot11BssType = dot11_BSS_type_infrastructure;
        if (c.contains("bssid")) CopyMac(c.at("bssid"), association.dot11Bssid);
        item.connection = attributes;
      }

      for (const Json& n : entry.value("networks", Json::array())) {
        WLAN_BSS_ENTRY bss{};
        CopySsid(n.value("ssid", std::string()), bss.dot11Ssid);
        CopyMac(n.at("bssid"), bss.dot11Bssid);
        bss.dot11BssType = BssType(n.value("bssType", Json("infrastructure")));
        bss.uLinkQuality = n.value("linkQuality", ULONG{0});
        bss.lRssi = n.value("rssi", LONG{-100});
        bss.ulChCenterFrequency = n.at("frequencyKhz").get<ULONG>();
        bss.bInRegDomain = 1;
        item.networks.push_back(bss);
      }
      model->interfaces.push_back(std::move(item));
    }
  } catch (const nlohmann::json::exception& e) {
    Bad(e.what());
  }
  return model;
}

void* NativeWifiStandIn::Allocate(std::size_t size) {
  void* memory = std::calloc(1, size);
  if (memory == nullptr) throw std::bad_alloc();
  std::lock_guard lock(mutex_);
  allocations_.insert(memory);
  return memory;
}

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
  auto model = ParseSection(ProfileSection("wifi"));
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
  if (opcode != wlan_intf_opcode_current_connection) return ERROR_NOT_SUPPORTED;
  for (const auto& i : model->interfaces) {
    if (!SameGuid(i.info.InterfaceGuid, *interface_guid)) continue;
    // Windows answers so for an interface that is not connected.
    if (!i.connection) return ERROR_INVALID_STATE;
    *data = NewConnectionAttributes(*i.connection, [this](std::size_t n) { return Allocate(n); });
    *data_size = sizeof(WLAN_CONNECTION_ATTRIBUTES);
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
    std::vector<WLAN_BSS_ENTRY> entries;
    for (const WLAN_BSS_ENTRY& e : i.networks) {
      if (bss_type != dot11_BSS_type_any && e.dot11BssType != bss_type) continue;
      if (ssid != nullptr && (ssid->uSSIDLength != e.dot11Ssid.uSSIDLength ||
                              std::memcmp(ssid->ucSSID, e.dot11Ssid.ucSSID, ssid->uSSIDLength) != 0)) {
        continue;
      }
      entries.push_back(e);
    }
    *list = NewBssList(entries, [this](std::size_t n) { return Allocate(n); });
    return ERROR_SUCCESS;
  }
  return ERROR_NOT_FOUND;
}

void NativeWifiStandIn::WlanFreeMemory(void* memory) {
  if (memory == nullptr) return;
  std::lock_guard lock(mutex_);
  if (allocations_.erase(memory) != 0) std::free(memory);
}

}  // namespace tavlin::platform::linux_standin
