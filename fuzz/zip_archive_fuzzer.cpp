// The zip reader of update packages. Besides never crashing and failing
// only with UpdateFormatError: every entry it accepts has a safe name and
// lies inside the archive, and inflating it gives exactly its recorded size.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "TavlinVerify.App/updates/zip_archive.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavlin::app;
  using tavlin::fuzz::Check;
  const MemoryZipSource source(std::string_view(reinterpret_cast<const char*>(data), size));
  // Small limits: a few kilobytes may claim gigabytes.
  const ZipLimits limits{256, 1u << 20};
  try {
    const ZipArchive archive = ZipArchive::Open(source, limits);
    std::uint64_t total = 0;
    for (const ZipEntry& entry : archive.entries()) {
      Check(!CheckEntryName(entry.name).has_value(), "an accepted entry has a safe name");
      Check(entry.data_offset + entry.compressed_size <= size, "an accepted entry lies inside the archive");
      total += entry.size;
    }
    Check(total <= limits.max_total_size, "the entries stay within the size limit");
    for (const ZipEntry& entry : archive.entries()) {
      std::uint64_t produced = 0;
      archive.Extract(entry, [&](std::string_view piece) { produced += piece.size(); });
      Check(produced == entry.size, "an entry inflates to its recorded size");
    }
  } catch (const UpdateFormatError&) {
  }
  return 0;
}
