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
#include "TavlinVerify.App/updates/release_feed.h"
#include "package_writer.h"
#include "support/test_http_server.h"

namespace tavlin::testing {

inline constexpr const char* kTestPackageId = "tavlin-verify";

#ifdef _WIN32
inline constexpr const char* kExecutableSuffix = ".exe";
#else
inline constexpr const char* kExecutableSuffix = "";
#endif

std::string ReadFileText(const std::filesystem::path& file);
void WriteFileText(const std::filesystem::path& file, std::string_view bytes);

// A folder of this test's own, removed with everything in it at the end
// (with a few tries: Windows lets a program's file go only once it has exited).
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

// Waits up to `timeout` for `done`; true when it came.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace tavlin::testing
