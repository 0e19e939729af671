// The Linux stand-ins as they answer on a machine without a profile.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/errors.h"
#include "platform/dialogs.h"
#include "platform/environment.h"
#include "platform/linux/hooks_standin.h"
#include "platform/linux/location_standin.h"
#include "platform/linux/native_wifi_standin.h"
#include "platform/linux/machine_profile.h"

namespace tavlin::platform::linux_standin {
namespace {

using namespace win32;

TEST(StandInsWithoutProfileTest, TheProgramPathAndTheInvariantSigns) {
  platform::Environment& environment = platform::Get<platform::Environment>();
  EXPECT_EQ(environment.GetModuleFileNameW(), std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_EQ(environment.GetLocaleInfoEx(win32::LOCALE_SPOSITIVESIGN), "+");
  EXPECT_EQ(environment.GetLocaleInfoEx(win32::LOCALE_SNEGATIVESIGN), "-");
  EXPECT_THROW(environment.GetLocaleInfoEx(0x7FFF), Win32Error);
}

TEST(StandInsWithoutProfileTest, AnEnvironmentVariableIsSetForThisProcessAndRemoved) {
  platform::Environment& environment = platform::Get<platform::Environment>();
  const std::string name = "TAVLIN_TEST_VARIABLE_" + std::to_string(environment.GetCurrentProcessId());
  environment.SetEnvironmentVariableW(name, "one two");
  EXPECT_EQ(environment.GetEnvironmentVariableW(name), "one two");
  environment.SetEnvironmentVariableW(name, std::nullopt);
  EXPECT_EQ(environment.GetEnvironmentVariableW(name), std::nullopt);
  EXPECT_THROW(environment.SetEnvironmentVariableW("A=B", "x"), Win32Error);
}

TEST(StandInsWithoutProfileTest, AMessageBoxIsAnsweredAsIfClosed) {
  platform::Dialogs& dialogs = platform::Get<platform::Dialogs>();
  EXPECT_EQ(dialogs.MessageBoxW(nullptr, "text", "caption", win32::MB_RETRYCANCEL | win32::MB_ICONWARNING),
            win32::IDCANCEL);
  EXPECT_EQ(dialogs.MessageBoxW(nullptr, "text", "caption", win32::MB_OK), win32::IDOK);
}

TEST(StandInsWithoutProfileTest, LocationAccessIsNotAllowed) {
  ASSERT_EQ(std::getenv(kMachineProfileVariable), nullptr);
  LocationStandIn location;
  EXPECT_EQ(location.RequestAccessAsync().Get(), GeolocationAccessStatus::Unspecified);
  EXPECT_THROW(location.GetGeopositionAsync(PositionAccuracy::High).Get(), tavlin::HResultError);
}

TEST(StandInsWithoutProfileTest, AHookIsInstalledButNoInputEverArrives) {
  HooksStandIn hooks;
  static std::atomic<int> calls{0};
  std::atomic<DWORD> thread_id{0};
  std::thread loop([&] {
    thread_id = hooks.GetCurrentThreadId();
    HHOOK hook = hooks.SetWindowsHookExW(
        WH_MOUSE_LL, [](int, WPARAM, LPARAM) -> LRESULT { return ++calls; }, hooks.GetModuleHandleW(), 0);
    ASSERT_NE(hook, nullptr);
    MSG msg{};
    while (hooks.GetMessageW(&msg, nullptr, 0, 0) > 0) {
    }
    EXPECT_EQ(hooks.UnhookWindowsHookEx(hook), 1);
    EXPECT_EQ(hooks.UnhookWindowsHookEx(hook), 0);
  });
  while (thread_id == 0 || hooks.PostThreadMessageW(thread_id, WM_USER, 0, 0) == 0) {
    std::this_thread::yield();
  }
  EXPECT_EQ(hooks.PostThreadMessageW(thread_id, WM_QUIT, 0, 0), 1);
  loop.join();
  EXPECT_EQ(calls.load(), 0);
}

TEST(StandInsWithoutProfileTest, LastErrorBelongsToEachThread) {
  HooksStandIn hooks;
  hooks.SetLastError(5);
  std::thread other([&] { EXPECT_EQ(hooks.GetLastError(), 0u); });
  other.join();
  EXPECT_EQ(hooks.GetLastError(), 5u);
  EXPECT_EQ(hooks.PostThreadMessageW(123456789, WM_QUIT, 0, 0), 0);
  EXPECT_EQ(hooks.GetLastError(), 1444u);  // ERROR_INVALID_THREAD_ID
}

TEST(StandInsWithoutProfileTest, NativeWifiOpensAndHasNoInterface) {
  NativeWifiStandIn wifi;
  HANDLE client = nullptr;
  DWORD negotiated = 0;
  ASSERT_EQ(wifi.WlanOpenHandle(WLAN_API_VERSION_2_0, nullptr, &negotiated, &client), ERROR_SUCCESS);
  EXPECT_EQ(negotiated, WLAN_API_VERSION_2_0);
  WLAN_INTERFACE_INFO_LIST* list = nullptr;
  ASSERT_EQ(wifi.WlanEnumInterfaces(client, nullptr, &list), ERROR_SUCCESS);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->dwNumberOfItems, 0u);
  wifi.WlanFreeMemory(list);
  const GUID unknown{1, 2, 3, {4}};
  DWORD size = 0;
  void* data = nullptr;
  EXPECT_EQ(wifi.WlanQueryInterface(client, &unknown, wlan_intf_opcode_current_connection, nullptr, &size,
                                    &data, nullptr),
            ERROR_NOT_FOUND);
  EXPECT_EQ(wifi.WlanCloseHandle(client, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(wifi.WlanCloseHandle(client, nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(wifi.WlanEnumInterfaces(client, nullptr, &list), ERROR_INVALID_HANDLE);
  EXPECT_EQ(wifi.WlanOpenHandle(3, nullptr, &negotiated, &client), ERROR_INVALID_PARAMETER);
}

TEST(StandInsWithoutProfileTest, ABadWifiSectionIsNamed) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"interfaces": {}})", "\"interfaces\" must be a list"},
      {R"({"interfaces": [{"guid": "not-a-guid"}]})", "bad interface GUID"},
      {R"({"interfaces": [{"state": "asleep"}]})", "unknown interface state asleep"},
      {R"({"interfaces": [{"networks": [{"bssid": "00:11", "frequencyKhz": 2412000}]}]})", "bad BSSID"},
      {R"({"interfaces": [{"networks": [{"bssid": "00:11:22:33:44:55"}]}]})", "frequencyKhz"},
      {R"({"interfaces": [{"networks": [{"ssid": "0123456789012345678901234567890123", "bssid": "00:11:22:33:44:55", "frequencyKhz": 1}]}]})",
       "SSID longer than 32 bytes"},
  };
  for (const auto& [section, message] : cases) {
    try {
      NativeWifiStandIn::ParseSection(nlohmann::ordered_json::parse(section));
      ADD_FAILURE() << section;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("machine profile: wifi: ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace tavlin::platform::linux_standin
