#pragma once
// A full release package: a zip archive (zip_archive.h) whose entries are
// the files of the program's folder, with the manifest "release.json" at
// its root:
//
//   {"PackageId": "tavlin-verify", "Version": "1.0.19", "MainExe": "tavlin-verify.exe"}
//
// PackageId: letters, digits, '.', '_' and '-', starting with a letter or
// digit, at most 100 characters. Version: a semantic version. MainExe: the
// program the update helper starts again, a file at the package's root.
// The same manifest, extracted into the installed folder, is how the
// running program knows its package and version.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "TavlinVerify.App/updates/semantic_version.h"
#include "TavlinVerify.App/updates/update_errors.h"
#include "TavlinVerify.App/updates/zip_archive.h"

namespace tavlin::app {

inline constexpr std::string_view kManifestFileName = "release.json";

struct PackageManifest {
  std::string PackageId;
  SemanticVersion Version;
  std::string MainExe;
};

// True for a package id by the rule above.
bool IsValidPackageId(std::string_view id);

// Throws UpdateFormatError, saying `where` the text came from.
PackageManifest ReadPackageManifest(std::string_view text, const std::string& where);
// The manifest of an installed folder; throws UpdateFormatError.
PackageManifest ReadInstalledManifest(const std::filesystem::path& folder);

// A package file that has passed every check: its archive, every entry's
// size and CRC-32, and its manifest, whose MainExe is a file of the package.
class ReleasePackage {
 public:
  // Throws UpdateFormatError.
  static ReleasePackage Verify(const std::filesystem::path& file);

  const PackageManifest& manifest() const { return manifest_; }

  // Writes every entry below `folder` (created, and empty), checking each
  // again as it inflates; a file with an execute bit becomes executable.
  // Throws UpdateFormatError for a fault of the package and
  // std::filesystem::filesystem_error for one of writing.
  void ExtractTo(const std::filesystem::path& folder) const;

 private:
  ReleasePackage(std::filesystem::path file, PackageManifest manifest)
      : file_(std::move(file)), manifest_(std::move(manifest)) {}

  std::filesystem::path file_;
  PackageManifest manifest_;
};

// Text and paths: the code base keeps text as UTF-8; these convert at the
// file-system boundary.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8OfPath(const std::filesystem::path& path);

}  // namespace tavlin::app
