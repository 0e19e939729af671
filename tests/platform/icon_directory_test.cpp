#include "platform/icon_directory.h"

#include <gtest/gtest.h>

#include <string>

namespace tavlin::platform {
namespace {

// A header and one entry per image, then `data_size` bytes of image data.
std::string IconFile(std::vector<std::pair<int, int>> sizes, std::uint32_t data_size = 4,
                     std::uint16_t type = 1) {
  std::string bytes;
  auto put16 = [&](std::uint32_t v) { bytes += static_cast<char>(v & 0xFF), bytes += static_cast<char>(v >> 8); };
  auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  put16(0);
  put16(type);
  put16(static_cast<std::uint32_t>(sizes.size()));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * sizes.size());
  for (const auto& [w, h] : sizes) {
    bytes += static_cast<char>(w);
    bytes += static_cast<char>(h);
    bytes += '\0';
    bytes += '\0';
    put16(1);
    put16(32);
    put32(data_size);
    put32(offset);
    offset += data_size;
  }
  bytes += std::string(sizes.size() * 4, 'x');
  return bytes;
}

TEST(IconDirectoryTest, ReadsEachEntryWithZeroAs256) {
  const auto entries = ReadIconDirectory(IconFile({{16, 16}, {0, 0}, {20, 24}}));
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].width, 16);
  EXPECT_EQ((*entries)[1].width, 256);
  EXPECT_EQ((*entries)[1].height, 256);
  EXPECT_EQ((*entries)[2].width, 20);
  EXPECT_EQ((*entries)[2].height, 24);
  EXPECT_EQ((*entries)[2].bits_per_pixel, 32);
  EXPECT_EQ((*entries)[2].offset, 6u + 48u + 8u);
  EXPECT_EQ((*entries)[2].size, 4u);
}

TEST(IconDirectoryTest, RefusesWhatIsNotAnIconFileWithItsImages) {
  const std::string good = IconFile({{16, 16}, {32, 32}});
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"header only", good.substr(0, 6)},
      {"a cursor file", IconFile({{16, 16}}, 4, 2)},
      {"no images", IconFile({})},
      {"entries cut short", good.substr(0, 6 + 16 + 8)},
      {"image data cut short", good.substr(0, good.size() - 1)},
      {"an image of no bytes", IconFile({{16, 16}}, 0)},
      {"an image past the end", IconFile({{16, 16}}, 0xFFFFFFF0u)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ReadIconDirectory(c.bytes).has_value()) << c.name;
  }
  EXPECT_TRUE(ReadIconDirectory(good).has_value());
}

}  // namespace
}  // namespace tavlin::platform
