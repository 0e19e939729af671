// AutoUpdates over a scratch installation and a feed on 127.0.0.1: the
// timer's states, the up-to-date box of a manual check, a waiting restart,
// failures that are reported and re-arm the timer, and a newer release
// that ends the process with exit code 0 (in a child process).

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "TavlinVerify.App/brand/brand.h"
#include "TavlinVerify.App/program/process_exit.h"
#include "TavlinVerify.App/updates/apply_command.h"
#include "TavlinVerify.App/updates/auto_updates.h"
#include "app/update_test_support.h"
#include "base/errors.h"
#include "platform/environment.h"
#include "fakes/fake_dialogs.h"
#include "fakes/fake_error_reporting.h"
#include "fakes/fake_processes.h"
#include "fakes/fake_shell_ui.h"
#include "sdk/net/http_errors.h"

namespace tavlin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Manifest;

// Runs AutoUpdates against a real folder tree and a local feed server, while dialogs, process
// starts, the notification icon and error reports are recorded by fakes. A test sets what the feed
// or the packages folder holds, triggers a check through Initialize or Update, waits for the run
// to end, then compares the fakes and the timer schedule with what it expects. AutoUpdates keeps
// its state statically, so the fixture waits for open runs and resets that state afterwards. A
// successful handover ends the process, so it is observed from an exit handler inside a death
// test's child.
const std::vector<tools::PackageFile> kOldFiles = {{"tavlin-verify.exe", "program 1", true}};
const std::vector<tools::PackageFile> kNewFiles = {{"tavlin-verify.exe", "program 2", true}, {"tray.ico", "icon", false}};

// Members are built in declaration order: root_ needs scratch_, and installed_ lays out version
// 1.0.0 before manager_ is created for that folder. The overrides come last, so they are destroyed
// first, while the fakes they refer to still exist.
class AutoUpdatesTest : public ::testing::Test {
 protected:
  // The body runs before any member is destroyed, so a run still in progress ends while the fakes
  // and the feed server are alive.
  ~AutoUpdatesTest() override {
    EXPECT_TRUE(AutoUpdates::WaitForRunsForTesting(60s));
    AutoUpdates::ResetForTesting();
  }

  // One run, to its end.
  void Run(bool manual) {
    // Update can return before the run is over, hence the wait. A failed ASSERT leaves only this
    // helper, not the calling test.
    AutoUpdates::Update(manual);
    ASSERT_TRUE(AutoUpdates::WaitForRunsForTesting(60s));
  }
  // The counter tells an untouched timer from one armed again with the same values, which
  // ExpectTimer cannot distinguish.
  std::uint64_t TimerChanges() const { return AutoUpdates::TimerScheduleForTesting().changes; }
  void ExpectTimer(std::optional<std::chrono::milliseconds> due, std::optional<std::chrono::milliseconds> period) {
    const UpdateTimer::Schedule schedule = AutoUpdates::TimerScheduleForTesting();
    EXPECT_EQ(schedule.due, due);
    EXPECT_EQ(schedule.period, period);
  }
  // The iteration order is unspecified, so comparing the result with a fixed list works for at
  // most one file. A missing packages folder throws.
  std::vector<std::string> Packages() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_ / "packages")) names.push_back(Utf8OfPath(entry.path().filename()));
    return names;
  }
  // The empty packages folder also proves that a failed download left no partial file behind.
  void ExpectInstallationUntouched() {
    EXPECT_TRUE(Packages().empty());
    EXPECT_EQ(testing::ReadFileText(root_ / "current" / "tavlin-verify.exe"), "program 1");
    EXPECT_TRUE(processes_.starts().empty());
  }

  const testing::ScratchFolder scratch_{"auto-updates"};
  const fs::path root_ = scratch_.path() / "Tavlin";
  const bool installed_ = [this] {
    testing::MakeInstallation(root_, Manifest("1.0.0"), kOldFiles);
    return true;
  }();
  testing::FeedServer feed_;
  UpdateManager manager_{feed_.FolderUrl(), InstallLayout::ForRoot(root_)};
  testing::FakeDialogs dialogs_;
  testing::FakeProcessApi processes_;
  testing::FakeShellUi ui_;
  testing::RecordingErrorReporting reports_;

 private:
  AutoUpdates::ScopedManagerForTesting use_manager_{manager_};
  platform::ScopedOverride<platform::Dialogs> use_dialogs_{dialogs_};
  platform::ScopedOverride<platform::ProcessApi> use_processes_{processes_};
  platform::ScopedOverride<platform::ShellUi> use_ui_{ui_};
};

TEST_F(AutoUpdatesTest, InitializeChecksAtOnceThenHourlyAndATimerCheckShowsNothing) {
  AutoUpdates::Initialize();
  // The schedule holds the values last set, not the time left: due is still 0 after the first run
  // has ended. The period is 60 * 60 * 1000 ms.
  ExpectTimer(0ms, 3600000ms);
  // The request has to be seen first, because WaitForRunsForTesting alone could return before the
  // timer has started its run.
  ASSERT_TRUE(testing::WaitUntil([&] { return feed_.FeedRequests() == 1; }, 20s));
  ASSERT_TRUE(AutoUpdates::WaitForRunsForTesting(60s));
  EXPECT_TRUE(dialogs_.shown().empty());
  EXPECT_TRUE(reports_.captures().empty());
  ExpectTimer(0ms, 3600000ms);
}

TEST_F(AutoUpdatesTest, AManualCheckWithNothingNewerShowsTheUpToDateBoxAndKeepsTheRhythm) {
  AutoUpdates::Initialize();
  ASSERT_TRUE(testing::WaitUntil([&] { return feed_.FeedRequests() == 1; }, 20s));
  ASSERT_TRUE(AutoUpdates::WaitForRunsForTesting(60s));
  // Taken once the first run has ended, so a later difference could come only from the manual
  // check.
  const std::uint64_t changes = TimerChanges();
  feed_.Publish(Manifest("1.0.0"), kOldFiles);  // the running version only
  Run(true);
  const auto boxes = dialogs_.shown();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, Brand::BrandDisplayName());
  EXPECT_EQ(boxes[0].text, Brand::BrandDisplayName() + " is already up to date.");
  EXPECT_EQ(boxes[0].type, win32::MB_OK);
  EXPECT_EQ(TimerChanges(), changes);
  ExpectTimer(0ms, 3600000ms);
  // The same result in a timer check adds no box, so the count stays at the manual check's one.
  Run(false);
  EXPECT_EQ(dialogs_.shown().size(), 1u);
  EXPECT_TRUE(reports_.captures().empty());
}

TEST_F(AutoUpdatesTest, AWaitingRestartAsksNothingAndShowsNothing) {
  // 2.0.0 is above the installed 1.0.0, so the file alone makes an update pending and neither run
  // asks the feed. Initialize is not called, so no timer run can add a request.
  testing::WriteFileText(root_ / "packages" / "tavlin-verify-2.0.0-full.zip", tools::BuildPackage(Manifest("2.0.0"), kNewFiles));
  const std::uint64_t changes = TimerChanges();
  Run(true);
  Run(false);
  EXPECT_EQ(feed_.FeedRequests(), 0);
  EXPECT_TRUE(dialogs_.shown().empty());
  EXPECT_TRUE(reports_.captures().empty());
  EXPECT_EQ(TimerChanges(), changes);
}

TEST_F(AutoUpdatesTest, AnUnreachableFeedIsReportedAndTheNextCheckComesInAnHour) {
  std::string gone;
  {
    // The server is gone at the end of this block, which leaves a well-formed URL with no listener
    // behind it.
    const testing::FeedServer server;
    gone = server.FolderUrl();
  }
  UpdateManager unreachable(gone, InstallLayout::ForRoot(root_));
  // This override ends with the test body, before the fixture's destructor waits for runs. The
  // last run must therefore finish inside the body, as Run does, while unreachable still exists.
  const AutoUpdates::ScopedManagerForTesting use(unreachable);
  AutoUpdates::Initialize();
  // No server is left to count requests, so the report is the sign that the timer's run took
  // place.
  ASSERT_TRUE(testing::WaitUntil([&] { return !reports_.captures().empty(); }, 20s));
  ASSERT_TRUE(AutoUpdates::WaitForRunsForTesting(60s));
  ExpectTimer(3600000ms, 3600000ms);
  Run(true);
  ASSERT_EQ(reports_.captures().size(), 2u);
  for (const auto& capture : reports_.captures()) {
    // An exception of another type leaves this block uncaught and fails the test.
    try {
      std::rethrow_exception(capture.error);
    } catch (const net::HttpRequestError& error) {
      EXPECT_EQ(error.kind(), net::HttpRequestErrorKind::ConnectionError);
    }
  }
  EXPECT_TRUE(dialogs_.shown().empty());
  ExpectTimer(3600000ms, 3600000ms);
}

TEST_F(AutoUpdatesTest, OutsideAnInstallationTheRunIsReportedAsNotInstalled) {
  UpdateManager outside(feed_.FolderUrl(), std::nullopt);
  const AutoUpdates::ScopedManagerForTesting use(outside);
  Run(true);
  ASSERT_EQ(reports_.ExceptionMessages(), std::vector<std::string>{NotInstalledError().what()});
  EXPECT_TRUE(dialogs_.shown().empty());
  // Initialize was never called, so the failing run itself has armed the timer.
  ExpectTimer(3600000ms, 3600000ms);
}

TEST_F(AutoUpdatesTest, ADownloadThatFailsIsReportedReplacesNothingAndArmsTheTimerAgain) {
  const std::string package = tools::BuildPackage(Manifest("2.0.0"), kNewFiles);
  ReleaseAsset release = feed_.Publish(Manifest("2.0.0"), kNewFiles);
  // A package that fails its checksum.
  release.SHA256 = tools::Sha256Hex("another package");
  // Replaced before Initialize, whose first check starts at once. The served file is intact; only
  // the checksum in the feed is wrong.
  feed_.SetFeed(tools::FeedJson({release}));
  AutoUpdates::Initialize();
  ASSERT_TRUE(testing::WaitUntil([&] { return !reports_.captures().empty(); }, 20s));
  ASSERT_TRUE(AutoUpdates::WaitForRunsForTesting(60s));
  EXPECT_EQ(reports_.ExceptionMessages(),
            std::vector<std::string>{"The downloaded package's SHA-256 checksum does not match the update feed"});
  ExpectTimer(3600000ms, 3600000ms);
  ExpectInstallationUntouched();

  // A download cut halfway.
  feed_.PutFile(release.FileName, package, package.size() / 2);
  feed_.SetFeed(tools::FeedJson({tools::DescribeFullPackage(Manifest("2.0.0"), release.FileName, package)}));
  Run(true);
  ASSERT_EQ(reports_.captures().size(), 2u);
  EXPECT_THROW(std::rethrow_exception(reports_.captures()[1].error), net::HttpRequestError);
  ExpectTimer(3600000ms, 3600000ms);
  ExpectInstallationUntouched();
  EXPECT_TRUE(dialogs_.shown().empty());
  // The icon stays.
  for (const auto& call : ui_.notify_calls()) EXPECT_NE(call.message, win32::NIM_DELETE);
}

TEST_F(AutoUpdatesTest, AHelperThatCannotStartIsReportedAndTheProgramGoesOn) {
  feed_.Publish(Manifest("2.0.0"), kNewFiles);
  // The download succeeds and only the process start fails, which separates this case from the
  // download failures above.
  processes_.FailStart(win32::ERROR_ACCESS_DENIED);
  Run(false);
  ASSERT_EQ(reports_.captures().size(), 1u);
  EXPECT_THROW(std::rethrow_exception(reports_.captures()[0].error), Win32Error);
  ExpectTimer(3600000ms, 3600000ms);
  // Downloaded: the next run finds it waiting for a restart, and the next start applies it.
  EXPECT_EQ(Packages(), std::vector<std::string>{"tavlin-verify-2.0.0-full.zip"});
  EXPECT_TRUE(manager_.UpdatePendingRestart());
  for (const auto& call : ui_.notify_calls()) EXPECT_NE(call.message, win32::NIM_DELETE);
}

// In the child process of the death test: what it saw, said on one line at exit.
void UpdateAndWatchTheExit(const fs::path& root, testing::FakeProcessApi& processes, testing::FakeShellUi& ui) {
  // Registered before Initialize, since the first check may end the process at once. The
  // references stay valid because the caller's frame is still blocked in the sleep below.
  ProcessExit::AddHandler([&processes, &ui, root] {
    const UpdateTimer::Schedule timer = AutoUpdates::TimerScheduleForTesting();
    const auto starts = processes.starts();
    // Built inside the handler so that wait_pid is the child's own process id, the one the helper
    // has to wait for.
    const std::string expected_start =
        QuotedCommandLine(root / HelperExecutableName(), ApplyArguments([&] {
                            ApplyCommand command;
                            command.package = root / "packages" / "tavlin-verify-2.0.0-full.zip";
                            command.root = root;
                            command.package_dir = root / "packages";
                            command.wait_pid = platform::Get<platform::Environment>().GetCurrentProcessId();
                            command.silent = true;
                            return command;
                          }()));
    bool deleted = false;
    for (const auto& call : ui.notify_calls()) deleted = deleted || call.message == win32::NIM_DELETE;
    // The child's fakes are invisible to the parent, so the findings travel as text on stderr. A
    // helper started with a different command line also reads as "not started".
    std::fprintf(stderr, "seen at exit: timer %s, helper %s, icon %s, package %s\n",
                 !timer.due && !timer.period ? "stopped" : "running",
                 starts.size() == 1 && starts[0].command_line == expected_start ? "started to apply" : "not started",
                 deleted ? "removed" : "kept",
                 fs::exists(root / "packages" / "tavlin-verify-2.0.0-full.zip") ? "verified in place" : "missing");
  });
  AutoUpdates::Initialize();
  std::this_thread::sleep_for(60s);  // the run ends the process; this only bounds a failure
}

TEST_F(AutoUpdatesTest, ANewerReleaseStopsTheTimerHandsItOverRemovesTheIconAndExitsWithZero) {
  // In this style the child runs the test binary again up to EXPECT_EXIT, building its own
  // fixture, feed server and release. A plain fork would carry over only the calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  feed_.Publish(Manifest("2.0.0"), kNewFiles);
  EXPECT_EXIT(UpdateAndWatchTheExit(root_, processes_, ui_), ::testing::ExitedWithCode(0),
              "seen at exit: timer stopped, helper started to apply, icon removed, package verified in place");
}

}  // namespace
}  // namespace tavlin::app
