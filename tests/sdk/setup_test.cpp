/*
 * Tests Tavlin::Setup from the call to its final status, with location, registry, mouse hooks and
 * thread start replaced by the fixture's fakes. A test scripts the fakes, starts a run, and then
 * reads the status, the fakes' counters, the cached ids and the reported errors. Setup keeps
 * process-wide state: calls made while a run is pending get that run's task, and a call after its
 * end starts a new run. A test that goes through several scenarios therefore has to reset that
 * state between them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "support/sdk_test.h"

namespace tavlin::testing {
namespace {

using platform::GeolocationAccessStatus;
using namespace std::chrono_literals;

class SetupTest : public SdkTest {};

TEST_F(SetupTest, ConcurrentCallsShareOneRunAndTheLaterPortIsStored) {
  location.AnswerAccess(GeolocationAccessStatus::Allowed);
  // Holds back the position, which keeps the first run pending until SetValue below. Without that
  // the later calls might find no run to join.
  auto fix = location.HoldFix();

  async::Task<TavlinStatus> first = Tavlin::Setup(1111, "First");
  ASSERT_FALSE(first.IsCompleted());
  EXPECT_TRUE(Tavlin::HasSetupTaskForTesting());

  // Sized before the threads start, so each thread writes its own element and nothing reallocates.
  // The joins come before the elements are read.
  std::vector<async::Task<TavlinStatus>> later(6);
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < later.size(); ++i) {
    callers.emplace_back([&, i] { later[i] = Tavlin::Setup(2222, "Second"); });
  }
  for (auto& c : callers) c.join();
  for (const auto& t : later) EXPECT_TRUE(t.SameAs(first));
  // A joining call still stores its port, 2222 in place of 1111, but the registry key keeps the
  // name given by the first call.
  EXPECT_EQ(Verification::localServerPort(), 2222);
  EXPECT_EQ(Verification::installIdRegistryKey(), "HKEY_CURRENT_USER\\Software\\First");

  fix.SetValue(platform::MakeGeoposition({47.6, -122.3, 5, platform::PositionSource::Satellite}));
  EXPECT_EQ(first.Get(), TavlinStatus::Success);
  for (const auto& t : later) EXPECT_EQ(t.Get(), TavlinStatus::Success);
  // Seven calls led to one access request and one position request.
  EXPECT_EQ(location.access_requests(), 1);
  EXPECT_EQ(location.fix_requests(), 1);
  EXPECT_EQ(location.last_accuracy(), platform::PositionAccuracy::High);
  // The stored task may be cleared shortly after its result can be read, so this waits instead of
  // checking once.
  EXPECT_TRUE(WaitUntil([] { return !Tavlin::HasSetupTaskForTesting(); }));
  EXPECT_EQ(errors.Count(), 0u);
}

// Access is already answered as denied, so the run finishes before Setup returns. A task stored
// after that point would linger and be handed to the next caller, hence the check that none is
// stored.
TEST_F(SetupTest, ARunThatEndsInsideSetupIsReturnedCompletedAndNotStored) {
  location.AnswerAccess(GeolocationAccessStatus::Denied);
  async::Task<TavlinStatus> run = Tavlin::Setup(52517, std::nullopt);
  ASSERT_TRUE(run.IsCompleted());
  EXPECT_FALSE(Tavlin::HasSetupTaskForTesting());
  EXPECT_EQ(run.Get(), TavlinStatus::ErrorPermissions);
  EXPECT_EQ(location.fix_requests(), 0);
}

TEST_F(SetupTest, ACallAfterARunHasEndedRunsEverythingAgain) {
  // Queues one access answer and one position for each of the two runs.
  for (int i = 0; i < 2; ++i) {
    location.AnswerAccess(GeolocationAccessStatus::Allowed);
    location.AnswerFix({1, 2, 3, platform::PositionSource::WiFi});
  }
  EXPECT_EQ(SetupAndWait(), TavlinStatus::Success);
  const auto id = Tavlin::CachedInstallId();
  EXPECT_EQ(SetupAndWait(), TavlinStatus::Success);
  EXPECT_EQ(location.access_requests(), 2);
  EXPECT_EQ(location.fix_requests(), 2);
  // Access and position are requested anew, while the install id carries over from the first run.
  EXPECT_EQ(Tavlin::CachedInstallId(), id);
  // One mouse-hook thread for both runs.
  EXPECT_TRUE(WaitUntil([&] { return hooks.install_attempts() == 1; }));
  EXPECT_EQ(threads.started(), 1);
}

// Shows how far a run gets when the thread can't be started. The port is already set up, but
// location hasn't been asked and no install id is cached. The exception stays in the task and
// comes out of Get, and the error callback hears nothing of it.
TEST_F(SetupTest, AFailureToStartTheMouseHookThreadReachesTheCallerUnreported) {
  threads.Refuse(true);
  async::Task<TavlinStatus> run = Tavlin::Setup(52517, std::nullopt);
  ASSERT_TRUE(run.IsCompleted());
  EXPECT_THROW(run.Get(), std::system_error);
  EXPECT_FALSE(Tavlin::HasSetupTaskForTesting());
  EXPECT_TRUE(Tavlin::IsSetUp());
  EXPECT_EQ(errors.Count(), 0u);
  EXPECT_EQ(location.access_requests(), 0);
  EXPECT_FALSE(Tavlin::CachedInstallId().has_value());

  // Nothing is left half-started: the next run starts the thread.
  threads.Refuse(false);
  // No location answer is scripted, so this run ends in ErrorPermissions. What matters is that it
  // got past the thread start.
  EXPECT_EQ(SetupAndWait(), TavlinStatus::ErrorPermissions);
  EXPECT_EQ(threads.started(), 1);
  EXPECT_TRUE(WaitUntil([&] { return hooks.install_attempts() == 1; }));
}

// Refused access, whether given as a status or as E_ACCESSDENIED, is an expected outcome:
// ErrorPermissions and no report. Other failures give ErrorLocation and one report, whichever step
// they come from and whether the request failed or threw.
TEST_F(SetupTest, LocationOutcomesGiveTheirStatusAndOnlyUnexpectedFailuresAreReported) {
  enum class Step { AnswerAccess, FailAccess, ThrowOnAccess, FailFix };
  struct Case {
    const char* name;
    Step step;
    GeolocationAccessStatus access;
    std::int32_t hresult;
    TavlinStatus expected;
    bool reported;
  } cases[] = {
      {"denied", Step::AnswerAccess, GeolocationAccessStatus::Denied, 0,
       TavlinStatus::ErrorPermissions, false},
      {"unspecified", Step::AnswerAccess, GeolocationAccessStatus::Unspecified, 0,
       TavlinStatus::ErrorPermissions, false},
      {"access request denied", Step::FailAccess, {}, win32::E_ACCESSDENIED,
       TavlinStatus::ErrorPermissions, false},
      {"access request failed", Step::FailAccess, {}, win32::E_FAIL, TavlinStatus::ErrorLocation,
       true},
      {"access request threw", Step::ThrowOnAccess, {}, win32::REGDB_E_CLASSNOTREG,
       TavlinStatus::ErrorLocation, true},
      {"fix denied", Step::FailFix, {}, win32::E_ACCESSDENIED, TavlinStatus::ErrorPermissions,
       false},
      {"fix failed", Step::FailFix, {}, win32::E_ABORT, TavlinStatus::ErrorLocation, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from cleared state with a recorder of its own, so the count to expect is 0
    // or 1 and not a running total.
    Verification::ResetForTesting();
    Tavlin::ResetForTesting();
    ErrorRecorder recorder;
    recorder.Install();
    switch (c.step) {
      case Step::AnswerAccess: location.AnswerAccess(c.access); break;
      case Step::FailAccess: location.FailAccess(c.hresult); break;
      case Step::ThrowOnAccess: location.ThrowOnAccess(c.hresult); break;
      case Step::FailFix:
        location.AnswerAccess(GeolocationAccessStatus::Allowed);
        location.FailFix(c.hresult);
        break;
    }
    EXPECT_EQ(SetupAndWait(), c.expected);
    EXPECT_TRUE(Tavlin::IsSetUp());
    // Has to be an ASSERT, since the message is read by index just below.
    ASSERT_EQ(recorder.Count(), c.reported ? 1u : 0u);
    if (c.reported) {
      // HRESULT failures are negative as signed numbers. The cast keeps the 32 bits, so E_FAIL is
      // formatted from 0x80004005.
      EXPECT_EQ(recorder.Messages()[0], "HRESULT " + FormatHex32(static_cast<std::uint32_t>(c.hresult)));
    }
  }
  // The recorders of the loop are gone by now, so the fixture's own is installed again.
  errors.Install();
}

// The callback's own exception is swallowed: the run still ends in its normal status. The count of
// 1 shows that the failure isn't reported back to the same callback.
TEST_F(SetupTest, AThrowingErrorCallbackDoesNotStopSetup) {
  std::atomic<int> calls{0};
  Tavlin::OnError = [&](std::exception_ptr) {
    ++calls;
    throw std::runtime_error("the host's sink failed");
  };
  location.FailAccess(win32::E_FAIL);
  EXPECT_EQ(SetupAndWait(), TavlinStatus::ErrorLocation);
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(SetupTest, WithoutAnErrorCallbackReportsVanish) {
  Tavlin::OnError = nullptr;
  location.FailAccess(win32::E_FAIL);
  EXPECT_EQ(SetupAndWait(), TavlinStatus::ErrorLocation);
  // Also covers a direct report with no callback set, which must not crash or throw.
  Tavlin::RaiseError(std::make_exception_ptr(std::runtime_error("nobody listens")));
  // Dropped, not kept for later: a callback installed afterwards hears
  // only what is reported after it.
  ErrorRecorder later;
  later.Install();
  Tavlin::RaiseError(std::make_exception_ptr(std::runtime_error("heard")));
  EXPECT_EQ(later.Messages(), std::vector<std::string>{"heard"});
  errors.Install();
}

TEST_F(SetupTest, ALaterRunThatFindsNoMachineGuidLeavesNoDeviceId) {
  registry.PutString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography", "MachineGuid",
                     "3d1219c7-c4c5-404a-aa1f-6d2a48adfda4");
  SetupAndWait();
  ASSERT_EQ(Tavlin::CachedDeviceId(), "3d1219c7-c4c5-404a-aa1f-6d2a48adfda4");
  const auto install_id = Tavlin::CachedInstallId();
  ASSERT_TRUE(install_id);

  // The key is gone from both views: the device id is the latest run's.
  registry.Fail(FakeRegistry::Call::Open, "SOFTWARE\\Microsoft\\Cryptography", win32::ERROR_FILE_NOT_FOUND);
  SetupAndWait();
  // The device id follows the latest run and isn't kept from the first one, whereas the install id
  // stays. A missing key is no error to report.
  EXPECT_EQ(Tavlin::CachedDeviceId(), std::nullopt);
  EXPECT_EQ(Tavlin::CachedInstallId(), install_id);
  EXPECT_EQ(errors.Count(), 0u);
}

}  // namespace
}  // namespace tavlin::testing
