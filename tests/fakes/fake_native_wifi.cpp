/*
 * Answers the Native Wifi calls from scripted interfaces, checking handles and arguments and
 * returning error codes instead of throwing them. A client opens a handle, enumerates the
 * interfaces, then asks for the connection or BSS list of one by its GUID. Result buffers come
 * from Allocate and stay recorded until WlanFreeMemory releases them. The Wlan calls take one
 * non-recursive mutex, and the private helpers rely on the caller holding it.
 */
#include "fakes/fake_native_wifi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/native_wifi_records.h"
#include "platform/wide_fields.h"

namespace tavlin::testing {

using namespace win32;

namespace {
bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

FakeNativeWifi::Interface& FakeNativeWifi::AddInterface(DWORD state) {
  std::lock_guard lock(mutex_);
  // The container is a deque, so adding further interfaces at the end leaves references returned
  // earlier valid.
  Interface& i = interfaces_.emplace_back();
  // The new element is already counted in size(), so the first interface gets 0xfa4e0001 with a
  // last byte of 1, the second 0xfa4e0002 with 2.
  i.guid = GUID{0xfa4e0000u + static_cast<DWORD>(interfaces_.size()), 0x1234, 0x5678,
                {1, 2, 3, 4, 5, 6, 7, static_cast<BYTE>(interfaces_.size())}};
  i.state = state;
  return i;
}

WLAN_BSS_ENTRY FakeNativeWifi::Bss(std::string_view ssid_bytes, std::array<BYTE, 6> bssid,
                                   ULONG link_quality, ULONG frequency_khz, DWORD bss_type) {
  WLAN_BSS_ENTRY e{};
  e.dot11Ssid.uSSIDLength = static_cast<ULONG>(ssid_bytes.size());
  // The copy stops at the 32 bytes ucSSID can hold, while uSSIDLength keeps the full input length:
  // 40 bytes give a length of 40 with 32 stored.
  std::memcpy(e.dot11Ssid.ucSSID, ssid_bytes.data(), std::min<std::size_t>(ssid_bytes.size(), 32));
  std::memcpy(e.dot11Bssid, bssid.data(), 6);
  e.dot11BssType = bss_type;
  e.uLinkQuality = link_quality;
  e.ulChCenterFrequency = frequency_khz;
  return e;
}

int FakeNativeWifi::open_handles() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(handles_.size());
}

int FakeNativeWifi::outstanding_memory() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(memory_.size());
}

std::vector<GUID> FakeNativeWifi::queried() const {
  std::lock_guard lock(mutex_);
  return queried_;
}

FakeNativeWifi::Interface* FakeNativeWifi::Find(const GUID& guid) {
  for (Interface& i : interfaces_) {
    if (SameGuid(i.guid, guid)) return &i;
  }
  return nullptr;
}

bool FakeNativeWifi::Known(HANDLE client) const {
  return handles_.count(reinterpret_cast<std::uintptr_t>(client)) != 0;
}

// Memory is zeroed and comes from calloc to match the std::free in WlanFreeMemory. It must not
// lock, because the record builders call it back while a Wlan call holds the mutex.
void* FakeNativeWifi::Allocate(std::size_t size) {
  void* memory = std::calloc(1, size);
  if (memory == nullptr) throw std::bad_alloc();
  memory_.insert(memory);
  return memory;
}

DWORD FakeNativeWifi::WlanOpenHandle(DWORD client_version, void* reserved, DWORD* negotiated_version,
                                     HANDLE* client) {
  std::lock_guard lock(mutex_);
  // Counted before any check, so opens() includes refused and failed attempts.
  ++opens_;
  last_client_version_ = client_version;
  if (reserved != nullptr || negotiated_version == nullptr || client == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  if (open_error_ != 0) return open_error_;
  // Ids are never reused, so a closed handle stays unknown even after later opens.
  const std::uintptr_t id = next_handle_++;
  handles_.insert(id);
  *negotiated_version = client_version;
  *client = reinterpret_cast<HANDLE>(id);
  return ERROR_SUCCESS;
}

DWORD FakeNativeWifi::WlanCloseHandle(HANDLE client, void* reserved) {
  std::lock_guard lock(mutex_);
  if (reserved != nullptr) return ERROR_INVALID_PARAMETER;
  return handles_.erase(reinterpret_cast<std::uintptr_t>(client)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

DWORD FakeNativeWifi::WlanEnumInterfaces(HANDLE client, void* reserved, WLAN_INTERFACE_INFO_LIST** list) {
  std::lock_guard lock(mutex_);
  if (!Known(client)) return ERROR_INVALID_HANDLE;
  if (reserved != nullptr || list == nullptr) return ERROR_INVALID_PARAMETER;
  if (enum_error_ != 0) return enum_error_;
  std::vector<WLAN_INTERFACE_INFO> items;
  for (const Interface& i : interfaces_) {
    WLAN_INTERFACE_INFO info{};
    info.InterfaceGuid = i.guid;
    platform::SetWideField(info.strInterfaceDescription, WLAN_MAX_NAME_LENGTH, "Fake wireless adapter");
    info.isState = i.state;
    items.push_back(info);
  }
  *list = platform::NewInterfaceList(items, [this](std::size_t n) { return Allocate(n); });
  return ERROR_SUCCESS;
}

DWORD FakeNativeWifi::WlanQueryInterface(HANDLE client, const GUID* interface_guid, DWORD opcode,
                                         void* reserved, DWORD* data_size, void** data,
                                         DWORD* value_type) {
  std::lock_guard lock(mutex_);
  if (!Known(client)) return ERROR_INVALID_HANDLE;
  if (reserved != nullptr || interface_guid == nullptr || data_size == nullptr || data == nullptr ||
      opcode != wlan_intf_opcode_current_connection) {
    return ERROR_INVALID_PARAMETER;
  }
  // Logged before the lookup, so queried() also holds GUIDs that match no interface.
  queried_.push_back(*interface_guid);
  Interface* i = Find(*interface_guid);
  if (i == nullptr) return ERROR_NOT_FOUND;
  if (i->connections.empty()) return ERROR_INVALID_STATE;
  // Copied rather than referenced, because pop_front would destroy the element. With answers A and
  // B scripted, successive queries give A, B, B.
  const Connection c = i->connections.front();
  if (i->connections.size() > 1) i->connections.pop_front();
  if (c.error != 0) return c.error;
  WLAN_CONNECTION_ATTRIBUTES attributes{};
  attributes.isState = c.state;
  platform::SetWideField(attributes.strProfileName, WLAN_MAX_NAME_LENGTH, c.profile_name);
  std::memcpy(attributes.wlanAssociationAttributes.dot11Bssid, c.bssid.data(), 6);
  *data = platform::NewConnectionAttributes(attributes, [this](std::size_t n) { return Allocate(n); });
  *data_size = sizeof attributes;
  if (value_type != nullptr) *value_type = wlan_opcode_value_type_query_only;
  return ERROR_SUCCESS;
}

DWORD FakeNativeWifi::WlanGetNetworkBssList(HANDLE client, const GUID* interface_guid,
                                            const DOT11_SSID* ssid, DWORD bss_type,
                                            BOOL security_enabled, void* reserved,
                                            WLAN_BSS_LIST** list) {
  std::lock_guard lock(mutex_);
  ++bss_list_calls_;
  // The arguments are recorded ahead of validation, so a test can inspect them even when the call
  // fails. They do not filter the result: the interface's whole network list is returned.
  last_bss_type_ = bss_type;
  last_ssid_filter_ = ssid != nullptr;
  last_security_flag_ = security_enabled;
  if (!Known(client)) return ERROR_INVALID_HANDLE;
  if (reserved != nullptr || interface_guid == nullptr || list == nullptr) return ERROR_INVALID_PARAMETER;
  Interface* i = Find(*interface_guid);
  if (i == nullptr) return ERROR_NOT_FOUND;
  if (i->bss_error != 0) return i->bss_error;
  *list = platform::NewBssList(i->networks, [this](std::size_t n) { return Allocate(n); });
  return ERROR_SUCCESS;
}

void FakeNativeWifi::WlanFreeMemory(void* memory) {
  std::lock_guard lock(mutex_);
  // Only pointers still on record are freed, so null, foreign or already released pointers are
  // ignored.
  if (memory_.erase(memory) != 0) std::free(memory);
}

}  // namespace tavlin::testing
