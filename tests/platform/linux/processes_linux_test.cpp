// The Linux process functions against this machine's /proc.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "base/text/utf.h"
#include "platform/linux/linux_processes.h"
#include "platform/wide_fields.h"

extern char** environ;

namespace tavlin::platform::linux_standin {
namespace {

using namespace win32;

std::optional<std::string> ImagePath(LinuxProcessApi& api, HANDLE process) {
  std::u16string buffer(32768, u'\0');
  DWORD size = static_cast<DWORD>(buffer.size());
  if (!api.QueryFullProcessImageNameW(process, PROCESS_NAME_WIN32, buffer.data(), &size)) return std::nullopt;
  buffer.resize(size);
  return text::Utf16ToUtf8(buffer);
}

TEST(LinuxProcessesTest, LinuxPathsAreShownOnDriveZ) {
  EXPECT_EQ(DrivePathOf("/usr/bin/curl"), "Z:\\usr\\bin\\curl");
  EXPECT_EQ(DrivePathOf("/"), "Z:\\");
}

TEST(LinuxProcessesTest, TheImagePathOfThisProcess) {
  LinuxProcessApi api;
  const HANDLE self = api.OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, 0, ::getpid());
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(ImagePath(api, self), DrivePathOf(std::filesystem::read_symlink("/proc/self/exe").string()));
  DWORD tiny = 3;
  char16_t small[3];
  EXPECT_FALSE(api.QueryFullProcessImageNameW(self, PROCESS_NAME_WIN32, small, &tiny));
  EXPECT_EQ(api.GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_TRUE(api.CloseHandle(self));
  EXPECT_FALSE(api.CloseHandle(self));
  EXPECT_EQ(api.GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(LinuxProcessesTest, NoProcessCannotBeOpened) {
  LinuxProcessApi api;
  EXPECT_EQ(api.OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, 0, 0), nullptr);
  EXPECT_EQ(api.GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(api.OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, 0, 0x7FFFFFF0), nullptr);
  EXPECT_EQ(api.GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(LinuxProcessesTest, AHandleKeepsNamingItsProcessAfterItEnds) {
  pid_t child = 0;
  const char* argv[] = {"sleep", "30", nullptr};
  ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  LinuxProcessApi api;
  const HANDLE process = api.OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, 0, static_cast<DWORD>(child));
  ASSERT_NE(process, nullptr);
  const auto path = ImagePath(api, process);
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->ends_with("\\sleep")) << *path;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(ImagePath(api, process), std::nullopt);
  EXPECT_EQ(api.GetLastError(), ERROR_GEN_FAILURE);
  api.CloseHandle(process);
}

TEST(LinuxProcessesTest, ASnapshotListsThisProcessByItsImageFileName) {
  LinuxProcessApi api;
  const HANDLE snapshot = api.CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE());
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  bool found = false;
  DWORD previous = 0;
  std::size_t count = 0;
  for (BOOL more = api.Process32FirstW(snapshot, &entry); more; more = api.Process32NextW(snapshot, &entry)) {
    ++count;
    EXPECT_GT(entry.th32ProcessID, previous);
    previous = entry.th32ProcessID;
    if (entry.th32ProcessID == static_cast<DWORD>(::getpid())) {
      found = true;
      EXPECT_EQ(WideFieldText(entry.szExeFile, MAX_PATH),
                std::filesystem::read_symlink("/proc/self/exe").filename().string());
      EXPECT_EQ(entry.th32ParentProcessID, static_cast<DWORD>(::getppid()));
      EXPECT_GE(entry.cntThreads, 1u);
    }
  }
  EXPECT_EQ(api.GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(found);
  EXPECT_GT(count, 1u);
  // Process 1 runs for every user; its name is known even when its link is not readable.
  ASSERT_TRUE(api.Process32FirstW(snapshot, &entry));
  EXPECT_EQ(entry.th32ProcessID, 1u);
  EXPECT_FALSE(WideFieldText(entry.szExeFile, MAX_PATH).empty());
  EXPECT_TRUE(api.CloseHandle(snapshot));
}

}  // namespace
}  // namespace tavlin::platform::linux_standin
