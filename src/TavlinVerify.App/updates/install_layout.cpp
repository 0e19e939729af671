/*
 * Works out where an installation's folders, helper and packages lie, and converts between a
 * version and a package's file name. OfThisProcess leads to ForExecutable and that to ForRoot,
 * which checks the folders and reads the manifest; each gives none when its condition fails.
 * LocalPackageName and VersionOfLocalPackage are inverses, so a change to the name's form must be
 * made in both.
 */
#include "TavlinVerify.App/updates/install_layout.h"

#include "base/text/strings.h"
#include "platform/environment.h"

namespace tavlin::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFullSuffix = "-full.zip";

}  // namespace

std::string HelperExecutableName() {
#ifdef _WIN32
  return "tavlin-update.exe";
#else
  return "tavlin-update";
#endif
}

std::string LocalPackageName(std::string_view package_id, const SemanticVersion& version) {
  std::string name(package_id);
  name.append(1, '-').append(version.ToComparableString()).append(kFullSuffix);
  return name;
}

std::optional<SemanticVersion> VersionOfLocalPackage(std::string_view file_name, std::string_view package_id) {
  // The length test comes first and keeps the index of the dash in range. It also rejects an empty
  // version: with the id "app", "app--full.zip" has 13 characters, exactly 3 + 1 + 9.
  if (file_name.size() <= package_id.size() + 1 + kFullSuffix.size() || !file_name.ends_with(kFullSuffix) ||
      !text::StartsWithIgnoreAsciiCase(file_name, package_id) || file_name[package_id.size()] != '-') {
    return std::nullopt;
  }
  // For "app-1.0.19-full.zip" this takes 19 - 3 - 1 - 9 = 6 characters from position 4: "1.0.19".
  const std::string_view version =
      file_name.substr(package_id.size() + 1, file_name.size() - package_id.size() - 1 - kFullSuffix.size());
  auto parsed = SemanticVersion::Parse(version);
  // Only the form this layer writes: no build metadata.
  if (!parsed || parsed->ToComparableString() != version) return std::nullopt;
  return parsed;
}

std::optional<InstallLayout> InstallLayout::ForRoot(const fs::path& root) {
  InstallLayout layout;
  layout.root = root;
  layout.current = root / PathFromUtf8(kCurrentFolderName);
  layout.packages = root / PathFromUtf8(kPackagesFolderName);
  layout.helper = root / PathFromUtf8(HelperExecutableName());
  std::error_code error;
  // The overloads with an error code make a path that cannot be examined count as absent instead
  // of throwing.
  if (!fs::is_regular_file(layout.helper, error) || !fs::is_directory(layout.current, error)) return std::nullopt;
  try {
    layout.installed = ReadInstalledManifest(layout.current);
  } catch (const UpdateFormatError&) {
    return std::nullopt;
  }
  return layout;
}

std::optional<InstallLayout> InstallLayout::ForExecutable(const fs::path& executable) {
  const fs::path folder = executable.parent_path();
  // Only the direct parent counts: an executable in a subfolder of current gives none.
  if (folder.filename() != PathFromUtf8(kCurrentFolderName)) return std::nullopt;
  return ForRoot(folder.parent_path());
}

std::optional<InstallLayout> InstallLayout::OfThisProcess() {
  std::string executable;
  try {
    executable = platform::Get<platform::Environment>().GetModuleFileNameW();
  } catch (const std::exception&) {
    return std::nullopt;  // a program that cannot name itself cannot find its installation
  }
  return ForExecutable(PathFromUtf8(executable));
}

fs::path InstallLayout::PackagePath(const SemanticVersion& version) const {
  return packages / PathFromUtf8(LocalPackageName(installed.PackageId, version));
}

std::vector<InstallLayout::LocalPackage> InstallLayout::LocalPackages() const {
  std::vector<LocalPackage> found;
  std::error_code error;
  // A missing packages folder gives an empty list, and an error while advancing ends the loop with
  // what was found so far.
  for (fs::directory_iterator it(packages, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    if (auto version = VersionOfLocalPackage(Utf8OfPath(it->path().filename()), installed.PackageId)) {
      found.push_back({*version, it->path()});
    }
  }
  return found;
}

}  // namespace tavlin::app
