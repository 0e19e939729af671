// The Linux stand-ins as they answer on a machine without a profile.

#include <gtest/gtest.h>

#include <cerrno>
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
  // /proc/self/exe is a link to the running program; canonical() follows it, so the expected value
  // is the real path and not the link.
  EXPECT_EQ(environment.GetModuleFileNameW(), std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_EQ(environment.GetLocaleInfoEx(win32::LOCALE_SPOSITIVESIGN), "+");
  EXPECT_EQ(environment.GetLocaleInfoEx(win32::LOCALE_SNEGATIVESIGN), "-");
  // An unknown locale field is an exception, so a caller can't mistake it for an empty text.
  EXPECT_THROW(environment.GetLocaleInfoEx(0x7FFF), Win32Error);
}

TEST(StandInsWithoutProfileTest, AnEnvironmentVariableIsSetForThisProcessAndRemoved) {
  platform::Environment& environment = platform::Get<platform::Environment>();
  // The process id makes a clash with a variable already in the environment unlikely.
  const std::string name = "TAVLIN_TEST_VARIABLE_" + std::to_string(environment.GetCurrentProcessId());
  environment.SetEnvironmentVariableW(name, "one two");
  EXPECT_EQ(environment.GetEnvironmentVariableW(name), "one two");
  // nullopt removes the variable. Reading it then gives nullopt again, which stays distinct from a
  // variable set to an empty text.
  environment.SetEnvironmentVariableW(name, std::nullopt);
  EXPECT_EQ(environment.GetEnvironmentVariableW(name), std::nullopt);
  // The environment stores each entry as name=value, so a name holding '=' could not be told from
  // its value and is refused.
  EXPECT_THROW(environment.SetEnvironmentVariableW("A=B", "x"), Win32Error);
}

// Closing a box counts as Cancel where there is a Cancel button. A box with just OK has no such
// choice, so it answers IDOK.
TEST(StandInsWithoutProfileTest, AMessageBoxIsAnsweredAsIfClosed) {
  platform::Dialogs& dialogs = platform::Get<platform::Dialogs>();
  EXPECT_EQ(dialogs.MessageBoxW(nullptr, "text", "caption", win32::MB_RETRYCANCEL | win32::MB_ICONWARNING),
            win32::IDCANCEL);
  EXPECT_EQ(dialogs.MessageBoxW(nullptr, "text", "caption", win32::MB_OK), win32::IDOK);
}

TEST(StandInsWithoutProfileTest, LocationAccessIsNotAllowed) {
  // The test means something only without a profile, so it stops here if the variable that names
  // one is set.
  ASSERT_EQ(std::getenv(kMachineProfileVariable), nullptr);
  LocationStandIn location;
  EXPECT_EQ(location.RequestAccessAsync().Get(), GeolocationAccessStatus::Unspecified);
  // The whole expression is inside the check, so the error may come from starting the request or
  // from waiting for it.
  EXPECT_THROW(location.GetGeopositionAsync(PositionAccuracy::High).Get(), tavlin::HResultError);
}

TEST(StandInsWithoutProfileTest, AHookIsInstalledButNoInputEverArrives) {
  HooksStandIn hooks;
  // Static so that the hook lambda can count without a capture; a lambda that captures doesn't
  // convert to the function pointer the hook call takes.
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
    // The first call removes the hook and reports 1. The same handle is then unknown, so the
    // second reports 0.
    EXPECT_EQ(hooks.UnhookWindowsHookEx(hook), 1);
    EXPECT_EQ(hooks.UnhookWindowsHookEx(hook), 0);
  });
  // The loop thread may not have stored its id or be ready for messages yet. The zero test comes
  // first so that nothing is posted to thread 0, and a refused post is tried again. WM_USER merely
  // passes through the message loop.
  while (thread_id == 0 || hooks.PostThreadMessageW(thread_id, WM_USER, 0, 0) == 0) {
    std::this_thread::yield();
  }
  // WM_USER was accepted just before, so this post must succeed at the first try.
  EXPECT_EQ(hooks.PostThreadMessageW(thread_id, WM_QUIT, 0, 0), 1);
  loop.join();
  EXPECT_EQ(calls.load(), 0);
}

TEST(StandInsWithoutProfileTest, LastErrorBelongsToEachThread) {
  HooksStandIn hooks;
  hooks.SetLastError(5);
  // The other thread starts with its own value of 0, although this thread has just set 5.
  std::thread other([&] { EXPECT_EQ(hooks.GetLastError(), 0u); });
  other.join();
  EXPECT_EQ(hooks.GetLastError(), 5u);
  // No thread is expected to have this id. The failed post returns 0 and replaces the 5 set above
  // with its own code.
  EXPECT_EQ(hooks.PostThreadMessageW(123456789, WM_QUIT, 0, 0), 0);
  EXPECT_EQ(hooks.GetLastError(), 1444u);  // ERROR_INVALID_THREAD_ID
}

// A kernel without a wireless driver, whatever this machine has.
struct NoWirelessDriver : Nl80211Source {
  // Failure is a negative errno, as is usual for netlink. ENOENT is what the kernel answers when
  // the requested family isn't registered. The lists and attributes passed to the other calls stay
  // untouched.
  int Open() override { return -ENOENT; }
  int DumpInterfaces(std::vector<NetlinkAttributes>&) override { return -ENOENT; }
  int DumpScan(std::uint32_t, std::vector<NetlinkAttributes>&) override { return -ENOENT; }
  int GetStation(std::uint32_t, const std::array<std::uint8_t, 6>&, NetlinkAttributes&) override {
    return -ENOENT;
  }
};

TEST(StandInsWithoutProfileTest, NativeWifiOpensAndHasNoInterface) {
  // The source is handed in as a factory, so the machine's real wireless driver isn't asked and
  // the result is the same on each machine.
  NativeWifiStandIn wifi([] { return std::make_unique<NoWirelessDriver>(); });
  HANDLE client = nullptr;
  DWORD negotiated = 0;
  ASSERT_EQ(wifi.WlanOpenHandle(WLAN_API_VERSION_2_0, nullptr, &negotiated, &client), ERROR_SUCCESS);
  EXPECT_EQ(negotiated, WLAN_API_VERSION_2_0);
  WLAN_INTERFACE_INFO_LIST* list = nullptr;
  ASSERT_EQ(wifi.WlanEnumInterfaces(client, nullptr, &list), ERROR_SUCCESS);
  // No interface still means a real list with a count of 0, which the caller has to free like a
  // filled one.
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
  // client keeps its old value after the close, so this and the next call show that a closed
  // handle is refused and not reused.
  EXPECT_EQ(wifi.WlanCloseHandle(client, nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(wifi.WlanEnumInterfaces(client, nullptr, &list), ERROR_INVALID_HANDLE);
  // Client version 3 is turned down as a bad parameter, whereas the version 2 call above was
  // accepted.
  EXPECT_EQ(wifi.WlanOpenHandle(3, nullptr, &negotiated, &client), ERROR_INVALID_PARAMETER);
}

TEST(StandInsWithoutProfileTest, ABadWifiSectionIsNamedWithoutQuotingIt) {
  // Each section has one wrong member, paired with the text expected after the common prefix.
  // 4294967297 is 2^32 + 1 and would become 1 if cut to 32 bits. The empty object before the bad
  // network shows that members may be left out and that the reported index counts from 0. The long
  // ssid has 34 characters, two over the limit.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"interfaces": {}})", "interfaces must be a list"},
      {R"({"interfaces": [{"guid": "not-a-guid"}]})", "interfaces[0].guid is no GUID"},
      {R"({"interfaces": [{"state": "asleep"}]})", "interfaces[0].state is no interface state"},
      {R"({"interfaces": [{"state": 4294967297}]})",
       "interfaces[0].state must be a whole number from 0 to 4294967295"},
      {R"({"interfaces": [{}, {"networks": [{"bssid": "00:11", "frequencyKhz": 2412000}]}]})",
       "interfaces[1].networks[0].bssid is no MAC address"},
      {R"({"interfaces": [{"networks": [{"bssid": "00:11:22:33:44:55"}]}]})",
       "interfaces[0].networks[0].frequencyKhz is missing"},
      {R"({"interfaces": [{"networks": [{"ssid": "0123456789012345678901234567890123", "bssid": "00:11:22:33:44:55", "frequencyKhz": 1}]}]})",
       "interfaces[0].networks[0].ssid is longer than 32 bytes"},
      {R"({"interfaces": [{"mac": "00-11-22"}]})", "interfaces[0].mac is no MAC address"},
  };
  for (const auto& [section, message] : cases) {
    try {
      // A malformed text in the table would throw the JSON library's own exception, which isn't a
      // runtime_error and so isn't taken for the expected one.
      NativeWifiStandIn::ParseSection(nlohmann::ordered_json::parse(section));
      ADD_FAILURE() << section;
    } catch (const std::runtime_error& e) {
      // The whole message is compared, so one that also quoted the offending value would not
      // match.
      EXPECT_EQ(std::string(e.what()), std::string("machine profile: wifi: ") + message);
    }
  }
}

// A network of a "wifi" section with one member replaced.
std::string SectionWithNetwork(const std::string& member) {
  // The member goes last. For "frequencyKhz" the object then holds the name twice and the later
  // value counts; the 5180000 checked in the next test relies on this.
  return R"({"interfaces": [{"networks": [{"bssid": "00:11:22:33:44:55", "frequencyKhz": 2412000, )" +
         member + "}]}]}";
}

TEST(StandInsWithoutProfileTest, WifiNumbersOutOfRangeOrWithAFractionAreRefused) {
  // The limits are inclusive, so several cases sit one step outside: 101 for 100, 4294967296 for
  // 2^32 - 1 and 2147483648 for 2^31 - 1. The others have a fraction or lie further out.
  const std::pair<const char*, const char*> cases[] = {
      // Each was read as another number: 1, 1, 1, 0, 4294967295, -2147483648.
      {R"("linkQuality": 1.9)", "linkQuality must be a whole number from 0 to 100"},
      {R"("linkQuality": 4294967297)", "linkQuality must be a whole number from 0 to 100"},
      {R"("linkQuality": 101)", "linkQuality must be a whole number from 0 to 100"},
      {R"("frequencyKhz": 4294967296)", "frequencyKhz must be a whole number from 0 to 4294967295"},
      {R"("frequencyKhz": -1)", "frequencyKhz must be a whole number from 0 to 4294967295"},
      {R"("rssi": 2147483648)", "rssi must be a whole number from -2147483648 to 2147483647"},
      {R"("rssi": -60.5)", "rssi must be a whole number from -2147483648 to 2147483647"},
      {R"("bssType": 1.5)", "bssType must be a whole number from 0 to 4294967295"},
  };
  for (const auto& [member, message] : cases) {
    SCOPED_TRACE(member);
    try {
      NativeWifiStandIn::ParseSection(nlohmann::ordered_json::parse(SectionWithNetwork(member)));
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("machine profile: wifi: interfaces[0].networks[0].") + message);
    }
  }
  // A number written with a point or an exponent is accepted as long as it is whole: -60.0 gives
  // -60 and 5.18e6 gives 5180000. 100 is the highest link quality allowed.
  const auto model = NativeWifiStandIn::ParseSection(nlohmann::ordered_json::parse(
      SectionWithNetwork(R"("linkQuality": 100, "rssi": -60.0, "frequencyKhz": 5.18e6)")));
  const WLAN_BSS_ENTRY& entry = model->interfaces.at(0).networks.at(0);
  EXPECT_EQ(entry.uLinkQuality, 100u);
  EXPECT_EQ(entry.lRssi, -60);
  EXPECT_EQ(entry.ulChCenterFrequency, 5180000u);
}

// Turns the outcome of a task into text for comparison. The task is created before the try block
// is entered, so an error thrown while starting the request would escape; it has to be kept in the
// task and come out of Get(). "no error" matches none of the expected messages.
template <class T>
std::string ErrorOf(const async::Task<T>& task) {
  try {
    task.Get();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

TEST(StandInsWithoutProfileTest, LocationNumbersAreChecked) {
  using Json = nlohmann::ordered_json;
  EXPECT_EQ(ErrorOf(LocationStandIn(Json::parse(R"({"access": "Allowed", "accessDelayMs": 1.9})"))
                        .RequestAccessAsync()),
            "machine profile: location: accessDelayMs must be a whole number from 0 to 2147483647");
  EXPECT_EQ(ErrorOf(LocationStandIn(Json::parse(R"({"accessDelayMs": -1})")).RequestAccessAsync()),
            "machine profile: location: accessDelayMs must be a whole number from 0 to 2147483647");
  EXPECT_EQ(ErrorOf(LocationStandIn(Json::parse(R"({"position": {"latitude": 1, "longitude": 2},
                                                    "positionDelayMs": 4294967297})"))
                        .GetGeopositionAsync(PositionAccuracy::High)),
            "machine profile: location: positionDelayMs must be a whole number from 0 to 2147483647");
  // The range joins the signed and unsigned readings of 32 bits, from -2^31 to 2^32 - 1, because
  // an HRESULT is written both ways. 4294967296 is one too high.
  EXPECT_EQ(ErrorOf(LocationStandIn(Json::parse(R"({"access": {"hresult": 4294967296}})")).RequestAccessAsync()),
            "machine profile: location: access.hresult must be a whole number from -2147483648 to 4294967295");
  // "0x180070005" has nine hexadecimal digits, one more than 32 bits can hold.
  EXPECT_EQ(ErrorOf(LocationStandIn(Json::parse(R"({"access": {"hresult": "0x180070005"}})")).RequestAccessAsync()),
            "machine profile: location: access.hresult must be a number or 0x and up to 8 hexadecimal digits");
  // Three spellings of the same 32 bits: 0x80070005 is 2147942405, and 2147942405 - 4294967296 =
  // -2147024891. The first carries its own quotes because it is pasted into the JSON as text.
  for (const char* hresult : {R"("0x80070005")", "-2147024891", "2147942405"}) {
    SCOPED_TRACE(hresult);
    try {
      LocationStandIn(Json::parse(std::string(R"({"access": {"hresult": )") + hresult + "}}"))
          .RequestAccessAsync()
          .Get();
      ADD_FAILURE() << "no error";
    } catch (const HResultError& e) {
      // Compared as unsigned, since the constant has its top bit set and a signed HRESULT would be
      // negative.
      EXPECT_EQ(static_cast<std::uint32_t>(e.hresult()), 0x80070005u);
    }
  }
}

TEST(StandInsWithoutProfileTest, MouseNumbersAreChecked) {
  using Json = nlohmann::ordered_json;
  const auto install = [](const char* section) -> std::string {
    HooksStandIn hooks(Json::parse(section));
    try {
      HHOOK hook = hooks.SetWindowsHookExW(
          WH_MOUSE_LL, [](int, WPARAM, LPARAM) -> LRESULT { return 0; }, hooks.GetModuleHandleW(), 0);
      // The code is read straight after the refusal, before another call could replace it.
      if (hook == nullptr) return "refused with " + std::to_string(hooks.GetLastError());
      hooks.UnhookWindowsHookEx(hook);
      return "installed";
    } catch (const std::runtime_error& e) {
      return e.what();
    }
  };
  EXPECT_EQ(install(R"({"hookError": 1428})"), "refused with 1428");
  // Read as 1 before: a refusal with another code.
  EXPECT_EQ(install(R"({"hookError": 4294967297})"),
            "machine profile: mouse: hookError must be a whole number from 0 to 4294967295");
  EXPECT_EQ(install(R"({"hookError": 0.5})"),
            "machine profile: mouse: hookError must be a whole number from 0 to 4294967295");
  // A message may be given by name or by number; WM_LBUTTONDOWN is 513.
  EXPECT_EQ(install(R"({"presses": [{"afterMs": 10, "message": "WM_LBUTTONDOWN"}]})"), "installed");
  // The first press has no afterMs and is accepted, so the error names index 1. Its 2147483648 is
  // one above the limit.
  EXPECT_EQ(install(R"({"presses": [{"message": 513}, {"afterMs": 2147483648, "message": 513}]})"),
            "machine profile: mouse: presses[1].afterMs must be a whole number from 0 to 2147483647");
  EXPECT_EQ(install(R"({"presses": [{"afterMs": 2.5, "message": 513}]})"),
            "machine profile: mouse: presses[0].afterMs must be a whole number from 0 to 2147483647");
  // 4294967809 is 2^32 + 513; cut to 32 bits it would pass as a valid WM_LBUTTONDOWN.
  EXPECT_EQ(install(R"({"presses": [{"message": 4294967809}]})"),
            "machine profile: mouse: presses[0].message must be a whole number from 0 to 4294967295");
  EXPECT_EQ(install(R"({"presses": [{"message": "WM_SECRET"}]})"),
            "machine profile: mouse: presses[0].message is no mouse message");
}

}  // namespace
}  // namespace tavlin::platform::linux_standin
