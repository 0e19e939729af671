/*
 * Turns a manifest and a set of files into the bytes of a ZIP package, and describes such packages
 * as JSON for the update feed. BuildPackage puts the manifest in front of the files and passes
 * them to WriteZip, which compresses each entry and lays out the archive by hand through the
 * little-endian writers. DescribeFullPackage then takes its digests and size from those finished
 * bytes, so they must not change afterwards, and FeedJson writes the resulting assets out.
 * Everything is built in memory and returned as strings; writing to disk is left to the caller,
 * and failures in zlib or OpenSSL surface as exceptions.
 */
#include "package_writer.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "base/text/strings.h"

namespace tavlin::tools {
namespace {

// Appends the low byte first, as ZIP requires, whatever the machine's own byte order. Bits above
// the sixteenth are dropped. Put32 builds on this, so 0x04034b50 comes out as 50 4B 03 04.
void Put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

std::string RawDeflate(std::string_view data) {
  z_stream stream{};
  // The negative window size asks for a bare deflate stream. ZIP keeps the checksum and sizes in
  // its own headers, so zlib's header and trailer would make the entry unreadable.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("zlib's deflate did not start");
  }
  // Room for the worst case, which lets the single deflate call below finish without a loop.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  // Cuts the buffer down from the worst case to the bytes actually produced.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // Checked only after deflateEnd, so that zlib's state is released on failure too.
  if (result != Z_STREAM_END) throw std::runtime_error("zlib's deflate did not finish");
  return out;
}

std::string Digest(std::string_view bytes, const EVP_MD* md) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, md, nullptr) != 1) {
    throw std::runtime_error("OpenSSL did not compute a digest");
  }
  return text::HexDigits(digest, size, /*upper_case=*/true);
}

}  // namespace

// Builds two strings in one pass: the archive with a local header and data per entry, and the
// central directory, which is appended once all the offsets are known. Both headers take their
// values from the same variables, so they agree even when an entry overrides its checksum or size.
std::string WriteZip(const std::vector<ZipWriterEntry>& entries) {
  constexpr std::uint16_t kUtf8Flag = 1u << 11;
  // Years count from 1980, so the value is 0 + 32 + 1 = 33. With this fixed date and a zero time,
  // the archive does not depend on when it was built.
  constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
  std::string archive;
  std::string directory;
  for (const ZipWriterEntry& entry : entries) {
    const std::string stored = entry.deflate ? RawDeflate(entry.data) : entry.data;
    // Taken over the original data, not the compressed bytes, because a reader checks it after
    // inflating.
    const std::uint32_t crc = entry.recorded_crc32.value_or(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size()))));
    const std::uint32_t size = entry.recorded_size.value_or(static_cast<std::uint32_t>(entry.data.size()));
    const std::uint16_t flags = kUtf8Flag | entry.extra_flags;
    const std::uint16_t method = entry.deflate ? 8 : 0;
    // Read before the local header is appended, so it points at that header's first byte. The
    // first entry gets 0.
    const auto offset = static_cast<std::uint32_t>(archive.size());

    Put32(archive, 0x04034b50);
    Put16(archive, 20);
    Put16(archive, flags);
    Put16(archive, method);
    Put16(archive, 0);
    Put16(archive, kDosDate);
    Put32(archive, crc);
    // The compressed length, equal to the original one when the entry is not deflated. A reader
    // uses it to find where the data ends.
    Put32(archive, static_cast<std::uint32_t>(stored.size()));
    Put32(archive, size);
    Put16(archive, static_cast<std::uint32_t>(entry.name.size()));
    Put16(archive, 0);
    archive += entry.name;
    archive += stored;

    Put32(directory, 0x02014b50);
    // The high byte names the host system, and 3 means Unix: (3 << 8) | 20 = 788. Without it a
    // reader has no reason to take the attributes below for a Unix mode.
    Put16(directory, entry.unix_mode ? (3u << 8) | 20 : 20);
    Put16(directory, 20);
    Put16(directory, flags);
    Put16(directory, method);
    Put16(directory, 0);
    Put16(directory, kDosDate);
    Put32(directory, crc);
    Put32(directory, static_cast<std::uint32_t>(stored.size()));
    Put32(directory, size);
    Put16(directory, static_cast<std::uint32_t>(entry.name.size()));
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    // The Unix mode sits in the upper half of the external attributes, so 0100755 (0x81ED) becomes
    // 0x81ED0000.
    Put32(directory, entry.unix_mode ? *entry.unix_mode << 16 : 0);
    Put32(directory, offset);
    directory += entry.name;
  }
  // Measured before the directory is appended, since the end record must say where the directory
  // starts.
  const auto directory_offset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  Put32(archive, 0x06054b50);
  Put16(archive, 0);
  Put16(archive, 0);
  Put16(archive, static_cast<std::uint32_t>(entries.size()));
  Put16(archive, static_cast<std::uint32_t>(entries.size()));
  Put32(archive, static_cast<std::uint32_t>(directory.size()));
  Put32(archive, directory_offset);
  Put16(archive, 0);
  return archive;
}

// The ordered JSON type keeps the properties in the order set here, so equal manifests give
// identical text. The release step can therefore check this output in place of the copy packed
// into the archive.
std::string ManifestJson(const app::PackageManifest& manifest) {
  nlohmann::ordered_json json;
  json["PackageId"] = manifest.PackageId;
  json["Version"] = manifest.Version.ToString();
  json["MainExe"] = manifest.MainExe;
  return json.dump(2) + "\n";
}

std::string BuildPackage(const app::PackageManifest& manifest, const std::vector<PackageFile>& files) {
  const auto entry = [](std::string name, std::string data, bool executable) {
    ZipWriterEntry e;
    e.name = std::move(name);
    e.data = std::move(data);
    // Regular-file modes: 0755 for an executable and 0644 for the rest, so the execute permission
    // travels with the package.
    e.unix_mode = executable ? 0100755u : 0100644u;
    return e;
  };
  std::vector<ZipWriterEntry> entries;
  entries.push_back(entry(std::string(app::kManifestFileName), ManifestJson(manifest), false));
  for (const PackageFile& file : files) entries.push_back(entry(file.name, file.data, file.executable));
  return WriteZip(entries);
}

app::ReleaseAsset DescribeFullPackage(const app::PackageManifest& manifest, std::string file_name,
                                      std::string_view bytes) {
  app::ReleaseAsset asset;
  asset.PackageId = manifest.PackageId;
  asset.Version = manifest.Version;
  asset.Type = "Full";
  asset.FileName = std::move(file_name);
  asset.SHA1 = Sha1Hex(bytes);
  asset.SHA256 = Sha256Hex(bytes);
  asset.Size = bytes.size();
  return asset;
}

std::string FeedJson(const std::vector<app::ReleaseAsset>& assets) {
  // Made an array explicitly, so that a feed without assets is written as [] and not as null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const app::ReleaseAsset& asset : assets) {
    nlohmann::ordered_json json;
    json["PackageId"] = asset.PackageId;
    json["Version"] = asset.Version.ToString();
    json["Type"] = asset.Type;
    json["FileName"] = asset.FileName;
    json["SHA1"] = asset.SHA1;
    json["SHA256"] = asset.SHA256;
    json["Size"] = asset.Size;
    json["NotesMarkdown"] = asset.NotesMarkdown;
    json["NotesHTML"] = asset.NotesHTML;
    list.push_back(std::move(json));
  }
  nlohmann::ordered_json feed;
  feed["Assets"] = std::move(list);
  return feed.dump(2) + "\n";
}

std::string Sha256Hex(std::string_view bytes) { return Digest(bytes, EVP_sha256()); }
std::string Sha1Hex(std::string_view bytes) { return Digest(bytes, EVP_sha1()); }

}  // namespace tavlin::tools
