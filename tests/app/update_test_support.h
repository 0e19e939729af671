#pragma once
// What the update tests share: scratch installations (install_layout.h),
// packages built with the release tool's writer, and a feed folder served
// on 127.0.0.1.

#include <chrono>
#include <functional>
#include <map>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TavlinVerify.App/updates/install_layout.h"
#include "TavlinVerify.App/updates/auto_updates.h"
#include "TavlinVerify.App/updates/release_feed.h"
#include "TavlinVerify.App/updates/update_manager.h"
#include "fakes/fake_dialogs.h"
#include "package_writer.h"
#include "platform/seam.h"
#include "support/error_recorder.h"
#include "support/test_pki.h"

namespace tavlin::testing {

// support/test_http_server.h brings in the Windows headers with cpp-httplib,
// so only the source of this header includes it.
class TestHttpServer;

inline constexpr const char* kTestPackageId = "tavlin-verify";

#ifdef _WIN32
inline constexpr const char* kExecutableSuffix = ".exe";
#else
inline constexpr const char* kExecutableSuffix = "";
#endif

std::string ReadFileText(const std::filesystem::path& file);
void WriteFileText(const std::filesystem::path& file, std::string_view bytes);

// A folder of this test's own, removed with everything in it at the end
// (with a few tries: Windows lets a program's file go only once it has
// exited), also when a test's child process ends through ProcessExit.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& purpose);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

app::PackageManifest Manifest(const std::string& version, const std::string& main_exe = "tavlin-verify.exe");

// ROOT/current holding the manifest and `files`, ROOT/packages, and a
// helper file (`helper_bytes`: a stand-in unless a test copies the real one).
void MakeInstallation(const std::filesystem::path& root, const app::PackageManifest& manifest,
                      const std::vector<tools::PackageFile>& files, std::string_view helper_bytes = "helper");

// Every file below `folder` with its bytes, by relative name.
std::vector<std::pair<std::string, std::string>> FolderContents(const std::filesystem::path& folder);

// A feed folder on 127.0.0.1 (plain HTTP unless tls): releases.win.json and
// the files put there. A file can be served cut after some of its bytes.
class FeedServer {
 public:
  explicit FeedServer(bool tls = false);
  ~FeedServer();

  // "http://127.0.0.1:PORT/windows/".
  std::string FolderUrl() const;
  void SetFeed(std::string body, int status = 200);
  void PutFile(const std::string& name, std::string bytes, std::optional<std::size_t> cut_after = std::nullopt);
  // Publishes a package: the file and an asset of a feed holding only it.
  app::ReleaseAsset Publish(const app::PackageManifest& manifest, const std::vector<tools::PackageFile>& files);

  // The targets asked for, in order.
  std::vector<std::string> Targets() const;
  int FeedRequests() const;

  TestChain& chain() { return chain_; }

 private:
  struct Content {
    std::mutex mutex;
    std::string feed = "{\"Assets\":[]}";
    int feed_status = 200;
    struct File {
      std::string bytes;
      std::optional<std::size_t> cut_after;
    };
    std::map<std::string, File> files;
  };
  TestChain chain_;
  std::shared_ptr<Content> content_ = std::make_shared<Content>();
  std::unique_ptr<TestHttpServer> server_;
};

// The built update helper (beside the build's program folder).
std::filesystem::path BuiltHelper();
// A program of the test build beside the test program.
std::filesystem::path BuiltTestProgram(const std::string& name);

// The real AutoUpdates over a scratch installation whose feed offers
// nothing newer, with the message boxes faked: it records each Update call
// (its manual flag and thread) and can act inside it. Every run has ended
// when it goes, and the timer is stopped.
class RecordedUpdateRuns {
 public:
  RecordedUpdateRuns();
  ~RecordedUpdateRuns();
  RecordedUpdateRuns(const RecordedUpdateRuns&) = delete;
  RecordedUpdateRuns& operator=(const RecordedUpdateRuns&) = delete;

  // The manual flag of each call, in order.
  std::vector<bool> calls() const;
  // Runs inside each call, on its caller's thread, before the run.
  void OnUpdate(std::function<void(bool manual)> action);
  // Waits until every run has ended.
  bool WaitForRuns() const;
  // The boxes shown.
  std::vector<FakeDialogs::Shown> boxes() const { return dialogs_.shown(); }

 private:
  struct Calls {
    std::mutex mutex;
    std::vector<bool> manual;
    std::function<void(bool)> action;
  };
  ScratchFolder scratch_{"update-runs"};
  bool installed_;
  FeedServer feed_;
  app::UpdateManager manager_;
  FakeDialogs dialogs_;
  platform::ScopedOverride<platform::Dialogs> use_dialogs_{dialogs_};
  std::shared_ptr<Calls> calls_ = std::make_shared<Calls>();
  std::optional<app::AutoUpdates::ScopedManagerForTesting> use_manager_;
};

}  // namespace tavlin::testing
