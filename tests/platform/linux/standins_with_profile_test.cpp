// The Linux stand-ins answering from the machine profile in testdata/.

#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/file_registry.h"
#include "platform/linux/hooks_standin.h"
#include "platform/linux/location_standin.h"

namespace tavlin::platform::linux_standin {
namespace {

using namespace win32;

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

std::mutex seen_mutex;
std::vector<std::pair<UINT, DWORD>> seen;

LRESULT Record(int code, WPARAM w_param, LPARAM l_param) {
  EXPECT_EQ(code, HC_ACTION);
  std::lock_guard lock(seen_mutex);
  seen.emplace_back(static_cast<UINT>(w_param), reinterpret_cast<const MSLLHOOKSTRUCT*>(l_param)->flags);
  return 0;
}

TEST(StandInsWithProfileTest, ScriptedPressesReachTheHookOnItsThreadInOrder) {
  HooksStandIn hooks;
  std::atomic<DWORD> loop_thread{0};
  std::thread loop([&] {
    loop_thread = hooks.GetCurrentThreadId();
    HHOOK hook = hooks.SetWindowsHookExW(WH_MOUSE_LL, &Record, hooks.GetModuleHandleW(), 0);
    ASSERT_NE(hook, nullptr);
    MSG msg{};
    while (hooks.GetMessageW(&msg, nullptr, 0, 0) > 0) {
    }
    hooks.UnhookWindowsHookEx(hook);
  });
  for (;;) {
    {
      std::lock_guard lock(seen_mutex);
      if (seen.size() == 3) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  while (hooks.PostThreadMessageW(loop_thread, WM_QUIT, 0, 0) == 0) std::this_thread::yield();
  loop.join();
  EXPECT_EQ(seen, (std::vector<std::pair<UINT, DWORD>>{
                      {WM_LBUTTONDOWN, 0}, {WM_MOUSEMOVE, LLMHF_INJECTED}, {WM_RBUTTONDOWN, LLMHF_INJECTED}}));
}

TEST(StandInsWithProfileTest, MachineRegistryKeysComeFromTheProfile) {
  const auto dir = std::filesystem::temp_directory_path() / ("tavlin-profile-" + std::to_string(::getpid()));
  FileRegistry registry(dir / "registry.json", dir / "no-machine-id");
  HKEY key = nullptr;
  ASSERT_EQ(registry.RegOpenKeyExW(HKEY_LOCAL_MACHINE(), "SYSTEM\\CurrentControlSet\\Control\\SecureBoot\\State",
                                   0, KEY_READ | KEY_WOW64_64KEY, &key),
            ERROR_SUCCESS);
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
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavlin::platform::linux_standin
