#pragma once
// Native Wifi on Linux, which has no such service: the wireless interfaces,
// their current connections and the BSS lists that the system holds come
// from the "wifi" section of the machine profile (format in
// machine_profile.h) or, without one, from the kernel's nl80211 interface
// (nl80211_model.h), the same kernel whose devices the adapter list shows.
// Each handle sees them as they were when the handle was opened.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/linux/nl80211_model.h"
#include "platform/linux/wireless_model.h"
#include "platform/native_wifi.h"

namespace tavlin::platform::linux_standin {

class NativeWifiStandIn final : public NativeWifi {
 public:
  using Model = WirelessModel;
  using KernelSource = std::function<std::unique_ptr<Nl80211Source>()>;

  // Without a "wifi" section, each handle asks a new source from `kernel`;
  // by default the kernel's own.
  explicit NativeWifiStandIn(KernelSource kernel = {});

  win32::DWORD WlanOpenHandle(win32::DWORD client_version, void* reserved,
                              win32::DWORD* negotiated_version, win32::HANDLE* client) override;
  win32::DWORD WlanCloseHandle(win32::HANDLE client, void* reserved) override;
  win32::DWORD WlanEnumInterfaces(win32::HANDLE client, void* reserved,
                                  win32::WLAN_INTERFACE_INFO_LIST** list) override;
  win32::DWORD WlanQueryInterface(win32::HANDLE client, const win32::GUID* interface_guid,
                                  win32::DWORD opcode, void* reserved, win32::DWORD* data_size,
                                  void** data, win32::DWORD* value_type) override;
  win32::DWORD WlanGetNetworkBssList(win32::HANDLE client, const win32::GUID* interface_guid,
                                     const win32::DOT11_SSID* ssid, win32::DWORD bss_type,
                                     win32::BOOL security_enabled, void* reserved,
                                     win32::WLAN_BSS_LIST** list) override;
  void WlanFreeMemory(void* memory) override;

  // The interfaces of a "wifi" profile section; throws std::runtime_error
  // naming what is wrong. Exposed for tests.
  static std::shared_ptr<const Model> ParseSection(const nlohmann::ordered_json& section);

 private:
  std::shared_ptr<const Model> ModelOf(win32::HANDLE client);
  void* Allocate(std::size_t size);

  KernelSource kernel_;

  std::mutex mutex_;
  std::map<std::uintptr_t, std::shared_ptr<const Model>> clients_;
  std::uintptr_t next_client_ = 1;
  std::set<void*> allocations_;
};

}  // namespace tavlin::platform::linux_standin
