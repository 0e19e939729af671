/*
 * Finds, downloads and applies updates for the installed program. A check fetches the feed and
 * picks the newest full release above the installed version; a download brings that release into
 * the packages folder under a partial name and renames it only after its size, checksum, archive
 * and manifest have passed; applying starts the helper process with this process's id and the
 * package's path. The package file's name, derived from the version, links the last two steps, so
 * a package downloaded by an earlier run can still be applied. One mutex serialises downloads and
 * another guards the start of the helper.
 */
#include "TavlinVerify.App/updates/update_manager.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>

#include "TavlinVerify.App/updates/apply_command.h"
#include "base/errors.h"
#include "base/text/strings.h"
#include "base/text/utf.h"
#include "base/url.h"
#include "platform/environment.h"
#include "platform/processes.h"
#include "sdk/net/http_client.h"
#include "sdk/net/http_errors.h"

namespace tavlin::app {
namespace {

namespace fs = std::filesystem;

// The answer's body, or the request's failure; `what` names the request
// without anything the network said.
std::string BodyOf(const net::HttpResponse& response, std::string_view what) {
  // Anything outside 200 to 299 is a failure, so an error page is never taken for a feed or a
  // package.
  if (response.status_code < 200 || response.status_code > 299) {
    throw net::HttpRequestError(net::HttpRequestErrorKind::Unknown,
                                "Response status code does not indicate success: " +
                                    std::to_string(response.status_code) + " (GET " + std::string(what) + ").");
  }
  return response.body;
}

net::HttpResponse Get(const std::string& url, std::chrono::milliseconds timeout) {
  net::HttpClient client(std::make_unique<net::HttpClientHandler>());
  client.SetTimeout(timeout);
  net::HttpRequest request;
  request.url = url;
  return client.Send(std::move(request));
}

struct DigestDeleter {
  // Lets the unique_ptr in FileChecksum free the context on each of its throwing paths.
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

void RemoveQuietly(const fs::path& file) {
  // The error_code overload does not throw for a file that cannot be removed, and a file that does
  // not exist is no error at all.
  std::error_code ignored;
  fs::remove(file, ignored);
}

}  // namespace

std::string FileChecksum(const fs::path& file, bool sha1) {
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), sha1 ? EVP_sha1() : EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("The checksum of a downloaded package cannot be computed");
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("A downloaded package cannot be read");
  std::string buffer(64 * 1024, '\0');
  // The last read usually comes up short and sets the fail state, yet its bytes still count, hence
  // gcount. A file of 100 KiB gives 65536 bytes and then 36864, and the loop ends.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > 0 && EVP_DigestUpdate(context.get(), buffer.data(), got) != 1) {
      throw std::runtime_error("The checksum of a downloaded package cannot be computed");
    }
  }
  // The loop also ends on a read error; only reaching the end of the file means that the digest
  // covers all of it.
  if (!in.eof()) throw std::runtime_error("A downloaded package cannot be read");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &size) != 1) {
    throw std::runtime_error("The checksum of a downloaded package cannot be computed");
  }
  // Upper case matches the checksums the feed reader returns, so the two compare with a plain ==.
  return text::HexDigits(digest, size, /*upper_case=*/true);
}

UpdateManager::UpdateManager(std::string feed_url, std::optional<InstallLayout> layout)
    : feed_folder_(std::move(feed_url)), layout_(std::move(layout)) {
  // The folder always ends in one added or existing slash, so FeedUrl and PackageUrl can append
  // names directly.
  if (feed_folder_.empty() || feed_folder_.back() != '/') feed_folder_ += '/';
}

UpdateManager::UpdateManager(std::string feed_url) : UpdateManager(std::move(feed_url), InstallLayout::OfThisProcess()) {}

const InstallLayout& UpdateManager::Installed() const {
  if (!layout_) throw NotInstalledError();
  return *layout_;
}

std::string UpdateManager::FeedUrl() const {
  std::string url = feed_folder_ + std::string(kReleaseFeedFileName) + "?arch=x64&os=win&rid=win-x64";
  // The installed id and version are added only when there is a layout; both are percent-encoded
  // because a version's '+' has a meaning of its own in many query parsers.
  if (layout_) {
    url += "&id=" + PercentEncode(layout_->installed.PackageId) +
           "&localVersion=" + PercentEncode(layout_->installed.Version.ToString());
  }
  return url;
}

std::string UpdateManager::PackageUrl(const ReleaseAsset& release) const {
  const std::string& name = release.FileName;
  // An absolute address is used as it stands and need not lie below the feed folder; only its
  // scheme is restricted.
  if (const auto absolute = ParseAbsoluteUrl(name)) {
    if (absolute->scheme != "https" && absolute->scheme != "http") {
      throw UpdateFormatError("The update feed names a package by an address that is not http or https");
    }
    return name;
  }
  std::string url = feed_folder_;
  std::string_view rest = name;
  for (;;) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    // Refuses names that could step out of the feed folder or be read as another path: "../x",
    // "a//b", "a\b", and also an empty name or one ending in a slash, whose last segment is empty.
    if (segment.empty() || segment == "." || segment == ".." || segment.find('\\') != std::string_view::npos) {
      throw UpdateFormatError("The update feed names a package by a file name that is not a plain relative path");
    }
    // Each segment is encoded by itself, so the slashes between them stay separators.
    url += PercentEncode(segment);
    if (slash == std::string_view::npos) return url;
    url += '/';
    rest.remove_prefix(slash + 1);
  }
}

std::optional<ReleaseAsset> UpdateManager::NewestFullRelease(const std::vector<ReleaseAsset>& assets,
                                                             std::string_view package_id,
                                                             const SemanticVersion& current) {
  // Points into the caller's list; the release is copied only on return.
  const ReleaseAsset* newest = nullptr;
  for (const ReleaseAsset& asset : assets) {
    // Build metadata does not count in the comparison, so 1.2.0+2 is not offered to an installed
    // 1.2.0+1.
    if (!asset.IsFull() || !text::EqualsIgnoreAsciiCase(asset.PackageId, package_id) || asset.Version <= current) {
      continue;
    }
    // Strictly greater, so among releases of equal version the first in the feed wins.
    if (newest == nullptr || asset.Version > newest->Version) newest = &asset;
  }
  if (newest == nullptr) return std::nullopt;
  return *newest;
}

std::optional<ReleaseAsset> UpdateManager::UpdatePendingRestart() const {
  if (!layout_) return std::nullopt;
  std::optional<InstallLayout::LocalPackage> newest;
  for (InstallLayout::LocalPackage& package : layout_->LocalPackages()) {
    // A package at or below the installed version is not pending; it may be the one already
    // applied.
    if (package.version <= layout_->installed.Version) continue;
    if (!newest || package.version > newest->version) newest = std::move(package);
  }
  if (!newest) return std::nullopt;
  // This record is rebuilt from the file on disk and has no checksums. It serves
  // WaitExitThenApplyUpdates, which needs the version alone; Download would refuse it.
  ReleaseAsset release;
  release.PackageId = layout_->installed.PackageId;
  release.Version = newest->version;
  release.Type = "Full";
  release.FileName = Utf8OfPath(newest->path.filename());
  std::error_code error;
  release.Size = fs::file_size(newest->path, error);
  // On failure file_size returns the largest value of its type, which must not pass for a size.
  if (error) release.Size = 0;
  return release;
}

async::Task<std::optional<UpdateInfo>> UpdateManager::CheckForUpdatesAsync() const {
  // The missing installation is reported through the task, as failures of the check itself are,
  // and not thrown from the call.
  if (!layout_) return async::Task<std::optional<UpdateInfo>>::FromError(std::make_exception_ptr(NotInstalledError()));
  // The values are copied out first, so the work on the pool does not touch this object.
  const std::string url = FeedUrl();
  const std::string package_id = layout_->installed.PackageId;
  const SemanticVersion current = layout_->installed.Version;
  return async::Run([url, package_id, current]() -> std::optional<UpdateInfo> {
    const std::string body = BodyOf(Get(url, kFeedTimeout), kReleaseFeedFileName);
    if (body.size() > kMaxFeedSize) throw UpdateFormatError("The update feed is larger than a feed may be");
    const auto newest = NewestFullRelease(ReadReleaseFeed(body), package_id, current);
    if (!newest) return std::nullopt;
    return UpdateInfo{*newest};
  });
}

async::Task<void> UpdateManager::DownloadUpdatesAsync(const UpdateInfo& update) {
  if (!layout_) return async::Task<void>::FromError(std::make_exception_ptr(NotInstalledError()));
  // The work captures this, so the manager must outlive the task. The release is copied and does
  // not depend on the caller's object.
  return async::Run([this, release = update.TargetFullRelease] {
    std::unique_lock lock(download_mutex_, std::defer_lock);
    {
      // The scope covers only the wait for the mutex and ends before the download starts. A second
      // request for the same release waits here, then finds the finished package and fetches
      // nothing.
      async::ThreadPool::BlockingScope blocking;
      lock.lock();
    }
    Download(release);
  });
}

void UpdateManager::Download(const ReleaseAsset& release) {
  const InstallLayout& layout = Installed();
  if (!release.IsFull()) throw UpdateFormatError("The release to download is not a full package");
  if (!text::EqualsIgnoreAsciiCase(release.PackageId, layout.installed.PackageId)) {
    throw UpdateFormatError("The release to download belongs to another package");
  }
  // The feed reader accepts a release without checksums, but a download needs at least one to
  // compare with.
  if (release.SHA256.empty() && release.SHA1.empty()) {
    throw UpdateFormatError("The update feed gives the release no checksum");
  }
  if (release.Size > kMaxPackageSize) throw UpdateFormatError("The release's package is larger than a package may be");
  // SHA-1 is used only when the feed gives no SHA-256.
  const bool sha1 = release.SHA256.empty();
  const std::string& expected = sha1 ? release.SHA1 : release.SHA256;
  const fs::path target = layout.PackagePath(release.Version);
  // Using concat extends the file name itself; the / operator would make the suffix a separate
  // path component.
  const fs::path partial = fs::path(target).concat(std::string(kPartialSuffix));
  const auto matches = [&](const fs::path& file) {
    std::error_code error;
    // The size is compared first, so a file of the wrong length is rejected without being hashed.
    return fs::file_size(file, error) == release.Size && !error && FileChecksum(file, sha1) == expected;
  };

  fs::create_directories(layout.packages);
  // Downloaded before (a run side by side, or an earlier run that stopped after the move).
  if (!fs::exists(target) || !matches(target)) {
    const std::string url = PackageUrl(release);
    RemoveQuietly(partial);
    const std::string body = BodyOf(Get(url, kDownloadTimeout), "the update package");
    try {
      {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
        // Closing flushes the buffered bytes, so a late write error shows in the test below and
        // the size and checksum are taken from the complete file.
        out.close();
        if (!out) throw std::runtime_error("The downloaded package cannot be written to the packages folder");
      }
      if (fs::file_size(partial) != release.Size) {
        throw ChecksumMismatchError("The downloaded package's size does not match the update feed");
      }
      if (FileChecksum(partial, sha1) != expected) {
        throw ChecksumMismatchError(std::string("The downloaded package's ") + (sha1 ? "SHA-1" : "SHA-256") +
                                    " checksum does not match the update feed");
      }
      // The archive is opened only once its bytes match the feed. The manifest is then compared
      // too, because a matching checksum does not show that the feed entry names the right package
      // and version.
      const ReleasePackage package = ReleasePackage::Verify(partial);
      if (!text::EqualsIgnoreAsciiCase(package.manifest().PackageId, release.PackageId) ||
          package.manifest().Version != release.Version) {
        throw UpdateFormatError("The downloaded package's manifest names another package or version than the feed");
      }
      // A file already under this name has failed the match above. The new one takes the name only
      // now, so an interrupted download leaves at most a partial file.
      RemoveQuietly(target);
      fs::rename(partial, target);
    } catch (...) {
      RemoveQuietly(partial);
      throw;
    }
  }
  // Older packages and leftovers of other downloads go.
  std::error_code error;
  // An error while listing the folder ends the cleanup without failing the finished download.
  for (fs::directory_iterator it(layout.packages, error), end; !error && it != end; it.increment(error)) {
    const fs::path& file = it->path();
    if (file == target || !it->is_regular_file(error)) continue;
    std::string name = Utf8OfPath(file.filename());
    // The suffix is cut so that partial files are recognised by the same name rule as whole
    // packages. Files that do not belong to this package id stay.
    if (name.ends_with(kPartialSuffix)) name.resize(name.size() - kPartialSuffix.size());
    if (VersionOfLocalPackage(name, layout.installed.PackageId)) RemoveQuietly(file);
  }
}

void UpdateManager::WaitExitThenApplyUpdates(const ReleaseAsset& release, bool silent, bool restart,
                                             std::vector<std::string> restart_arguments) {
  const InstallLayout& layout = Installed();
  const fs::path package = layout.PackagePath(release.Version);
  if (!fs::is_regular_file(package)) throw InvalidOperationError("The release to apply has not been downloaded");

  std::lock_guard lock(apply_mutex_);
  // The first successful call decides: a later one returns quietly and its silent, restart and
  // argument values are not used.
  if (apply_arranged_) return;
  ApplyCommand command;
  command.package = package;
  command.root = layout.root;
  command.package_dir = layout.packages;
  command.wait_pid = platform::Get<platform::Environment>().GetCurrentProcessId();
  command.silent = silent;
  command.restart = restart;
  command.restart_arguments = std::move(restart_arguments);

  std::u16string application = text::Utf8ToUtf16(Utf8OfPath(layout.helper));
  // CreateProcessW may write to the command line it is given, so this has to be a modifiable
  // string and not a temporary or a literal.
  std::u16string command_line = text::Utf8ToUtf16(QuotedCommandLine(layout.helper, ApplyArguments(command)));
  platform::ProcessApi& api = platform::Get<platform::ProcessApi>();
  win32::PROCESS_INFORMATION started{};
  // The helper is a console program; it runs without a window.
  if (!api.CreateProcessW(application.c_str(), command_line.data(), 0, win32::CREATE_NO_WINDOW, &started)) {
    // Read at once, before another system call can replace the code.
    const win32::DWORD code = api.GetLastError();
    throw Win32Error(code, "The update helper could not be started: CreateProcessW failed with code " +
                               std::to_string(code));
  }
  // Closing these handles does not end the helper, which runs on after this function returns.
  const platform::OwnedHandle process(started.hProcess);
  const platform::OwnedHandle thread(started.hThread);
  // Set only after the helper has started, so a failed start throws with the flag still clear and
  // the call can be repeated.
  apply_arranged_ = true;
}

}  // namespace tavlin::app
