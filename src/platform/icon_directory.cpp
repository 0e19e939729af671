/*
 * Checks an icon file's header, then walks its entry table, and rejects the whole directory as
 * soon as one entry's image is empty or reaches past the end of the bytes.
 */
#include "platform/icon_directory.h"

namespace tavlin::platform {
namespace {

// Builds the value from the last byte down, so the bytes 20 01 (hex) give 0x0120. The caller must
// have checked that they lie inside `bytes`.
std::uint32_t Little(std::string_view bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

}  // namespace

std::optional<std::vector<IconDirectoryEntry>> ReadIconDirectory(std::string_view bytes) {
  constexpr std::size_t kHeader = 6;
  constexpr std::size_t kEntry = 16;
  if (bytes.size() < kHeader || Little(bytes, 0, 2) != 0 || Little(bytes, 2, 2) != 1) {
    return std::nullopt;
  }
  const std::size_t count = Little(bytes, 4, 2);
  if (count == 0 || bytes.size() < kHeader + count * kEntry) return std::nullopt;
  std::vector<IconDirectoryEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kHeader + i * kEntry;
    IconDirectoryEntry entry;
    entry.width = static_cast<int>(Little(bytes, at, 1));
    entry.height = static_cast<int>(Little(bytes, at + 1, 1));
    if (entry.width == 0) entry.width = 256;
    if (entry.height == 0) entry.height = 256;
    entry.bits_per_pixel = static_cast<int>(Little(bytes, at + 6, 2));
    entry.size = Little(bytes, at + 8, 4);
    entry.offset = Little(bytes, at + 12, 4);
    // Compares the size with what remains after the offset, since their 32-bit sum could wrap:
    // 0xFFFFFFF0 + 0x20 would give 0x10. The offset test comes first to keep the subtraction from
    // wrapping.
    if (entry.size == 0 || entry.offset > bytes.size() || entry.size > bytes.size() - entry.offset) {
      return std::nullopt;
    }
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace tavlin::platform
