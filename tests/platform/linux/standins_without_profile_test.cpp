// The Linux stand-ins as they answer on a machine without a profile.

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/errors.h"
#include "platform/linux/hooks_standin.h"
#include "platform/linux/location_standin.h"
#include "platform/linux/machine_profile.h"

namespace tavlin::platform::linux_standin {
namespace {

using namespace win32;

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

}  // namespace
}  // namespace tavlin::platform::linux_standin
