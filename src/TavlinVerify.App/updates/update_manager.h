#pragma once
// UpdateManager: the update framework's manager over a plain-URL feed
// folder (release_feed.h) for one installation (install_layout.h).
//
// - UpdatePendingRestart: the newest downloaded full package newer than the
//   running version, or none (also when not installed).
// - CheckForUpdatesAsync: reads BASE/releases.win.json and completes with
//   the newest full release of the installed package id that is newer than
//   the running version, or none. Fails when not installed
//   (NotInstalledError), with the HTTP client's errors, with
//   net::HttpRequestError of kind Unknown for an answer that is not 2xx,
//   and with UpdateFormatError for a feed it cannot read.
// - DownloadUpdatesAsync: fetches the release's package into
//   PACKAGES/NAME.partial, checks its size and SHA-256 (SHA-1 when the feed
//   has no SHA-256; a release with neither is refused), then the package
//   itself (release_package.h: archive, entries, a manifest of the same id
//   and version), and only then moves it into place as PACKAGES/NAME and
//   deletes the older packages. Any failure deletes the partial file and
//   leaves the installation as it was (ChecksumMismatchError for a size or
//   checksum that differs).
// - WaitExitThenApplyUpdates: starts the update helper, which waits for
//   this process to exit, applies the package and starts the program again;
//   returns at once. Once per process: a second call does nothing.
//
// Requests go through the SDK's HTTP client (the system's default proxy,
// the platform's standard certificate validation, no compressed answers).
//
// Thread contract: every call from any thread; checks run side by side,
// downloads one after the other (a second download of the same release
// finds it in place).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TavlinVerify.App/updates/install_layout.h"
#include "TavlinVerify.App/updates/release_feed.h"
#include "base/async/task.h"

namespace tavlin::app {

struct UpdateInfo {
  ReleaseAsset TargetFullRelease;
};

class UpdateManager {
 public:
  static constexpr std::chrono::milliseconds kFeedTimeout{30000};
  static constexpr std::chrono::milliseconds kDownloadTimeout{30 * 60 * 1000};
  // The largest package downloaded: the client holds a whole answer in memory.
  static constexpr std::uint64_t kMaxPackageSize = 512ull << 20;
  // The largest feed read (a feed of a few thousand assets is far smaller).
  static constexpr std::size_t kMaxFeedSize = 16u << 20;

  // The manager of the feed folder `feed_url` for `layout` (none: the
  // program is not installed).
  UpdateManager(std::string feed_url, std::optional<InstallLayout> layout);
  // The same for the running program (InstallLayout::OfThisProcess).
  explicit UpdateManager(std::string feed_url);
  UpdateManager(const UpdateManager&) = delete;
  UpdateManager& operator=(const UpdateManager&) = delete;

  bool IsInstalled() const { return layout_.has_value(); }
  const std::optional<InstallLayout>& layout() const { return layout_; }

  std::optional<ReleaseAsset> UpdatePendingRestart() const;
  async::Task<std::optional<UpdateInfo>> CheckForUpdatesAsync() const;
  async::Task<void> DownloadUpdatesAsync(const UpdateInfo& update);
  void WaitExitThenApplyUpdates(const ReleaseAsset& release, bool silent, bool restart,
                                std::vector<std::string> restart_arguments);

  // The feed's address with the query the framework's clients add (the
  // servers may ignore it).
  std::string FeedUrl() const;
  // Where the release's package is fetched from: its FileName below the
  // feed folder, or the http(s) address it is. Throws UpdateFormatError.
  std::string PackageUrl(const ReleaseAsset& release) const;

  // The newest full release of `package_id` newer than `current`, or none.
  static std::optional<ReleaseAsset> NewestFullRelease(const std::vector<ReleaseAsset>& assets,
                                                       std::string_view package_id, const SemanticVersion& current);

 private:
  const InstallLayout& Installed() const;
  void Download(const ReleaseAsset& release);

  std::string feed_folder_;  // ends in '/'
  std::optional<InstallLayout> layout_;
  std::mutex download_mutex_;
  std::mutex apply_mutex_;
  bool apply_arranged_ = false;
};

// The SHA-256 (or, with sha1, the SHA-1) of a file, in upper-case
// hexadecimal. Throws std::runtime_error when the file cannot be read.
std::string FileChecksum(const std::filesystem::path& file, bool sha1);

}  // namespace tavlin::app
