#pragma once
// Writing update packages and their feed: the maker's release step
// (tavlin-make-package) and the tests use the same code.
//
// WriteZip writes the entries exactly as given, names unchecked, so that a
// test can also build an archive the reader must refuse; BuildPackage makes
// a proper full package of files and a manifest.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TavlinVerify.App/updates/release_feed.h"
#include "TavlinVerify.App/updates/release_package.h"

namespace tavlin::tools {

struct ZipWriterEntry {
  std::string name;
  std::string data;
  bool deflate = true;
  std::optional<std::uint32_t> unix_mode;  // recorded with a Unix "made by" host when set
  // For archives that must be refused: extra flag bits, and values that
  // replace the true CRC-32 and inflated size in both headers.
  std::uint16_t extra_flags = 0;
  std::optional<std::uint32_t> recorded_crc32;
  std::optional<std::uint32_t> recorded_size;
};

std::string WriteZip(const std::vector<ZipWriterEntry>& entries);

struct PackageFile {
  std::string name;  // relative, with '/'
  std::string data;
  bool executable = false;
};

std::string ManifestJson(const app::PackageManifest& manifest);
// The archive of `files` with the manifest added at its root.
std::string BuildPackage(const app::PackageManifest& manifest, const std::vector<PackageFile>& files);

// The feed's asset of a full package with these bytes.
app::ReleaseAsset DescribeFullPackage(const app::PackageManifest& manifest, std::string file_name,
                                      std::string_view bytes);
// A feed holding `assets`, in the feed's property names.
std::string FeedJson(const std::vector<app::ReleaseAsset>& assets);

// Upper-case hexadecimal digests.
std::string Sha256Hex(std::string_view bytes);
std::string Sha1Hex(std::string_view bytes);

}  // namespace tavlin::tools
