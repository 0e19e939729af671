// The two tray icon files that the build draws and places beside the
// program: every size the tray may ask for, 32-bit colour, bitmaps below
// 256 pixels and PNG at 256.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/icon_directory.h"

namespace tavlin::testing {
namespace {

// The path is cut after its last slash of either kind. With no slash at all, npos + 1 wraps to 0,
// so the bare name comes back and is looked for in the working directory.
std::string BesideThisProgram(const std::string& name) {
  const std::string program = platform::System<platform::Environment>().GetModuleFileNameW();
  return program.substr(0, program.find_last_of("\\/") + 1) + name;
}

// A file that cannot be opened gives an empty string, not an error, so the caller has to test for
// empty before parsing.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::uint32_t Little32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // The highest byte is taken first, so 28 00 00 00 gives 40. Without the cast, a byte above 0x7F
  // could be sign-extended and overwrite the upper bits.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

TEST(TrayIconFilesTest, EachFileHoldsEverySizeAsA32BitImage) {
  std::vector<std::string> contents;
  for (const char* name : {"tray.ico", "tray-warning.ico"}) {
    SCOPED_TRACE(name);
    const std::string bytes = ReadAll(BesideThisProgram(name));
    ASSERT_FALSE(bytes.empty()) << "not beside the program: " << BesideThisProgram(name);
    const auto entries = platform::ReadIconDirectory(bytes);
    ASSERT_TRUE(entries.has_value());
    std::vector<int> sizes;
    for (const auto& entry : *entries) {
      SCOPED_TRACE(entry.width);
      sizes.push_back(entry.width);
      EXPECT_EQ(entry.height, entry.width);
      EXPECT_EQ(entry.bits_per_pixel, 32);
      const std::string image = bytes.substr(entry.offset, entry.size);
      if (entry.width == 256) {
        EXPECT_EQ(image.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
      } else {
        // BITMAPINFOHEADER: its size, the width, the height of colour and mask together.
        ASSERT_GE(image.size(), 40u);
        EXPECT_EQ(Little32(image, 0), 40u);
        EXPECT_EQ(Little32(image, 4), static_cast<std::uint32_t>(entry.width));
        EXPECT_EQ(Little32(image, 8), static_cast<std::uint32_t>(2 * entry.width));
        // The mask has one bit per pixel and its rows are padded to four bytes: width 20 needs 4
        // bytes a row, width 40 needs 8.
        const std::size_t mask_row = (static_cast<std::size_t>(entry.width) + 31) / 32 * 4;
        // For width 16 this is 40 + 1024 + 64 = 1128 bytes.
        EXPECT_EQ(image.size(), 40u + entry.width * entry.width * 4u + mask_row * entry.width);
      }
    }
    // The comparison is ordered, so a duplicate, a missing size or a different order in the
    // directory fails.
    EXPECT_EQ(sizes, (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 256}));
    contents.push_back(bytes);
  }
  ASSERT_EQ(contents.size(), 2u);
  EXPECT_NE(contents[0], contents[1]) << "the warning image must differ from the normal one";
}

}  // namespace
}  // namespace tavlin::testing
