#include "sdk/verification/windows_path.h"

#include <gtest/gtest.h>

namespace tavlin {
namespace {

TEST(WindowsPathTest, DirectoryNames) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"C:\\Program Files\\Browser\\browser.exe", "C:\\Program Files\\Browser"},
      {"C:\\browser.exe", "C:\\"},
      {"C:/Apps//Fox/fox.exe", "C:\\Apps\\Fox"},
      {"C:\\Apps\\\\Moon\\\\moon.exe", "C:\\Apps\\Moon"},
      {"C:\\Apps\\Dir\\", "C:\\Apps\\Dir"},
      {"C:browser.exe", "C:"},
      {"browser.exe", ""},
      {"\\\\server\\share\\browser.exe", "\\\\server\\share"},
      {"\\\\server\\share\\dir\\browser.exe", "\\\\server\\share\\dir"},
      {"//server/share/dir/b.exe", "\\\\server\\share\\dir"},
      {"\\\\?\\C:\\Apps\\b.exe", "\\\\?\\C:\\Apps"},
      {"\\\\?\\UNC\\server\\share\\b.exe", "\\\\?\\UNC\\server\\share"},
      {"\\dir\\b.exe", "\\dir"},
      {"Z:\\usr\\bin\\curl", "Z:\\usr\\bin"},
      {"C:\\", std::nullopt},
      {"C:", std::nullopt},
      {"\\\\server\\share", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& [path, directory] : cases) EXPECT_EQ(DirectoryName(path), directory) << path;
}

TEST(WindowsPathTest, Roots) {
  for (const char* root : {"C:\\", "c:", "\\", "\\\\server\\share", "\\\\?\\C:\\"}) {
    EXPECT_TRUE(IsPathRoot(root)) << root;
  }
  for (const char* not_root : {"", "C:\\x", "\\\\server\\share\\x", "x", "\\x"}) {
    EXPECT_FALSE(IsPathRoot(not_root)) << not_root;
  }
}

}  // namespace
}  // namespace tavlin
