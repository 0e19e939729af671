#pragma once
// A reader of the zip archives that update packages come in: the central
// directory is read and checked whole before any entry is, and an entry's
// bytes are inflated with zlib's raw inflate and checked against the sizes
// and the CRC-32 the directory records.
//
// What it refuses (UpdateFormatError): anything but one archive on one
// disk without zip64 records; encrypted entries and methods other than
// stored (0) and deflated (8); names that are not safe relative paths (see
// CheckEntryName), names repeated in any letter case, a file that is also a
// folder of another entry; symbolic links and other special files; local
// headers that do not match the directory, entries that overlap or reach
// into the directory; more entries or bytes than the limits allow; and
// data that inflates to other sizes or another CRC-32 than recorded.
//
// Thread contract: one archive, one thread at a time.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TavlinVerify.App/updates/update_errors.h"

namespace tavlin::app {

// Where an archive's bytes come from. ReadAt reads exactly `count` bytes
// or throws UpdateFormatError.
class ZipSource {
 public:
  virtual ~ZipSource() = default;
  virtual std::uint64_t Size() const = 0;
  virtual void ReadAt(std::uint64_t offset, char* into, std::size_t count) const = 0;
};

class MemoryZipSource final : public ZipSource {
 public:
  explicit MemoryZipSource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  void ReadAt(std::uint64_t offset, char* into, std::size_t count) const override;

 private:
  std::string_view bytes_;
};

class FileZipSource final : public ZipSource {
 public:
  // Throws UpdateFormatError when the file cannot be opened.
  explicit FileZipSource(const std::filesystem::path& file);
  std::uint64_t Size() const override { return size_; }
  void ReadAt(std::uint64_t offset, char* into, std::size_t count) const override;

 private:
  mutable std::ifstream in_;
  std::uint64_t size_ = 0;
};

struct ZipEntry {
  std::string name;  // a checked relative path with '/' separators; a folder's ends in '/'
  bool is_directory = false;
  bool executable = false;  // a Unix mode with an execute bit
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_header_offset = 0;
  std::uint64_t data_offset = 0;
};

struct ZipLimits {
  std::size_t max_entries = 20000;
  std::uint64_t max_total_size = 1ull << 30;  // all entries inflated together
};

// None when `name` is a safe relative path for an entry, else what is
// wrong with it (without quoting it). Safe: UTF-8 segments separated by
// '/', none empty, "." or "..", none ending in a dot or a space, none a
// device name of Windows (CON, NUL, COM1, ... with any extension); no
// leading '/', no backslash, no drive or stream colon, no control
// character and none of < > " | ? *. A folder entry ends in one '/'.
std::optional<std::string> CheckEntryName(std::string_view name);

class ZipArchive {
 public:
  // Reads and checks the central directory and every local header. The
  // source must outlive the archive.
  static ZipArchive Open(const ZipSource& source, ZipLimits limits = {});

  const std::vector<ZipEntry>& entries() const { return entries_; }
  // The entry of exactly this name, or null.
  const ZipEntry* Find(std::string_view name) const;

  // Inflates `entry` and hands its bytes to `sink` piece by piece; throws
  // UpdateFormatError when they are not what the directory records (the
  // sink may then have seen some of them).
  void Extract(const ZipEntry& entry, const std::function<void(std::string_view)>& sink) const;
  // The entry's bytes, at most `max_size` of them.
  std::string ReadAll(const ZipEntry& entry, std::uint64_t max_size) const;
  // Inflates every entry and checks it.
  void VerifyAll() const;

 private:
  explicit ZipArchive(const ZipSource& source) : source_(&source) {}

  const ZipSource* source_;
  std::vector<ZipEntry> entries_;
};

}  // namespace tavlin::app
