/*
 * Builds what the update tests run against: scratch folders, installations on disk, a local HTTP
 * feed and a recorder for update runs. An installation is a root with the helper, a "current"
 * folder holding release.json and the program, and a "packages" folder. FeedServer answers from
 * content that a test may change at any time, so its handlers and setters share one mutex. Publish
 * ties the parts together by building a package, describing it, serving it and listing it in the
 * feed.
 */
#include "app/update_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "TavlinVerify.App/program/process_exit.h"
#include "platform/environment.h"
// Last: cpp-httplib brings in the Windows headers.
#include "support/test_http_server.h"

namespace tavlin::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path ThisProgram() { return app::PathFromUtf8(platform::Get<platform::Environment>().GetModuleFileNameW()); }

}  // namespace

// A file that is missing or cannot be opened reads as an empty string, so callers can poll for a
// log that does not exist yet but cannot tell it from an empty one.
std::string ReadFileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFileText(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The process id keeps parallel test processes apart, and the counter separates folders made
// within one clock tick of the same process.
ScratchFolder::ScratchFolder(const std::string& purpose) {
  static std::atomic<int> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  std::string name = "tavlin-";
  name.append(purpose).append("-").append(std::to_string(platform::Get<platform::Environment>().GetCurrentProcessId()));
  name.append("-").append(std::to_string(ticks)).append("-").append(std::to_string(counter++));
  path_ = fs::temp_directory_path() / name;
  fs::create_directories(path_);
  // A test's child process that ends through ProcessExit runs no destructor.
  app::ProcessExit::AddHandler([path = path_] {
    // The handler holds its own copy of the path, so it may run after the object is gone; removing
    // a folder that no longer exists is not an error.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  });
}

ScratchFolder::~ScratchFolder() {
  // Windows refuses to delete files that a process still holds open, so this tries up to 50 times
  // with 100 ms between, about 5 seconds, and then gives up silently.
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::error_code error;
    fs::remove_all(path_, error);
    if (!error) return;
    std::this_thread::sleep_for(100ms);
  }
}

// The version must parse; the result is dereferenced unchecked.
app::PackageManifest Manifest(const std::string& version, const std::string& main_exe) {
  app::PackageManifest manifest;
  manifest.PackageId = kTestPackageId;
  manifest.Version = *app::SemanticVersion::Parse(version);
  manifest.MainExe = main_exe;
  return manifest;
}

// Files already present are overwritten but others are not removed, so a clean installation needs
// a fresh root. The helper goes beside "current", not in it, so it stays put when that folder is
// swapped.
void MakeInstallation(const fs::path& root, const app::PackageManifest& manifest,
                      const std::vector<tools::PackageFile>& files, std::string_view helper_bytes) {
  const fs::path current = root / "current";
  fs::create_directories(current);
  fs::create_directories(root / "packages");
  WriteFileText(current / "release.json", tools::ManifestJson(manifest));
  for (const tools::PackageFile& file : files) WriteFileText(current / app::PathFromUtf8(file.name), file.data);
  WriteFileText(root / app::PathFromUtf8(app::HelperExecutableName()), helper_bytes);
}

// A snapshot to compare with ==: paths are relative with forward slashes, and sorting removes the
// iterator's arbitrary order. Folders are skipped, so an added empty folder goes unnoticed.
std::vector<std::pair<std::string, std::string>> FolderContents(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> contents;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    const std::u8string name = fs::relative(it->path(), folder).generic_u8string();
    contents.emplace_back(std::string(name.begin(), name.end()), ReadFileText(it->path()));
  }
  std::sort(contents.begin(), contents.end());
  return contents;
}

FeedServer::FeedServer(bool tls) : chain_(tls ? MakeTestChain() : TestChain{}) {
  server_ = tls ? TestHttpServer::StartTls(chain_) : TestHttpServer::StartPlain();
  // The handlers run on the server's threads and keep their own reference to the content, not to
  // this object.
  std::shared_ptr<Content> content = content_;
  server_->server().Get("/windows/releases.win.json", [content](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(content->mutex);
    res.status = content->feed_status;
    res.set_content(content->feed, "application/json");
  });
  // Matches a single name directly in the folder. The feed's own route is registered first and so
  // takes precedence over this pattern.
  server_->server().Get(R"(/windows/([^/?]+))", [content](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(content->mutex);
    const auto it = content->files.find(req.matches[1]);
    if (it == content->files.end()) {
      res.status = 404;
      return;
    }
    // The body is sent after this handler has returned and released the lock. A copy keeps a
    // PutFile in the meantime from changing a response under way.
    const auto file = std::make_shared<Content::File>(it->second);
    res.set_content_provider(file->bytes.size(), "application/zip",
                             [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               // With 100 bytes and cut_after 50, the first call sends at most 50
                               // bytes; the call at offset 50 returns false and the connection
                               // drops, though 100 bytes were announced.
                               const std::size_t end = file->cut_after.value_or(file->bytes.size());
                               if (offset >= end) return false;  // the connection is dropped here
                               sink.write(file->bytes.data() + offset, std::min(length, end - offset));
                               return true;
                             });
  });
}

FeedServer::~FeedServer() = default;

std::string FeedServer::FolderUrl() const { return server_->BaseUrl() + "/windows/"; }

void FeedServer::SetFeed(std::string body, int status) {
  // Body and status change under one lock, so a request never sees the new one with the old other.
  std::lock_guard lock(content_->mutex);
  content_->feed = std::move(body);
  content_->feed_status = status;
}

void FeedServer::PutFile(const std::string& name, std::string bytes, std::optional<std::size_t> cut_after) {
  std::lock_guard lock(content_->mutex);
  content_->files[name] = Content::File{std::move(bytes), cut_after};
}

app::ReleaseAsset FeedServer::Publish(const app::PackageManifest& manifest, const std::vector<tools::PackageFile>& files) {
  const std::string package = tools::BuildPackage(manifest, files);
  const std::string name = app::LocalPackageName(manifest.PackageId, manifest.Version);
  const app::ReleaseAsset asset = tools::DescribeFullPackage(manifest, name, package);
  // The package is served before the feed names it, so a client that reads the new feed finds the
  // file. The feed then lists this release alone, while packages published earlier can still be
  // fetched.
  PutFile(name, package);
  SetFeed(tools::FeedJson({asset}));
  return asset;
}

std::vector<std::string> FeedServer::Targets() const {
  std::vector<std::string> targets;
  for (const RecordedRequest& request : server_->Requests()) targets.push_back(request.target);
  return targets;
}

int FeedServer::FeedRequests() const {
  int count = 0;
  // Compares the beginning only, because a query string follows the path.
  for (const std::string& target : Targets()) count += target.starts_with("/windows/releases.win.json") ? 1 : 0;
  return count;
}

fs::path BuiltHelper() {
  return ThisProgram().parent_path() / app::PathFromUtf8(TAVLIN_UPDATE_HELPER_RELATIVE) /
         app::PathFromUtf8(app::HelperExecutableName());
}

fs::path BuiltTestProgram(const std::string& name) {
  return ThisProgram().parent_path() / app::PathFromUtf8(name + kExecutableSuffix);
}

RecordedUpdateRuns::RecordedUpdateRuns()
    : installed_([this] {
        MakeInstallation(scratch_.path(), Manifest("1.0.0"), {{"tavlin-verify.exe", "program", true}});
        return true;
      }()),
      manager_(feed_.FolderUrl(), app::InstallLayout::ForRoot(scratch_.path())) {
  use_manager_.emplace(manager_);
  std::shared_ptr<Calls> calls = calls_;
  app::AutoUpdates::OnUpdateForTesting([calls](bool manual) {
    std::function<void(bool)> action;
    {
      std::lock_guard lock(calls->mutex);
      calls->manual.push_back(manual);
      // Copied under the lock but called after its release, so the action may itself use calls()
      // or OnUpdate without a deadlock.
      action = calls->action;
    }
    if (action) action(manual);
  });
}

RecordedUpdateRuns::~RecordedUpdateRuns() {
  // Runs have to end before the hook is reset and the manager, server and folder they use are
  // destroyed.
  EXPECT_TRUE(WaitForRuns()) << "an update run did not end";
  app::AutoUpdates::ResetForTesting();
}

std::vector<bool> RecordedUpdateRuns::calls() const {
  std::lock_guard lock(calls_->mutex);
  return calls_->manual;
}

void RecordedUpdateRuns::OnUpdate(std::function<void(bool manual)> action) {
  std::lock_guard lock(calls_->mutex);
  calls_->action = std::move(action);
}

bool RecordedUpdateRuns::WaitForRuns() const { return app::AutoUpdates::WaitForRunsForTesting(60s); }


}  // namespace tavlin::testing
