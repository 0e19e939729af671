// The headers of the executable image itself: every Windows program of the
// project is linked Terminal-Server-aware, so that on a Remote Desktop
// session host Windows spares it the shims of legacy programs (a per-user
// Windows directory, INI files and registry keys mapped per user).

#include <gtest/gtest.h>

#include "platform/windows/win32_api.h"

namespace tavlin::testing {
namespace {

TEST(PeHeaderWinTest, ThisExecutableIsMarkedTerminalServerAware) {
  const auto* image = reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr));
  ASSERT_NE(image, nullptr);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image + dos->e_lfanew);
  ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
  ASSERT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
  EXPECT_NE(nt->OptionalHeader.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE, 0);
}

}  // namespace
}  // namespace tavlin::testing
