// The start attempts behind their gate, the automatic retry and its
// cancellation, the retry dialog, the permission monitor and the poll after
// the settings page: the real certificate download against an application
// host of the test's own, the real local server on free loopback ports,
// fakes of the location service, the message box and the process start,
// and shortened pauses.

#include "TavlinVerify.App/program/program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TavlinVerify.App/api/api.h"
#include "TavlinVerify.App/brand/brand.h"
#include "TavlinVerify.App/certificate/ssl_certificate.h"
#include "TavlinVerify.App/tray/tray_icon.h"
#include "base/errors.h"
#include "fakes/fake_dialogs.h"
#include "fakes/fake_error_reporting.h"
#include "sdk/net/http_client_handler.h"
#include "support/loopback_socket.h"
#include "support/sdk_test.h"
#include "support/test_http_server.h"
#include "support/test_pki.h"

namespace tavlin::testing {
namespace {

using namespace std::chrono_literals;
using app::Api;
using app::Program;
using app::SslCertificate;
using app::StartupAttempt;
using app::TrayIcon;
using Clock = std::chrono::steady_clock;
using platform::GeolocationAccessStatus;

constexpr std::int32_t kAccessDenied = static_cast<std::int32_t>(0x80070005u);

bool Listening(int port) {
  const loopback::Socket s = loopback::Connect(port);
  if (s == loopback::kNoSocket) return false;
  loopback::Close(s);
  return true;
}

// The application host's certificate path: how many of the first requests
// fail, whether requests are held until the test lets them go, and what
// each request found when it arrived.
struct CertificateAnswers {
  struct Arrival {
    Clock::time_point at;
    bool startup_warning = false;
  };

  std::mutex mutex;
  std::condition_variable changed;
  int failures_left = 0;
  bool hold = false;
  std::vector<Arrival> arrivals;

  void FailFirst(int n) {
    std::lock_guard lock(mutex);
    failures_left = n;
  }
  void Hold(bool value) {
    std::lock_guard lock(mutex);
    hold = value;
    changed.notify_all();
  }
  std::vector<Arrival> Arrivals() {
    std::lock_guard lock(mutex);
    return arrivals;
  }
  int Count() { return static_cast<int>(Arrivals().size()); }
  bool WaitForCount(int n) { return WaitUntil([&] { return Count() >= n; }); }
};

class ProgramTest : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    TrayIcon::ResetForTesting();
    SslCertificate::ResetForTesting();
    host_->server().Get("/mac/c.pem", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(answers_.mutex);
      answers_.arrivals.push_back({Clock::now(), TrayIcon::startupError()});
      answers_.changed.notify_all();
      // At most a minute, so that a failed test cannot hang the server.
      answers_.changed.wait_for(lock, 60s, [&] { return !answers_.hold; });
      if (answers_.failures_left > 0) {
        --answers_.failures_left;
        res.status = 500;
        return;
      }
      res.set_content(published_.CertificatePem(), "application/x-pem-file");
    });
    host_->server().Get("/mac/k.pem", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(published_.PrivateKeyPem(), "application/x-pem-file");
    });
  }
  void TearDown() override {
    answers_.Hold(false);
    Program::ResetForTesting();
    Api::ResetForTesting();
    SslCertificate::ResetForTesting();
    TrayIcon::ResetForTesting();
    SdkTest::TearDown();
  }

  // True once an attempt has brought the server up and turned the warning off.
  bool Started() const { return Listening(https_port_) && !TrayIcon::startupError(); }

  TestChain chain_ = MakeTestChain();
  TestCertificate published_ = MakeServerCertificate("DNS:localhost,IP:127.0.0.1", chain_.intermediate);
  std::unique_ptr<TestHttpServer> host_ = TestHttpServer::StartTls(chain_);
  net::ScopedTrustedRootForTesting trust_{chain_.root.get()};
  SslCertificate::ScopedApplicationHostForTesting application_host_{host_->BaseUrl()};
  const int http_port_ = loopback::FreePort();
  const int https_port_ = loopback::FreePort();
  Api::ScopedPortsForTesting ports_{http_port_, https_port_};
  RecordingErrorReporting reports_;
  FakeDialogs dialogs_;
  platform::ScopedOverride<platform::Dialogs> use_dialogs_{dialogs_};
  CertificateAnswers answers_;
};

TEST_F(ProgramTest, ACertificateThatFailsThreeTimesIsRetriedUntilTheFourthAttemptStartsTheServer) {
  constexpr auto kDelay = 150ms;
  Program::ScopedPausesForTesting pauses(kDelay, 1h, 1h);
  answers_.FailFirst(3);

  EXPECT_EQ(Program::AttemptStartupAsync().Get(), (StartupAttempt{true, false}));
  EXPECT_TRUE(TrayIcon::startupError());
  ASSERT_TRUE(WaitUntil([&] { return answers_.Count() == 4 && Started(); }));

  const std::vector<CertificateAnswers::Arrival> arrivals = answers_.Arrivals();
  ASSERT_EQ(arrivals.size(), 4u);
  EXPECT_FALSE(arrivals[0].startup_warning);
  for (std::size_t i = 1; i < arrivals.size(); ++i) {
    EXPECT_TRUE(arrivals[i].startup_warning) << "attempt " << i + 1 << " follows a failed one";
    // Each retry waits the whole delay after the previous attempt ended.
    EXPECT_GE(arrivals[i].at - arrivals[i - 1].at, kDelay) << "attempt " << i + 1;
  }
  EXPECT_EQ(reports_.captures().size(), 3u) << "each failed download is reported";

  // Started: no retry waits, and none comes.
  EXPECT_TRUE(WaitUntil([] { return Program::WaitingRetriesForTesting() == 0; }));
  std::this_thread::sleep_for(kDelay * 3);
  EXPECT_EQ(answers_.Count(), 4);
  EXPECT_TRUE(Started());

  // A later attempt finds everything in place and changes nothing.
  EXPECT_EQ(Program::AttemptStartupAsync().Get(), (StartupAttempt{true, true}));
  EXPECT_EQ(answers_.Count(), 4) << "the certificate is kept";
}

TEST_F(ProgramTest, AnAttemptThatFindsAnotherRunningCompletesAtOnceAndChangesNothing) {
  Program::ScopedPausesForTesting pauses(1h, 1h, 1h);
  answers_.FailFirst(1);
  answers_.Hold(true);
  async::Task<StartupAttempt> running = Program::AttemptStartupAsync();
  ASSERT_TRUE(answers_.WaitForCount(1));

  async::Task<StartupAttempt> second = Program::AttemptStartupAsync();
  ASSERT_TRUE(second.IsCompleted());
  EXPECT_EQ(second.Get(), (StartupAttempt{false, false}));
  EXPECT_FALSE(TrayIcon::startupError());
  EXPECT_EQ(Program::WaitingRetriesForTesting(), 0);

  // The running attempt's outcome alone sets the warning and schedules the retry.
  answers_.Hold(false);
  EXPECT_EQ(running.Get(), (StartupAttempt{true, false}));
  EXPECT_TRUE(TrayIcon::startupError());
  EXPECT_EQ(Program::WaitingRetriesForTesting(), 1);
  EXPECT_EQ(answers_.Count(), 1);
}

TEST_F(ProgramTest, ARetryChosenWhileARetryWaitsRunsAtOnceAndLeavesOneRetryWaiting) {
  Program::ScopedPausesForTesting pauses(1h, 1h, 1h);
  answers_.FailFirst(100);
  EXPECT_EQ(Program::AttemptStartupAsync().Get(), (StartupAttempt{true, false}));
  EXPECT_EQ(Program::WaitingRetriesForTesting(), 1);

  static_assert(Program::kRetryAnswer == 4, "IDRETRY");
  dialogs_.QueueAnswer(Program::kRetryAnswer);  // then Cancel
  Program::RetryStartupViaDialogAsync().Get();

  EXPECT_EQ(answers_.Count(), 2) << "one attempt for the Retry";
  const std::vector<FakeDialogs::Shown> shown = dialogs_.shown();
  ASSERT_EQ(shown.size(), 2u) << "the box comes back after the failed attempt";
  for (const FakeDialogs::Shown& box : shown) {
    EXPECT_EQ(box.text, "Error starting " + app::Brand::BrandDisplayName() +
                            ". Please close other running instances of the plugin, make sure you're "
                            "connected to the Internet, and retry.");
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.type, 0x35u);  // Retry and Cancel, warning icon
  }
  // The waiting retry ended without an attempt; the failed one left a new one.
  EXPECT_TRUE(WaitUntil([] { return Program::WaitingRetriesForTesting() == 1; }));
  EXPECT_TRUE(TrayIcon::startupError());
  EXPECT_EQ(answers_.Count(), 2);
}

TEST_F(ProgramTest, ARetryChosenWhileAnAttemptRunsClosesTheBoxForGood) {
  Program::ScopedPausesForTesting pauses(1h, 1h, 1h);
  answers_.Hold(true);
  async::Task<StartupAttempt> running = Program::AttemptStartupAsync();
  ASSERT_TRUE(answers_.WaitForCount(1));

  dialogs_.SetDefaultAnswer(Program::kRetryAnswer);
  Program::RetryStartupViaDialogAsync().Get();
  EXPECT_EQ(dialogs_.shown().size(), 1u);

  answers_.Hold(false);
  EXPECT_EQ(running.Get(), (StartupAttempt{true, true}));
  EXPECT_EQ(answers_.Count(), 1);
}

TEST_F(ProgramTest, CancelChangesNothingAndTheWaitingRetryStillRuns) {
  constexpr auto kDelay = 300ms;
  Program::ScopedPausesForTesting pauses(kDelay, 1h, 1h);
  answers_.FailFirst(1);
  EXPECT_EQ(Program::AttemptStartupAsync().Get(), (StartupAttempt{true, false}));

  Program::RetryStartupViaDialogAsync().Get();  // answered with Cancel
  EXPECT_EQ(dialogs_.shown().size(), 1u);

  ASSERT_TRUE(WaitUntil([&] { return Started(); }));
  const std::vector<CertificateAnswers::Arrival> arrivals = answers_.Arrivals();
  ASSERT_EQ(arrivals.size(), 2u);
  EXPECT_GE(arrivals[1].at - arrivals[0].at, kDelay) << "the second attempt is the automatic retry";
}

TEST_F(ProgramTest, AServerPortHeldByAnotherProgramFailsEveryAttemptUntilItIsFree) {
  Program::ScopedPausesForTesting pauses(50ms, 1h, 1h);
  int taken_port = 0;
  const loopback::Socket taken = loopback::Listen(&taken_port);
  Api::ScopedPortsForTesting taken_ports(http_port_, taken_port);

  EXPECT_EQ(Program::AttemptStartupAsync().Get(), (StartupAttempt{true, false}));
  // Each failed start is captured (beside the server's own record of the bind).
  ASSERT_TRUE(WaitUntil([&] { return reports_.ExceptionMessages().size() >= 3; })) << "the attempts go on";
  EXPECT_TRUE(TrayIcon::startupError());
  for (const auto& capture : reports_.captures()) {
    if (capture.error) {
      EXPECT_THROW(std::rethrow_exception(capture.error), InvalidOperationError);
    }
  }
  EXPECT_EQ(answers_.Count(), 1) << "the certificate is downloaded once";

  loopback::Close(taken);
  EXPECT_TRUE(WaitUntil([&] { return Listening(taken_port) && !TrayIcon::startupError(); }));
}

TEST_F(ProgramTest, ACancelledRetryEndsSilentlyWithoutAnAttempt) {
  Program::ScopedPausesForTesting pauses(1h, 1h, 1h);
  std::stop_source cancel;
  async::Task<void> retry = Program::ScheduleRetryAsync(cancel.get_token());
  EXPECT_EQ(Program::WaitingRetriesForTesting(), 1);
  cancel.request_stop();
  retry.Get();
  EXPECT_EQ(Program::WaitingRetriesForTesting(), 0);
  EXPECT_EQ(answers_.Count(), 0);
  EXPECT_TRUE(reports_.captures().empty());
}

TEST_F(ProgramTest, TheMonitorChecksAgainAfterEachPauseAndGoesOnAfterAFailedCheck) {
  Program::ScopedPausesForTesting pauses(1h, 5ms, 1h);
  location.FailAccess(kAccessDenied);
  async::Task<void> monitor = Program::StartPermissionsStateMonitorAsync();
  ASSERT_TRUE(WaitUntil([&] { return location.access_requests() >= 3; }));
  EXPECT_FALSE(monitor.IsCompleted()) << "the monitor never stops";
  ASSERT_EQ(reports_.captures().size(), 1u);
  EXPECT_EQ(HResultOf(reports_.captures()[0].error), kAccessDenied);
  // The later checks answer "Unspecified": not allowed.
  EXPECT_TRUE(TrayIcon::permissionsError());
}

struct PollCase {
  const char* name;
  int denied_before_allowed;  // -1: never allowed
  int failing_check;          // 0: none fails
  int expected_checks;
  bool expect_warning;
};

TEST_F(ProgramTest, ThePollAfterTheSettingsPageStopsWhenAccessIsAllowedOrACheckFailsAndEndsAfterThirty) {
  const PollCase cases[] = {
      {"allowed at the sixth check", 5, 0, 6, false},
      {"never allowed", -1, 0, 30, true},
      {"the third check fails", -1, 3, 3, true},
  };
  Program::ScopedPausesForTesting pauses(1h, 1h, 1ms);
  for (const PollCase& c : cases) {
    FakeLocationService fresh;
    platform::ScopedOverride<platform::LocationService> use(fresh);
    RecordingErrorReporting reports;
    for (int i = 1; i <= 30; ++i) {
      if (i == c.failing_check) {
        fresh.FailAccess(kAccessDenied);
      } else if (c.denied_before_allowed >= 0 && i > c.denied_before_allowed) {
        fresh.AnswerAccess(GeolocationAccessStatus::Allowed);
      } else {
        fresh.AnswerAccess(GeolocationAccessStatus::Denied);
      }
    }
    TrayIcon::SetPermissionsError(true);
    Program::PollPermissionsAfterSettings().Get();
    EXPECT_EQ(fresh.access_requests(), c.expected_checks) << c.name;
    EXPECT_EQ(TrayIcon::permissionsError(), c.expect_warning) << c.name;
    EXPECT_EQ(reports.captures().size(), c.failing_check != 0 ? 1u : 0u) << c.name;
  }
}

TEST_F(ProgramTest, OpeningTheSettingsStartsTheirPageThenThePoll) {
  Program::ScopedPausesForTesting pauses(1h, 1h, 1ms);
  location.AnswerAccess(GeolocationAccessStatus::Allowed);
  Program::OpenLocationSettings();
  ASSERT_EQ(processes.starts().size(), 1u);
  EXPECT_EQ(processes.starts()[0].command_line, "\"explorer\" ms-settings:privacy-location");
  EXPECT_TRUE(WaitUntil([&] { return location.access_requests() == 1 && !TrayIcon::permissionsError(); }));
}

TEST_F(ProgramTest, APageThatCannotBeStartedThrowsAndStartsNoPoll) {
  Program::ScopedPausesForTesting pauses(1h, 1h, 1ms);
  processes.FailStart(2);  // ERROR_FILE_NOT_FOUND
  EXPECT_THROW(Program::OpenLocationSettings(), Win32Error);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(location.access_requests(), 0);
}

}  // namespace
}  // namespace tavlin::testing
