#pragma once
// The install layout that the installer lays down and the update layer
// keeps:
//
//   ROOT/                     the installation, one per user
//     tavlin-update(.exe)     the update helper
//     current/                the program: its executable, its files and
//                             the manifest release.json (release_package.h)
//     packages/               downloaded full packages, named
//                             PACKAGEID-VERSION-full.zip
//     tavlin-update.log       what the helper did last
//
// A program is installed when its executable lies in a folder "current"
// whose parent holds the helper and whose manifest reads; the manifest
// gives the running package id and version. During an update the helper
// also makes ROOT/staging (the new folder being extracted) and
// ROOT/current-old (the folder it replaced, until it is deleted).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TavlinVerify.App/updates/release_package.h"
#include "TavlinVerify.App/updates/semantic_version.h"

namespace tavlin::app {

inline constexpr std::string_view kCurrentFolderName = "current";
inline constexpr std::string_view kPackagesFolderName = "packages";
inline constexpr std::string_view kStagingFolderName = "staging";
inline constexpr std::string_view kOldFolderName = "current-old";
inline constexpr std::string_view kHelperLogName = "tavlin-update.log";
inline constexpr std::string_view kPartialSuffix = ".partial";

// "tavlin-update", with ".exe" on Windows.
std::string HelperExecutableName();

// "tavlin-verify-1.0.19-full.zip": the package's local name, from the id
// and the version's comparable text (safe in a file name by their rules).
std::string LocalPackageName(std::string_view package_id, const SemanticVersion& version);
// The version of a local package name of `package_id` (letter case of the
// id ignored), or none for any other name.
std::optional<SemanticVersion> VersionOfLocalPackage(std::string_view file_name, std::string_view package_id);

struct InstallLayout {
  std::filesystem::path root;
  std::filesystem::path current;
  std::filesystem::path packages;
  std::filesystem::path helper;
  PackageManifest installed;

  // The layout around ROOT, or none when ROOT holds no installation.
  static std::optional<InstallLayout> ForRoot(const std::filesystem::path& root);
  // The layout around an executable in ROOT/current, or none.
  static std::optional<InstallLayout> ForExecutable(const std::filesystem::path& executable);
  // The layout of the running program (platform::Environment's
  // GetModuleFileNameW), or none when it is not installed.
  static std::optional<InstallLayout> OfThisProcess();

  std::filesystem::path PackagePath(const SemanticVersion& version) const;

  struct LocalPackage {
    SemanticVersion version;
    std::filesystem::path path;
  };
  // The full packages of the installed id in the packages folder, in no order.
  std::vector<LocalPackage> LocalPackages() const;
};

}  // namespace tavlin::app
