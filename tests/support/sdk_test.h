#pragma once
// Base fixture of the SDK tests: every platform facility is a fake (no
// proxy variables, no system proxy), the SDK's static state and its log
// buffer start fresh, and reports are recorded.

#include <gtest/gtest.h>

#include "fakes/fake_hooks.h"
#include "fakes/fake_ip_helper.h"
#include "fakes/fake_location.h"
#include "fakes/fake_native_wifi.h"
#include "fakes/fake_processes.h"
#include "fakes/fake_registry.h"
#include "fakes/fake_system_proxy.h"
#include "fakes/simple_fakes.h"
#include "platform/default_proxy.h"
#include "platform/seam.h"
#include "sdk/logging/logging.h"
#include "sdk/tavlin.h"
#include "sdk/verification/verification.h"
#include "support/error_recorder.h"

namespace tavlin::testing {

class SdkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Verification::ResetForTesting();
    Tavlin::ResetForTesting();
    Logging::ResetForTesting();
    platform::ForgetAutoDetectionFailureForTesting();
    errors.Install();
  }
  void TearDown() override {
    // Stops the mouse-hook thread while the fakes it uses still exist.
    Verification::ResetForTesting();
    Tavlin::ResetForTesting();
    Logging::ResetForTesting();
  }

  // Sets the SDK up and waits for the run to end.
  TavlinStatus SetupAndWait(std::optional<std::string> key_name = std::nullopt,
                            std::int32_t port = 52517) {
    return Tavlin::Setup(port, std::move(key_name)).Get();
  }

  FakeRegistry registry;
  FakeLocationService location;
  FakeHookApi hooks;
  FakeClock clock;
  FakeEnvironment environment;
  FakeThreads threads;
  FakeNativeWifi wifi;
  FakeIpHelper ip_helper;
  FakeProcessApi processes;
  FakeSystemProxy system_proxy;
  ErrorRecorder errors;

 private:
  platform::ScopedOverride<platform::Registry> use_registry_{registry};
  platform::ScopedOverride<platform::LocationService> use_location_{location};
  platform::ScopedOverride<platform::HookApi> use_hooks_{hooks};
  platform::ScopedOverride<platform::Clock> use_clock_{clock};
  platform::ScopedOverride<platform::Environment> use_environment_{environment};
  platform::ScopedOverride<platform::Threads> use_threads_{threads};
  platform::ScopedOverride<platform::NativeWifi> use_wifi_{wifi};
  platform::ScopedOverride<platform::IpHelper> use_ip_helper_{ip_helper};
  platform::ScopedOverride<platform::ProcessApi> use_processes_{processes};
  platform::ScopedOverride<platform::SystemProxy> use_system_proxy_{system_proxy};
};

}  // namespace tavlin::testing
