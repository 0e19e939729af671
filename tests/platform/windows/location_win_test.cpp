// The location service of the Windows Runtime. Wine does not register the
// Geolocator class, so here only the road of an activation failure runs:
// it reaches the caller as the HRESULT, and set-up turns it into
// ErrorLocation and reports it, as for any failure that is not access
// denied. The service's handling of answers, failures and positions runs
// over hand-written runtime objects in location_completion_win_test.cpp.

#include <gtest/gtest.h>

#include <string>

#include "base/errors.h"
#include "platform/location.h"
#include "real_platform_test.h"
#include "scratch_keys.h"

namespace tavlin::testing {
namespace {

bool RunningUnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class LocationWinTest : public RealPlatformTest {
 protected:
  void SetUp() override {
    if (!RunningUnderWine()) {
      GTEST_SKIP() << "the Geolocator class is registered on Windows; this is Wine's road";
    }
    RealPlatformTest::SetUp();
  }

  platform::LocationService& service = platform::Get<platform::LocationService>();
  ScratchKeys keys;
};

TEST_F(LocationWinTest, AnUnregisteredGeolocatorFailsBothCallsWithItsHresult) {
  const auto access = service.RequestAccessAsync();
  ASSERT_TRUE(access.WaitFor(std::chrono::seconds(30)));
  ASSERT_TRUE(access.IsFaulted());
  EXPECT_EQ(HResultOf(access.Error()), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(MessageOf(access.Error()),
            "RoGetActivationFactory(Windows.Devices.Geolocation.Geolocator) failed with HRESULT "
            "0x80040154");

  const auto fix = service.GetGeopositionAsync(platform::PositionAccuracy::High);
  ASSERT_TRUE(fix.WaitFor(std::chrono::seconds(30)));
  ASSERT_TRUE(fix.IsFaulted());
  EXPECT_EQ(HResultOf(fix.Error()), REGDB_E_CLASSNOTREG);
}

TEST_F(LocationWinTest, SetupGivesErrorLocationAndReportsTheActivationFailure) {
  const auto run = Tavlin::Setup(0, keys.CurrentUserPath());
  ASSERT_TRUE(run.WaitFor(std::chrono::seconds(30)));
  EXPECT_EQ(run.Get(), TavlinStatus::ErrorLocation);

  // The one report is the activation failure: the install id and the
  // device id were read from the real registry without one.
  const auto reported = errors.Errors();
  ASSERT_EQ(reported.size(), 1u) << ::testing::PrintToString(errors.Messages());
  EXPECT_EQ(HResultOf(reported[0]), REGDB_E_CLASSNOTREG);
  EXPECT_TRUE(Tavlin::CachedInstallId().has_value());
  EXPECT_TRUE(Tavlin::CachedDeviceId().has_value());
  EXPECT_FALSE(Tavlin::HasSetupTaskForTesting());
}

}  // namespace
}  // namespace tavlin::testing
