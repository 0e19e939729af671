// tavlin-make-package: the maker's release step. Packs a built program
// folder into a full update package and adds it to the update feed beside it:
//
//   tavlin-make-package --id ID --version VERSION --main-exe NAME --from DIR --out FEED_DIR
//
// writes FEED_DIR/ID-VERSION-full.zip and FEED_DIR/releases.win.json (the
// feed's other assets are kept; one of the same id, version and type is
// replaced), and prints the new asset.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TavlinVerify.App/updates/install_layout.h"
#include "TavlinVerify.App/updates/release_feed.h"
#include "TavlinVerify.App/updates/zip_archive.h"
#include "base/text/strings.h"
#include "package_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace tavlin;

// Binary mode keeps the bytes as they are, without newline translation. The check looks at the
// input stream, which is in a failed state when the file could not be opened. An empty file passes
// and gives an empty string, because inserting nothing marks only the output stream as failed.
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in) throw std::runtime_error("cannot read " + app::Utf8OfPath(file));
  return bytes.str();
}

// Writes beside the target first, so "a.zip" is filled as "a.zip.partial" and a failed write
// leaves an existing "a.zip" untouched.
void WriteFile(const fs::path& file, std::string_view bytes) {
  const fs::path partial = fs::path(file).concat(".partial");
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + app::Utf8OfPath(partial));
  }
  // The stream's scope has ended, so the file is flushed and closed before it takes the final
  // name, replacing any earlier file there.
  fs::rename(partial, file);
}

std::vector<tools::PackageFile> FilesOf(const fs::path& folder) {
  std::vector<tools::PackageFile> files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    // Tested before the directory check, which follows links and would take a link to a folder for
    // a folder.
    if (it->is_symlink()) throw std::runtime_error("links are not packaged: " + app::Utf8OfPath(it->path()));
    // Folders get no entry of their own; they survive only in the names of their files, so an
    // empty folder is not packaged.
    if (it->is_directory()) continue;
    if (!it->is_regular_file()) throw std::runtime_error("not a regular file: " + app::Utf8OfPath(it->path()));
    // The path inside the package, in UTF-8 with '/' on every platform: "lib/a.dll" for the file
    // a.dll in the folder's lib.
    const std::u8string relative = fs::relative(it->path(), folder).generic_u8string();
    const std::string name(relative.begin(), relative.end());
    if (auto fault = app::CheckEntryName(name)) throw std::runtime_error("the file name " + name + " " + *fault);
    // Compares the whole relative name, so only a file at the top of the folder clashes with the
    // manifest BuildPackage adds.
    if (name == app::kManifestFileName) throw std::runtime_error("the folder holds a manifest already; it is written here");
    const bool executable = (it->status().permissions() & fs::perms::owner_exec) != fs::perms::none;
    files.push_back({name, ReadFile(it->path()), executable});
  }
  // Directory iteration has no defined order. Sorting by name gives the same folder the same entry
  // order on each run.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return files;
}

// Checks the options and builds the package in memory before it touches the output folder, so bad
// input leaves the feed as it was.
int Run(const std::map<std::string, std::string>& options) {
  for (const char* required : {"--id", "--version", "--main-exe", "--from", "--out"}) {
    if (!options.count(required)) throw std::runtime_error(std::string("missing ") + required);
  }
  app::PackageManifest manifest;
  manifest.PackageId = options.at("--id");
  if (!app::IsValidPackageId(manifest.PackageId)) throw std::runtime_error("--id is not a valid package id");
  const auto version = app::SemanticVersion::Parse(options.at("--version"));
  if (!version) throw std::runtime_error("--version is not a semantic version");
  manifest.Version = *version;
  manifest.MainExe = options.at("--main-exe");

  const fs::path from = app::PathFromUtf8(options.at("--from"));
  const std::vector<tools::PackageFile> files = FilesOf(from);
  // The names are relative paths, so "bin/app.exe" does not satisfy a main executable given as
  // "app.exe".
  if (std::none_of(files.begin(), files.end(), [&](const auto& f) { return f.name == manifest.MainExe; })) {
    throw std::runtime_error("--main-exe names no file at the folder's top");
  }
  const std::string package = tools::BuildPackage(manifest, files);
  // The manifest as the updater reads it, so that a bad one fails here.
  app::ReadPackageManifest(tools::ManifestJson(manifest), "The manifest");

  const fs::path out = app::PathFromUtf8(options.at("--out"));
  fs::create_directories(out);
  const std::string file_name = app::LocalPackageName(manifest.PackageId, manifest.Version);
  const fs::path feed_file = out / app::PathFromUtf8(app::kReleaseFeedFileName);
  std::vector<app::ReleaseAsset> assets;
  // A first release finds no feed and starts from an empty list. A feed that cannot be read stops
  // the step before anything is written over it.
  if (fs::exists(feed_file)) assets = app::ReadReleaseFeed(ReadFile(feed_file));
  const app::ReleaseAsset asset = tools::DescribeFullPackage(manifest, file_name, package);
  // Packing a version again replaces its entry: with full packages 1.0.0 and 1.1.0 listed, a new
  // 1.1.0 leaves 1.0.0 and is then appended. Package ids match regardless of ASCII case, and
  // assets that are not full stay even at the same version.
  std::erase_if(assets, [&](const app::ReleaseAsset& a) {
    return text::EqualsIgnoreAsciiCase(a.PackageId, asset.PackageId) && a.Version == asset.Version && a.IsFull();
  });
  assets.push_back(asset);
  // The package goes first, so the new feed entry appears only once the file it names is in place.
  WriteFile(out / app::PathFromUtf8(file_name), package);
  WriteFile(feed_file, tools::FeedJson(assets));
  std::cout << tools::FeedJson({asset});
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  // Options come in pairs, and the increment in the body steps over the value. A word without the
  // leading dashes, an option with no value after it, or a repeated option ends with the usage
  // text and status 2; failures inside Run give status 1.
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (!option.starts_with("--") || i + 1 >= argc || options.count(option)) {
      std::fprintf(stderr, "usage: tavlin-make-package --id ID --version VERSION --main-exe NAME --from DIR --out FEED_DIR\n");
      return 2;
    }
    options[option] = argv[++i];
  }
  try {
    return Run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tavlin-make-package: %s\n", error.what());
    return 1;
  }
}
