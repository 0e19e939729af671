// The Linux stand-ins answering from the machine profile in testdata/.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/linux/file_registry.h"
#include "platform/ip_helper.h"
#include "platform/linux/hooks_standin.h"
#include "platform/linux/linux_ip_helper.h"
#include "platform/linux/location_standin.h"
#include "platform/linux/native_wifi_standin.h"
#include "platform/wide_fields.h"
#include "sdk/verification/verification.h"

namespace tavlin::platform::linux_standin {
namespace {

using namespace win32;

// Each request hands back a task, and Get() waits for it, so a scripted delay is spent inside
// Get() rather than in the call that starts the request. The two null checks are ASSERTs because
// the lines after them dereference the pointers.
TEST(StandInsWithProfileTest, LocationAnswersAfterTheScriptedDelay) {
  LocationStandIn location;
  const auto access = location.RequestAccessAsync();
  EXPECT_EQ(access.Get(), GeolocationAccessStatus::Allowed);
  const auto position = location.GetGeopositionAsync(PositionAccuracy::High).Get();
  ASSERT_NE(position, nullptr);
  const auto coordinate = position->Coordinate();
  ASSERT_NE(coordinate, nullptr);
  EXPECT_DOUBLE_EQ(coordinate->Latitude(), 47.6062);
  EXPECT_DOUBLE_EQ(coordinate->Longitude(), -122.3321);
  EXPECT_DOUBLE_EQ(coordinate->Accuracy(), 12.5);
  EXPECT_EQ(coordinate->PositionSource(), PositionSource::Default);
}

// Guards seen, which the hook callback fills on the loop thread while the test thread polls its
// size.
std::mutex seen_mutex;
// Message and flags of each call, in order of arrival. It sits at namespace scope because Record
// is a plain function and can't capture anything from the test.
std::vector<std::pair<UINT, DWORD>> seen;

// For a low-level mouse hook w_param is the message and l_param points to an MSLLHOOKSTRUCT. The
// flags are copied during the call, so nothing keeps the pointer afterwards. Returning 0 lets the
// event pass on; a nonzero result would swallow it on Windows.
LRESULT Record(int code, WPARAM w_param, LPARAM l_param) {
  EXPECT_EQ(code, HC_ACTION);
  std::lock_guard lock(seen_mutex);
  seen.emplace_back(static_cast<UINT>(w_param), reinterpret_cast<const MSLLHOOKSTRUCT*>(l_param)->flags);
  return 0;
}

TEST(StandInsWithProfileTest, ScriptedPressesReachTheHookOnItsThreadInOrder) {
  HooksStandIn hooks;
  // Written by the loop thread and read by the test thread, which needs the id to post WM_QUIT.
  std::atomic<DWORD> loop_thread{0};
  std::thread loop([&] {
    loop_thread = hooks.GetCurrentThreadId();
    HHOOK hook = hooks.SetWindowsHookExW(WH_MOUSE_LL, &Record, hooks.GetModuleHandleW(), 0);
    ASSERT_NE(hook, nullptr);
    MSG msg{};
    // GetMessageW gives 0 for WM_QUIT and a negative value for an error, so comparing with > 0
    // leaves the loop in both cases. The body is empty because the hook is called while the thread
    // waits for messages.
    while (hooks.GetMessageW(&msg, nullptr, 0, 0) > 0) {
    }
    hooks.UnhookWindowsHookEx(hook);
  });
  for (;;) {
    {
      // The lock lives in its own block so that it is released before the sleep; held across it,
      // Record would have to wait for the poller.
      std::lock_guard lock(seen_mutex);
      if (seen.size() == 3) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  while (hooks.PostThreadMessageW(loop_thread, WM_QUIT, 0, 0) == 0) std::this_thread::yield();
  // Once the loop thread has ended there is no writer left, which is why seen is read below
  // without the mutex.
  loop.join();
  // Flags of 0 mark real input and LLMHF_INJECTED marks input made by a program, so the first
  // press counts as the user's and the other two events do not.
  EXPECT_EQ(seen, (std::vector<std::pair<UINT, DWORD>>{
                      {WM_LBUTTONDOWN, 0}, {WM_MOUSEMOVE, LLMHF_INJECTED}, {WM_RBUTTONDOWN, LLMHF_INJECTED}}));
}

TEST(StandInsWithProfileTest, MachineRegistryKeysComeFromTheProfile) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // registry file.
  const auto dir = std::filesystem::temp_directory_path() / ("tavlin-profile-" + std::to_string(::getpid()));
  FileRegistry registry(dir / "registry.json", dir / "no-machine-id");
  HKEY key = nullptr;
  ASSERT_EQ(registry.RegOpenKeyExW(HKEY_LOCAL_MACHINE(), "SYSTEM\\CurrentControlSet\\Control\\SecureBoot\\State",
                                   0, KEY_READ | KEY_WOW64_64KEY, &key),
            ERROR_SUCCESS);
  // size goes in as the room in value and comes back as the bytes used. value starts at 0, so the
  // 1 expected below must have been written by the query.
  DWORD type = 0, value = 0, size = sizeof value;
  EXPECT_EQ(registry.RegQueryValueExW(key, "UEFISecureBootEnabled", &type,
                                      reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(value, 1u);
  registry.RegCloseKey(key);
  // Without a machine id there is no MachineGuid.
  EXPECT_EQ(registry.RegOpenKeyExW(HKEY_LOCAL_MACHINE(), "SOFTWARE\\Microsoft\\Cryptography", 0, KEY_READ, &key),
            static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
  // Removing a directory that doesn't exist is no error, so this works whether or not the registry
  // wrote its file.
  std::filesystem::remove_all(dir);
}

// Follows the order a Native Wifi client uses: open a handle, list the interfaces, then ask about
// one of them by its GUID. Each list or data block handed out is given back with WlanFreeMemory.
TEST(StandInsWithProfileTest, WirelessInterfacesConnectionsAndNetworksComeFromTheProfile) {
  NativeWifiStandIn wifi;
  HANDLE client = nullptr;
  DWORD negotiated = 0;
  ASSERT_EQ(wifi.WlanOpenHandle(WLAN_API_VERSION_2_0, nullptr, &negotiated, &client), ERROR_SUCCESS);
  WLAN_INTERFACE_INFO_LIST* list = nullptr;
  ASSERT_EQ(wifi.WlanEnumInterfaces(client, nullptr, &list), ERROR_SUCCESS);
  ASSERT_EQ(list->dwNumberOfItems, 2u);
  // Copied by value because the list is freed two lines below, while both GUIDs are still needed
  // for the later queries.
  const WLAN_INTERFACE_INFO first = list->InterfaceInfo[0];
  const WLAN_INTERFACE_INFO second = list->InterfaceInfo[1];
  wifi.WlanFreeMemory(list);
  EXPECT_EQ(first.InterfaceGuid.Data1, 0x3F0C1E2Au);
  // Data4[7] is the last byte of the GUID's text form: {3F0C1E2A-...-0C1D2E3F4A5B} starts with
  // Data1 and ends in 5B.
  EXPECT_EQ(first.InterfaceGuid.Data4[7], 0x5Bu);
  EXPECT_EQ(WideFieldText(first.strInterfaceDescription, WLAN_MAX_NAME_LENGTH), "Stand-in wireless adapter");
  EXPECT_EQ(first.isState, wlan_interface_state_disconnected);
  EXPECT_EQ(second.isState, wlan_interface_state_connected);

  DWORD size = 0;
  void* data = nullptr;
  // A disconnected interface has no current connection to describe, and that is reported as an
  // error instead of as empty attributes.
  EXPECT_EQ(wifi.WlanQueryInterface(client, &first.InterfaceGuid, wlan_intf_opcode_current_connection, nullptr,
                                    &size, &data, nullptr),
            ERROR_INVALID_STATE);
  ASSERT_EQ(wifi.WlanQueryInterface(client, &second.InterfaceGuid, wlan_intf_opcode_current_connection,
                                    nullptr, &size, &data, nullptr),
            ERROR_SUCCESS);
  const auto* attributes = static_cast<const WLAN_CONNECTION_ATTRIBUTES*>(data);
  EXPECT_EQ(size, sizeof(WLAN_CONNECTION_ATTRIBUTES));
  EXPECT_EQ(attributes->isState, wlan_interface_state_connected);
  EXPECT_EQ(WideFieldText(attributes->strProfileName, WLAN_MAX_NAME_LENGTH), "Home Network");
  const BYTE bssid[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  EXPECT_EQ(std::memcmp(attributes->wlanAssociationAttributes.dot11Bssid, bssid, 6), 0);
  wifi.WlanFreeMemory(data);

  WLAN_BSS_LIST* bss = nullptr;
  // With dot11_BSS_type_any no network is filtered out, so the count of 3 is the base for the
  // filtered call below.
  ASSERT_EQ(wifi.WlanGetNetworkBssList(client, &second.InterfaceGuid, nullptr, dot11_BSS_type_any, 0, nullptr, &bss),
            ERROR_SUCCESS);
  ASSERT_EQ(bss->dwNumberOfItems, 3u);
  EXPECT_EQ(bss->wlanBssEntries[0].uLinkQuality, 80u);
  // The unit is kHz: 2437000 is 2437 MHz, the centre of channel 6.
  EXPECT_EQ(bss->wlanBssEntries[0].ulChCenterFrequency, 2437000u);
  EXPECT_EQ(bss->wlanBssEntries[1].dot11BssType, dot11_BSS_type_independent);
  // A hidden network is listed too, with an SSID of length 0.
  EXPECT_EQ(bss->wlanBssEntries[2].dot11Ssid.uSSIDLength, 0u);
  wifi.WlanFreeMemory(bss);
  ASSERT_EQ(wifi.WlanGetNetworkBssList(client, &second.InterfaceGuid, nullptr, dot11_BSS_type_infrastructure, 0,
                                       nullptr, &bss),
            ERROR_SUCCESS);
  // Entry 1 of the full list is an independent network, so asking for infrastructure leaves 3 - 1
  // = 2.
  EXPECT_EQ(bss->dwNumberOfItems, 2u);
  wifi.WlanFreeMemory(bss);
  EXPECT_EQ(wifi.WlanCloseHandle(client, nullptr), ERROR_SUCCESS);
}

TEST(StandInsWithProfileTest, RegisteredBrowsersComeFromTheProfile) {
  // The extra "-b-" keeps this directory apart from that of the other registry test, which may run
  // in the same process and so share its id.
  const auto dir = std::filesystem::temp_directory_path() / ("tavlin-profile-b-" + std::to_string(::getpid()));
  FileRegistry registry(dir / "registry.json", dir / "no-machine-id");
  HKEY key = nullptr;
  ASSERT_EQ(registry.RegOpenKeyExW(HKEY_LOCAL_MACHINE(), "SOFTWARE\\Clients\\StartMenuInternet", 0,
                                   KEY_READ | KEY_WOW64_64KEY, &key),
            ERROR_SUCCESS);
  std::string name;
  EXPECT_EQ(registry.RegEnumKeyExW(key, 0, &name), ERROR_SUCCESS);
  EXPECT_EQ(name, "Firefox");
  // Index 1 is already past the end, which proves that Firefox is the sole browser listed.
  EXPECT_EQ(registry.RegEnumKeyExW(key, 1, &name), static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS));
  registry.RegCloseKey(key);
  std::filesystem::remove_all(dir);
}

TEST(StandInsWithProfileTest, TheWirelessAdaptersAreTheProfilesInterfaces) {
  LinuxIpHelper ip;
  ULONG size = 0;
  // The first call passes no buffer and a size of 0; the overflow result is the expected answer
  // and leaves the needed size in size.
  ASSERT_EQ(ip.GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, nullptr, &size), ERROR_BUFFER_OVERFLOW);
  size += 4096;  // an interface may appear meanwhile
  // An array of the structure rather than of bytes gives the right alignment. The division rounds
  // down, so 1 is added: room for 2.5 structures becomes 3.
  auto buffer = std::make_unique<IP_ADAPTER_ADDRESSES[]>(size / sizeof(IP_ADAPTER_ADDRESSES) + 1);
  ASSERT_EQ(ip.GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, buffer.get(), &size), ERROR_SUCCESS);
  // Whatever wireless card this machine has, the adapters agree with Native
  // Wifi, which answers from the profile.
  std::vector<const IP_ADAPTER_ADDRESSES*> wireless;
  // Index of the last adapter in the list that isn't wireless; the check further down expects the
  // first wireless index to lie above it.
  DWORD last_kernel_index = 0;
  for (const auto* a = buffer.get(); a != nullptr; a = a->Next) {
    if (a->IfType == IF_TYPE_IEEE80211) {
      wireless.push_back(a);
    } else {
      last_kernel_index = a->Header.IfIndex;
    }
  }
  ASSERT_EQ(wireless.size(), 2u);
  EXPECT_STREQ(wireless[0]->AdapterName, "{3F0C1E2A-5B6D-4E7F-8A9B-0C1D2E3F4A5B}");
  EXPECT_EQ(WideFieldText(wireless[0]->FriendlyName, 64), "Stand-in wireless adapter");
  EXPECT_EQ(wireless[0]->OperStatus, IfOperStatusDown);
  // The disconnected interface has no hardware address, which shows as length 0 and not as six
  // zero bytes.
  EXPECT_EQ(wireless[0]->PhysicalAddressLength, 0u);
  EXPECT_GT(wireless[0]->Header.IfIndex, last_kernel_index);
  EXPECT_STREQ(wireless[1]->AdapterName, "{9C2F4B1E-0D3A-4C5B-8E6F-7A8B9C0D1E2F}");
  EXPECT_EQ(wireless[1]->OperStatus, IfOperStatusUp);
  ASSERT_EQ(wireless[1]->PhysicalAddressLength, 6u);
  EXPECT_EQ(wireless[1]->PhysicalAddress[0], 0x02);
  EXPECT_EQ(wireless[1]->PhysicalAddress[5], 0x55);
}

TEST(StandInsWithProfileTest, TheAdapterTestSeesTheProfilesWirelessInterfaces) {
  // These calls take no platform object from the test, so they show that the program's own path
  // reaches the profile's interfaces.
  EXPECT_TRUE(Verification::HasWifiAdapter());
  const auto current = Verification::GetCurrentWifi();
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ(current->Ssid, "Home Network");
}

}  // namespace
}  // namespace tavlin::platform::linux_standin
