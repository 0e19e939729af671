#pragma once
// The directory of an .ico file: the size of each of its images. The file
// begins with a six-byte header (reserved 0, type 1, image count) followed
// by one 16-byte entry per image (width and height, where 0 stands for 256,
// then the colour count, planes, bits per pixel, the image's byte count and
// its offset in the file).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tavlin::platform {

struct IconDirectoryEntry {
  int width = 0;
  int height = 0;
  int bits_per_pixel = 0;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

// The entries in file order, or none when `bytes` are not an icon file with
// at least one image whose data lies inside the file.
std::optional<std::vector<IconDirectoryEntry>> ReadIconDirectory(std::string_view bytes);

}  // namespace tavlin::platform
