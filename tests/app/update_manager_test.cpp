// UpdateManager against a feed folder on 127.0.0.1 for a scratch
// installation: the check, the checked download into the packages folder,
// the pending-restart state and the hand-over to the helper (faked).

#include <gtest/gtest.h>

#include "TavlinVerify.App/updates/apply_command.h"
#include "TavlinVerify.App/updates/update_manager.h"
#include "app/update_test_support.h"
#include "base/errors.h"
#include "fakes/fake_processes.h"
#include "fakes/simple_fakes.h"
#include "sdk/net/http_client_handler.h"
#include "sdk/net/http_errors.h"

namespace tavlin::app {
namespace {

namespace fs = std::filesystem;
using testing::Manifest;

// Tests also call BuildPackage again with these files and the same manifest and compare the bytes
// with the download, so the same input has to give the same package each time.
const std::vector<tools::PackageFile> kFiles = {{"tavlin-verify.exe", "program 2", true}, {"tray.ico", "icon 2", false}};

// Describes a release without building one. The version must parse, since the result is
// dereferenced unchecked. No checksum is set and the size is 1, so the result suits tests of
// selection, naming and refusal, not a download that should succeed. The file name lacks the
// "-full" that local packages carry: tavlin-verify-2.0.0.zip here, tavlin-verify-2.0.0-full.zip in
// the packages folder.
ReleaseAsset AssetOf(const std::string& version, const std::string& type = "Full", const std::string& id = "tavlin-verify") {
  ReleaseAsset asset;
  asset.PackageId = id;
  asset.Version = *SemanticVersion::Parse(version);
  asset.Type = type;
  asset.FileName = id + "-" + version + ".zip";
  asset.Size = 1;
  return asset;
}

TEST(NewestFullReleaseTest, PicksTheNewestFullReleaseOfThePackageAboveTheRunningVersion) {
  const SemanticVersion current = *SemanticVersion::Parse("1.0.18");
  const auto newest = [&](std::vector<ReleaseAsset> assets) {
    const auto found = UpdateManager::NewestFullRelease(assets, "tavlin-verify", current);
    return found ? found->Version.ToString() : std::string("none");
  };
  EXPECT_EQ(newest({}), "none");
  // An equal version is not an update, and build metadata does not count in the order:
  // 1.0.18+other ranks the same as 1.0.18.
  EXPECT_EQ(newest({AssetOf("1.0.17"), AssetOf("1.0.18"), AssetOf("1.0.18+other")}), "none");
  // Each of these has a higher version and fails on one other point: the type for the first two,
  // the package id for the last.
  EXPECT_EQ(newest({AssetOf("1.0.19", "Delta"), AssetOf("2.0.0", "Portable"), AssetOf("3.0.0", "Full", "other")}), "none");
  // Numeric parts of a pre-release compare as numbers, so beta.10 is above beta.2, though as text
  // it would sort below. Both are above 1.0.20, because 1.1.0 is compared before the pre-release
  // part matters.
  EXPECT_EQ(newest({AssetOf("1.0.19"), AssetOf("1.1.0-beta.2"), AssetOf("1.0.20"), AssetOf("1.1.0-beta.10")}), "1.1.0-beta.10");
  // Type and package id match without regard to case.
  EXPECT_EQ(newest({AssetOf("1.0.19", "FULL", "Tavlin-Verify")}), "1.0.19");
  EXPECT_EQ(newest({AssetOf("1.0.19-rc.1")}), "1.0.19-rc.1");
  // A pre-release comes before its own release, so 1.0.18-rc.1 is older than the running 1.0.18,
  // while 1.0.19-rc.1 above is newer.
  EXPECT_EQ(newest({AssetOf("1.0.18-rc.1")}), "none");
}

// Members are made in the order they are declared: the folder, the installation in it, the feed
// server, then the manager that needs both. They go in reverse, so the manager is gone before its
// server and its files. Check and Download block on Get, which brings a failure of the
// asynchronous work into the test as an exception.
class UpdateManagerTest : public ::testing::Test {
 protected:
  std::optional<UpdateInfo> Check() { return manager_.CheckForUpdatesAsync().Get(); }
  void Download(const ReleaseAsset& release) { manager_.DownloadUpdatesAsync(UpdateInfo{release}).Get(); }
  // Lists everything in the folder, partial downloads included, so an empty result proves that
  // nothing was left. Sorted, because a directory iterator gives no fixed order.
  std::vector<std::string> Packages() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_ / "packages")) names.push_back(Utf8OfPath(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }
  // Requests for the feed end in their query string, not in ".zip", so this counts package
  // requests alone.
  int PackageRequests() const {
    int count = 0;
    for (const std::string& target : server_.Targets()) count += target.ends_with(".zip") ? 1 : 0;
    return count;
  }

  const testing::ScratchFolder scratch_{"update-manager"};
  const fs::path root_ = scratch_.path() / "Tavlin";
  // Before the manager, which finds the installation when it is made.
  const bool installed_ = [this] {
    testing::MakeInstallation(root_, Manifest("1.0.0"), {{"tavlin-verify.exe", "program 1", true}});
    return true;
  }();
  testing::FeedServer server_;
  UpdateManager manager_{server_.FolderUrl(), InstallLayout::ForRoot(root_)};
};

TEST_F(UpdateManagerTest, AsksTheFeedWithTheClientsQueryAndFindsTheNewerRelease) {
  EXPECT_EQ(Check(), std::nullopt);
  const ReleaseAsset published = server_.Publish(Manifest("2.0.0"), kFiles);
  const auto update = Check();
  ASSERT_TRUE(update);
  EXPECT_EQ(update->TargetFullRelease.Version.ToString(), "2.0.0");
  EXPECT_EQ(update->TargetFullRelease.SHA256, published.SHA256);
  // One entry for each of the two checks. The localVersion comes from the installed manifest,
  // which stays at 1.0.0.
  EXPECT_EQ(server_.Targets(),
            std::vector<std::string>(2, "/windows/releases.win.json?arch=x64&os=win&rid=win-x64&id=tavlin-verify&localVersion=1.0.0"));
}

TEST_F(UpdateManagerTest, ACheckFailsOnAnyErrorOfTheFeed) {
  server_.SetFeed("<html>Service Unavailable</html>", 503);
  try {
    Check();
    ADD_FAILURE() << "no failure";
  } catch (const net::HttpRequestError& error) {
    EXPECT_EQ(error.kind(), net::HttpRequestErrorKind::Unknown);
    EXPECT_STREQ(error.what(), "Response status code does not indicate success: 503 (GET releases.win.json).");
  }
  server_.SetFeed("<html>Not a feed</html>");
  EXPECT_THROW(Check(), UpdateFormatError);
  // Valid JSON whose only asset lacks everything but its id, so the failure comes from the missing
  // fields and not from the parser.
  server_.SetFeed("{\"Assets\":[{\"PackageId\":\"tavlin-verify\"}]}");
  EXPECT_THROW(Check(), UpdateFormatError);

  std::string unreachable;
  {
    // The server ends with this block, so nothing listens at the copied address any more and the
    // connection itself fails.
    const testing::FeedServer gone;
    unreachable = gone.FolderUrl();
  }
  UpdateManager nowhere(unreachable, InstallLayout::ForRoot(root_));
  try {
    nowhere.CheckForUpdatesAsync().Get();
    ADD_FAILURE() << "no failure";
  } catch (const net::HttpRequestError& error) {
    EXPECT_EQ(error.kind(), net::HttpRequestErrorKind::ConnectionError) << error.what();
  }
}

TEST_F(UpdateManagerTest, OutsideAnInstallationCheckAndDownloadFailAsNotInstalled) {
  UpdateManager outside(server_.FolderUrl(), std::nullopt);
  EXPECT_FALSE(outside.IsInstalled());
  EXPECT_THROW(outside.CheckForUpdatesAsync().Get(), NotInstalledError);
  EXPECT_THROW(outside.DownloadUpdatesAsync(UpdateInfo{AssetOf("2.0.0")}).Get(), NotInstalledError);
  EXPECT_THROW(outside.WaitExitThenApplyUpdates(AssetOf("2.0.0"), true, true, {}), NotInstalledError);
  // Unlike the calls above, this one answers "nothing" instead of throwing, so it can be asked
  // without checking IsInstalled first.
  EXPECT_EQ(outside.UpdatePendingRestart(), std::nullopt);
  // The refusals come before any request is sent.
  EXPECT_TRUE(server_.Targets().empty());
  // The real program under test is not installed either.
  EXPECT_FALSE(UpdateManager(server_.FolderUrl()).IsInstalled());
}

TEST_F(UpdateManagerTest, DownloadsAndChecksThePackageThenDropsOlderOnes) {
  testing::WriteFileText(root_ / "packages" / "tavlin-verify-0.9.0-full.zip", "old package");
  testing::WriteFileText(root_ / "packages" / "tavlin-verify-1.5.0-full.zip.partial", "a download that stopped");
  testing::WriteFileText(root_ / "packages" / "notes.txt", "not ours to delete");
  const ReleaseAsset release = server_.Publish(Manifest("2.0.0"), kFiles);
  // Neither leftover counts as pending: 0.9.0 is below the running 1.0.0, and 1.5.0 is only a
  // partial file.
  EXPECT_EQ(manager_.UpdatePendingRestart(), std::nullopt);
  Download(release);
  EXPECT_EQ(Packages(), (std::vector<std::string>{"notes.txt", "tavlin-verify-2.0.0-full.zip"}));
  EXPECT_EQ(testing::ReadFileText(root_ / "packages" / "tavlin-verify-2.0.0-full.zip"), tools::BuildPackage(Manifest("2.0.0"), kFiles));
  const auto pending = manager_.UpdatePendingRestart();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->Version.ToString(), "2.0.0");
  // Once in place, a second download asks for nothing.
  Download(release);
  EXPECT_EQ(PackageRequests(), 1);
}

TEST_F(UpdateManagerTest, DownloadsSideBySideFetchThePackageOnce) {
  const ReleaseAsset release = server_.Publish(Manifest("2.0.0"), kFiles);
  // Both downloads are begun before either is waited for, so the second call may find the first
  // still running. Whichever way they interleave, the server must see one package request.
  const auto first = manager_.DownloadUpdatesAsync(UpdateInfo{release});
  const auto second = manager_.DownloadUpdatesAsync(UpdateInfo{release});
  first.Get();
  second.Get();
  EXPECT_EQ(PackageRequests(), 1);
  EXPECT_EQ(Packages(), std::vector<std::string>{"tavlin-verify-2.0.0-full.zip"});
}

TEST_F(UpdateManagerTest, APackageThatFailsItsChecksLeavesNothingBehind) {
  const std::string package = tools::BuildPackage(Manifest("2.0.0"), kFiles);
  const ReleaseAsset good = server_.Publish(Manifest("2.0.0"), kFiles);
  struct Case {
    std::string why;
    std::function<void(ReleaseAsset&)> change;
    // Selects the expected exception: ChecksumMismatchError when true, UpdateFormatError when
    // false. Any other type escapes the loop and fails the test.
    bool checksum_mismatch;
  };
  // Each case spoils the description of a package that is itself good. A wrong size counts as a
  // checksum mismatch, but a size above the limit is a format error. SHA-1 has a say only once
  // SHA-256 is cleared. In the last case size and checksum fit, and only the manifest inside the
  // package, which says 2.0.0, contradicts the 2.0.1.
  const std::vector<Case> cases = {
      {"another SHA-256", [](ReleaseAsset& r) { r.SHA256 = tools::Sha256Hex("other"); }, true},
      {"another size", [](ReleaseAsset& r) { r.Size += 1; }, true},
      {"another SHA-1 and no SHA-256", [](ReleaseAsset& r) { r.SHA256.clear(); r.SHA1 = tools::Sha1Hex("other"); }, true},
      {"no checksum", [](ReleaseAsset& r) { r.SHA256.clear(); r.SHA1.clear(); }, false},
      {"too large", [](ReleaseAsset& r) { r.Size = UpdateManager::kMaxPackageSize + 1; }, false},
      {"a file name leaving the folder", [](ReleaseAsset& r) { r.FileName = "../" + r.FileName; }, false},
      {"an address of another scheme", [](ReleaseAsset& r) { r.FileName = "file:///etc/passwd"; }, false},
      {"another package's release", [](ReleaseAsset& r) { r.PackageId = "other"; }, false},
      {"a delta release", [](ReleaseAsset& r) { r.Type = "Delta"; }, false},
      {"a version the package does not hold", [](ReleaseAsset& r) { r.Version = *SemanticVersion::Parse("2.0.1"); }, false},
  };
  for (const Case& c : cases) {
    // A fresh copy, so that the change of one case does not carry over into the next.
    ReleaseAsset release = good;
    c.change(release);
    try {
      Download(release);
      ADD_FAILURE() << "downloaded: " << c.why;
    } catch (const ChecksumMismatchError&) {
      EXPECT_TRUE(c.checksum_mismatch) << c.why;
    } catch (const UpdateFormatError&) {
      EXPECT_FALSE(c.checksum_mismatch) << c.why;
    }
    EXPECT_TRUE(Packages().empty()) << c.why;
    EXPECT_EQ(manager_.UpdatePendingRestart(), std::nullopt) << c.why;
  }

  // The download is cut halfway: the client's failure, and nothing kept.
  server_.PutFile(good.FileName, package, package.size() / 2);
  // The server announces the full size but drops the connection at half, so this surfaces as a
  // transport failure and not as a checksum mismatch.
  EXPECT_THROW(Download(good), net::HttpRequestError);
  EXPECT_TRUE(Packages().empty());
  server_.PutFile(good.FileName, package);
  // SHA-1 alone is enough when the feed gives no SHA-256. That this succeeds also shows that the
  // failures before it do not block a later attempt.
  ReleaseAsset sha1_only = good;
  sha1_only.SHA256.clear();
  Download(sha1_only);
  EXPECT_EQ(Packages(), std::vector<std::string>{"tavlin-verify-2.0.0-full.zip"});
}

TEST_F(UpdateManagerTest, FetchesAPackageNamedByAnAbsoluteAddress) {
  testing::FeedServer cdn;
  ReleaseAsset release = server_.Publish(Manifest("2.0.0"), kFiles);
  cdn.PutFile(release.FileName, tools::BuildPackage(Manifest("2.0.0"), kFiles));
  // The second server's address becomes part of the file name, while the feed folder of the
  // manager stays the first server.
  release.FileName = cdn.FolderUrl() + release.FileName;
  Download(release);
  // The local name is built from package id and version, not from the address.
  EXPECT_EQ(Packages(), std::vector<std::string>{"tavlin-verify-2.0.0-full.zip"});
  EXPECT_EQ(PackageRequests(), 0);
  EXPECT_EQ(manager_.PackageUrl(AssetOf("1.0.0")), server_.FolderUrl() + "tavlin-verify-1.0.0.zip");
  ReleaseAsset spaced = AssetOf("1.0.0");
  spaced.FileName = "sub dir/a+b.zip";
  // The slash between folders stays, while the characters within each part are escaped: the space
  // becomes %20 and the plus %2B.
  EXPECT_EQ(manager_.PackageUrl(spaced), server_.FolderUrl() + "sub%20dir/a%2Bb.zip");
}

TEST_F(UpdateManagerTest, ThePendingRestartIsTheNewestLocalPackageAboveTheRunningVersion) {
  // Each file holds just its version as text, not a real archive, so the newest is found by file
  // name without reading a manifest.
  for (const char* version : {"0.9.0", "1.0.0", "1.5.0", "2.0.0-beta.1", "1.9.9"}) {
    testing::WriteFileText(root_ / "packages" / ("tavlin-verify-" + std::string(version) + "-full.zip"), version);
  }
  testing::WriteFileText(root_ / "packages" / "tavlin-verify-3.0.0-full.zip.partial", "not done");
  testing::WriteFileText(root_ / "packages" / "other-4.0.0-full.zip", "another program's");
  const auto pending = manager_.UpdatePendingRestart();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->Version.ToString(), "2.0.0-beta.1");
  EXPECT_EQ(pending->FileName, "tavlin-verify-2.0.0-beta.1-full.zip");
  // The size is that of the file on disk: "2.0.0-beta.1" has 12 characters.
  EXPECT_EQ(pending->Size, 12u);
  fs::remove(root_ / "packages" / "tavlin-verify-2.0.0-beta.1-full.zip");
  fs::remove(root_ / "packages" / "tavlin-verify-1.5.0-full.zip");
  fs::remove(root_ / "packages" / "tavlin-verify-1.9.9-full.zip");
  // What remains is 0.9.0 and 1.0.0, neither above the running 1.0.0, the partial 3.0.0 and the
  // other program's package.
  EXPECT_EQ(manager_.UpdatePendingRestart(), std::nullopt);
}

TEST_F(UpdateManagerTest, HandsTheReleaseToTheHelperOnce) {
  testing::FakeProcessApi processes;
  testing::FakeEnvironment environment;
  // Comes back below as the --waitPid argument, by which the helper knows the process to wait for.
  environment.SetProcessId(4242);
  const platform::ScopedOverride<platform::ProcessApi> use_processes(processes);
  const platform::ScopedOverride<platform::Environment> use_environment(environment);
  // No package has been downloaded yet, so there is nothing to hand over and no process start is
  // attempted.
  EXPECT_THROW(manager_.WaitExitThenApplyUpdates(AssetOf("2.0.0"), true, true, {}), InvalidOperationError);

  Download(server_.Publish(Manifest("2.0.0"), kFiles));
  processes.FailStart(win32::ERROR_ACCESS_DENIED);
  // A failed start does not count as the hand-over, so the next call tries again.
  EXPECT_THROW(manager_.WaitExitThenApplyUpdates(AssetOf("2.0.0"), true, true, {}), Win32Error);
  processes.FailStart(0);
  manager_.WaitExitThenApplyUpdates(AssetOf("2.0.0"), true, true, {});
  // After a successful start a repeated call does nothing and does not throw.
  manager_.WaitExitThenApplyUpdates(AssetOf("2.0.0"), true, true, {});
  const auto starts = processes.starts();
  // The refused start is recorded too: starts[0] is the failure, starts[1] the success, and the
  // repeated call added none.
  ASSERT_EQ(starts.size(), 2u);
  const std::string helper = Utf8OfPath(root_ / HelperExecutableName());
  EXPECT_EQ(starts[1].application_name, helper);
  EXPECT_EQ(starts[1].command_line,
            QuotedCommandLine(root_ / HelperExecutableName(),
                              std::vector<std::string>{"--silent", "apply", "--package",
                                                       Utf8OfPath(root_ / "packages" / "tavlin-verify-2.0.0-full.zip"),
                                                       "--waitPid", "4242", "--rootDir", Utf8OfPath(root_),
                                                       "--packageDir", Utf8OfPath(root_ / "packages")}));
  EXPECT_EQ(starts[1].creation_flags, win32::CREATE_NO_WINDOW);
  EXPECT_EQ(starts[1].inherit_handles, 0);
  // The handles of the started process are closed again; the manager keeps none open.
  EXPECT_EQ(processes.open_handles(), 0);
}

TEST(UpdateManagerTlsTest, ReadsAnHttpsFeedWithTheStandardValidation) {
  const testing::ScratchFolder scratch("update-tls");
  testing::MakeInstallation(scratch.path(), Manifest("1.0.0"), {{"tavlin-verify.exe", "program 1", true}});
  testing::FeedServer server(/*tls=*/true);
  server.Publish(Manifest("1.1.0"), kFiles);
  UpdateManager manager(server.FolderUrl(), InstallLayout::ForRoot(scratch.path()));
  try {
    manager.CheckForUpdatesAsync().Get();
    ADD_FAILURE() << "an untrusted server was read";
  } catch (const net::HttpRequestError& error) {
    EXPECT_EQ(error.kind(), net::HttpRequestErrorKind::SecureConnectionError) << error.what();
  }
  // Trusts the root of the server's test chain while this object lives, so it has to stay in scope
  // for both the check and the download. The same manager that was refused above now succeeds.
  const net::ScopedTrustedRootForTesting trust(server.chain().root.get());
  const auto update = manager.CheckForUpdatesAsync().Get();
  ASSERT_TRUE(update);
  manager.DownloadUpdatesAsync(*update).Get();
  EXPECT_TRUE(manager.UpdatePendingRestart());
}

}  // namespace
}  // namespace tavlin::app
