/*
 * Reads the manifest that identifies a package or an installed folder, and checks and unpacks
 * package archives. Both manifest sources end in ReadPackageManifest, so one set of rules covers
 * them. Verify is the one way to obtain a ReleasePackage from outside the class; the object
 * remembers the file's path, not an open archive, so the file has to stay in place until ExtractTo
 * opens it again.
 */
#include "TavlinVerify.App/updates/release_package.h"

#include <fstream>

#include "TavlinVerify.App/updates/json_document.h"

namespace tavlin::app {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMaxManifestSize = 64 * 1024;
constexpr std::size_t kMaxPackageIdSize = 100;

bool IsAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

fs::path PathFromUtf8(std::string_view utf8) {
  // A char8_t string makes the path constructor read UTF-8 on each platform; a plain char string
  // would be taken in the native narrow encoding, which on Windows is a code page.
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string Utf8OfPath(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool IsValidPackageId(std::string_view id) {
  // The empty test comes first because front() needs a character. The first character has the
  // narrower rule: "a.b" passes, ".ab" does not.
  if (id.empty() || id.size() > kMaxPackageIdSize || !IsAsciiAlnum(id.front())) return false;
  for (char c : id) {
    if (!IsAsciiAlnum(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

PackageManifest ReadPackageManifest(std::string_view text, const std::string& where) {
  std::string error;
  const std::optional<JsonNode> root = ParseJsonDocument(text, &error);
  if (!root) throw UpdateFormatError(where + " cannot be read: " + error);
  if (root->kind != JsonNode::Kind::Object) throw UpdateFormatError(where + " is not a JSON object");
  const JsonObjectReader<UpdateFormatError> object(*root, where);
  PackageManifest manifest;
  manifest.PackageId = object.RequiredString("PackageId");
  if (!IsValidPackageId(manifest.PackageId)) object.Fail("PackageId", "is not a valid package id");
  const auto version = SemanticVersion::Parse(object.RequiredString("Version"));
  if (!version) object.Fail("Version", "is not a semantic version");
  manifest.Version = *version;
  manifest.MainExe = object.RequiredString("MainExe");
  // CheckEntryName gives a value for a name it refuses. The slash test is separate because an
  // entry may lie in a subfolder but the main program may not: "bin/app.exe" is refused.
  if (CheckEntryName(manifest.MainExe) || manifest.MainExe.find('/') != std::string::npos) {
    object.Fail("MainExe", "is not a plain file name");
  }
  return manifest;
}

PackageManifest ReadInstalledManifest(const fs::path& folder) {
  const fs::path file = folder / PathFromUtf8(kManifestFileName);
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  if (error) throw UpdateFormatError("The installed program's manifest cannot be found");
  // Checked before the buffer is allocated, since the buffer takes its length from the file.
  if (size > kMaxManifestSize) throw UpdateFormatError("The installed program's manifest is too large");
  std::ifstream in(file, std::ios::binary);
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Catches a file that did not open as well as one that became shorter after its size was taken,
  // because a short read sets the fail state.
  if (!in) throw UpdateFormatError("The installed program's manifest cannot be read");
  return ReadPackageManifest(text, "The installed program's manifest");
}

ReleasePackage ReleasePackage::Verify(const fs::path& file) {
  const FileZipSource source(file);
  const ZipArchive archive = ZipArchive::Open(source);
  // Every entry is checked before the manifest is read, so a damaged archive fails as such.
  archive.VerifyAll();
  const ZipEntry* manifest_entry = archive.Find(kManifestFileName);
  if (manifest_entry == nullptr || manifest_entry->is_directory) {
    throw UpdateFormatError("The package has no manifest");
  }
  PackageManifest manifest =
      ReadPackageManifest(archive.ReadAll(*manifest_entry, kMaxManifestSize), "The package's manifest");
  const ZipEntry* main = archive.Find(manifest.MainExe);
  if (main == nullptr || main->is_directory) throw UpdateFormatError("The package does not hold the program its manifest names");
  return ReleasePackage(file, std::move(manifest));
}

void ReleasePackage::ExtractTo(const fs::path& folder) const {
  const FileZipSource source(file_);
  const ZipArchive archive = ZipArchive::Open(source);
  fs::create_directories(folder);
  for (const ZipEntry& entry : archive.entries()) {
    // The name was checked as a safe relative path: it stays below `folder`.
    const fs::path target = folder / PathFromUtf8(entry.name);
    if (entry.is_directory) {
      fs::create_directories(target);
      continue;
    }
    // An archive may list a file without an entry for its folder, so the parents are made here.
    fs::create_directories(target.parent_path());
    {
      std::ofstream out(target, std::ios::binary | std::ios::trunc);
      if (!out) {
        throw fs::filesystem_error("A package file cannot be written", target,
                                   std::make_error_code(std::errc::io_error));
      }
      archive.Extract(entry, [&](std::string_view piece) {
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      });
      // Failed writes in the callback leave the stream in a failed state, and closing flushes the
      // rest, so the single test below covers the whole file.
      out.close();
      if (!out) {
        throw fs::filesystem_error("A package file cannot be written", target,
                                   std::make_error_code(std::errc::io_error));
      }
    }
    using fs::perms;
    // Gives 0755 to an executable and 0644 to any other file.
    const perms mode = entry.executable
                           ? perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec
                           : perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;
    fs::permissions(target, mode, fs::perm_options::replace);
  }
}

}  // namespace tavlin::app
