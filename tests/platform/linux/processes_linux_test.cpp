// The Linux process functions against this machine's /proc.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/text/utf.h"
#include "platform/linux/linux_processes.h"
#include "platform/wide_fields.h"

extern char** environ;

namespace tavlin::platform::linux_standin {
namespace {

using namespace win32;

// Gives the image path as UTF-8, or nothing when the query fails; the caller can then still read
// the reason from GetLastError. The size goes in as the buffer's capacity and comes back as the
// path's length, which is what the buffer is cut to.
std::optional<std::string> ImagePath(LinuxProcessApi& api, HANDLE process) {
  std::u16string buffer(32768, u'\0');
  DWORD size = static_cast<DWORD>(buffer.size());
  if (!api.QueryFullProcessImageNameW(process, PROCESS_NAME_WIN32, buffer.data(), &size)) return std::nullopt;
  buffer.resize(size);
  return text::Utf16ToUtf8(buffer);
}

// A child of this test that sleeps for half a minute; 0 when it cannot start.
pid_t SpawnSleep() {
  // posix_spawnp looks for the program on PATH and returns an error number instead of setting
  // errno, so 0 means started. The child belongs to this process: the caller has to kill it and
  // wait for it, or it stays behind as a zombie.
  pid_t child = 0;
  const char* argv[] = {"sleep", "30", nullptr};
  return ::posix_spawnp(&child, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ) == 0 ? child : 0;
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
  // "Z:\" alone already fills three units, so no path of a program fits and the call has to report
  // the short buffer.
  DWORD tiny = 3;
  char16_t small[3];
  EXPECT_FALSE(api.QueryFullProcessImageNameW(self, PROCESS_NAME_WIN32, small, &tiny));
  EXPECT_EQ(api.GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_TRUE(api.CloseHandle(self));
  // Closing ends the handle's life at once, so a second close of the same value is an error.
  EXPECT_FALSE(api.CloseHandle(self));
  EXPECT_EQ(api.GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(LinuxProcessesTest, NoProcessCannotBeOpened) {
  LinuxProcessApi api;
  EXPECT_EQ(api.OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, 0, 0), nullptr);
  EXPECT_EQ(api.GetLastError(), ERROR_INVALID_PARAMETER);
  // 0x7FFFFFF0 is still positive as a pid_t but far above the largest process id Linux gives out
  // (4194304), so no running process can have it.
  EXPECT_EQ(api.OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, 0, 0x7FFFFFF0), nullptr);
  EXPECT_EQ(api.GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(LinuxProcessesTest, AHandleKeepsNamingItsProcessAfterItEnds) {
  const pid_t child = SpawnSleep();
  ASSERT_GT(child, 0);
  LinuxProcessApi api;
  const HANDLE process = api.OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, 0, static_cast<DWORD>(child));
  ASSERT_NE(process, nullptr);
  // Read while the child still runs, to show that the later failure comes from its end and not
  // from the handle.
  const auto path = ImagePath(api, process);
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->ends_with("\\sleep")) << *path;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The waitpid has removed the child's /proc entry. The handle itself is still valid, hence a
  // general failure and not ERROR_INVALID_HANDLE.
  EXPECT_EQ(ImagePath(api, process), std::nullopt);
  EXPECT_EQ(api.GetLastError(), ERROR_GEN_FAILURE);
  api.CloseHandle(process);
}

TEST(LinuxProcessesTest, ASnapshotListsThisProcessByItsImageFileName) {
  LinuxProcessApi api;
  const HANDLE snapshot = api.CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE());
  PROCESSENTRY32W entry{};
  // The Windows contract wants the record's size set before the first call.
  entry.dwSize = sizeof entry;
  bool found = false;
  // Starting from 0 and demanding a larger id at each step proves ascending order, no duplicates
  // and no process 0.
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
  // The walk stops on any false result; this code tells the plain end of the list from a failure.
  EXPECT_EQ(api.GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(found);
  EXPECT_GT(count, 1u);
  // Process 1 runs for every user; its name is known even when its link is not readable.
  ASSERT_TRUE(api.Process32FirstW(snapshot, &entry));
  // Process32FirstW starts the same snapshot over, and ascending order puts process 1 in front.
  EXPECT_EQ(entry.th32ProcessID, 1u);
  EXPECT_FALSE(WideFieldText(entry.szExeFile, MAX_PATH).empty());
  EXPECT_TRUE(api.CloseHandle(snapshot));
}

TEST(LinuxProcessesTest, ACommandLineIsSplitAsTheWindowsRuntimeSplitsIt) {
  struct Case {
    const char* line;
    std::vector<std::string> arguments;
  };
  // These are C++ literals, so each pair of backslashes stands for one in the line. The first
  // argument has its own rule: marks group and backslashes stay as written. In the later ones a
  // doubled mark inside a group gives one literal mark, so "a""b" becomes a"b, and an unclosed
  // group runs to the end of the line.
  const Case cases[] = {
      {"", {}},
      {"explorer ms-settings:privacy-location", {"explorer", "ms-settings:privacy-location"}},
      {"\"explorer\" ms-settings:privacy-location", {"explorer", "ms-settings:privacy-location"}},
      {"\"C:\\Program Files\\a b.exe\" x", {"C:\\Program Files\\a b.exe", "x"}},
      {"C:\\dir\\\"odd name\"\\p.exe", {"C:\\dir\\odd name\\p.exe"}},  // no escapes in the program
      {"p  \t a   b ", {"p", "a", "b"}},
      {"p \"a b\" c", {"p", "a b", "c"}},
      {"p a\"b c\"d", {"p", "ab cd"}},
      {"p \"a\"\"b\"", {"p", "a\"b"}},
      {"p \\\\\"a b\"", {"p", "\\a b"}},     // 2n backslashes: n, and the mark groups
      {"p \\\\\\\"a", {"p", "\\\"a"}},      // 2n+1: n and a literal mark
      {"p a\\\\b c\\", {"p", "a\\\\b", "c\\"}},  // not before a mark: as written
      {"p \"unclosed group", {"p", "unclosed group"}},
      {"p \"\"", {"p", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(ArgumentsOfCommandLine(c.line), c.arguments) << c.line;
}

// Starts `command_line` through the stand-in; the handles of a started process or none.
std::optional<PROCESS_INFORMATION> Start(LinuxProcessApi& api, const std::string& command_line) {
  std::u16string line = text::Utf8ToUtf16(command_line);
  PROCESS_INFORMATION started{};
  // With no application name the program is taken from the line's first argument. CreateProcessW
  // may write into its command line on Windows, so it gets a local, writable copy. On success the
  // caller owns both hProcess and hThread.
  if (!api.CreateProcessW(nullptr, line.data(), 0, 0, &started)) return std::nullopt;
  return started;
}

TEST(LinuxProcessesTest, AProgramOnTheSearchPathIsStartedEndedAndWaitedFor) {
  LinuxProcessApi api;
  const auto started = Start(api, "\"sleep\" 30");
  ASSERT_TRUE(started);
  EXPECT_NE(started->dwProcessId, 0u);
  // On Linux a process's first thread has the process's own id.
  EXPECT_EQ(started->dwThreadId, started->dwProcessId);
  const HANDLE process = started->hProcess;
  EXPECT_EQ(ImagePath(api, process).value_or("").ends_with("\\sleep"), true);
  // A timeout of 0 only polls; the 20 ms wait below takes the path that really waits. Both must
  // find the child running.
  EXPECT_EQ(api.WaitForSingleObject(process, 0), WAIT_TIMEOUT);
  EXPECT_EQ(api.WaitForSingleObject(process, 20), WAIT_TIMEOUT);

  // Another handle to it, opened for ending it.
  const HANDLE opened = api.OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, 0, started->dwProcessId);
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(api.TerminateProcess(opened, 1));
  EXPECT_EQ(api.WaitForSingleObject(opened, 10000), WAIT_OBJECT_0);
  // The end is seen through the first handle too, so even an endless wait returns.
  EXPECT_EQ(api.WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(api.CloseHandle(opened));
  EXPECT_TRUE(api.CloseHandle(started->hThread));
  EXPECT_TRUE(api.CloseHandle(process));

  // The next start reaps it.
  const auto next = Start(api, "true");
  ASSERT_TRUE(next);
  // -1 with ECHILD means the first child has already been collected, although its handles were
  // closed before. WNOHANG keeps the test from hanging if it were still running.
  EXPECT_EQ(::waitpid(static_cast<pid_t>(started->dwProcessId), nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(api.WaitForSingleObject(next->hProcess, 10000), WAIT_OBJECT_0);
  api.CloseHandle(next->hThread);
  api.CloseHandle(next->hProcess);
}

TEST(LinuxProcessesTest, AStartedChildsExitCodeIsKnownBeforeAndAfterItIsReaped) {
  LinuxProcessApi api;
  const auto started = Start(api, "sh -c \"exit 3\"");
  ASSERT_TRUE(started);
  ASSERT_EQ(api.WaitForSingleObject(started->hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  // First reading: the child has ended, but no later start has reaped it yet.
  ASSERT_TRUE(api.GetExitCodeProcess(started->hProcess, &code));
  EXPECT_EQ(code, 3u);
  // The next start reaps it; its code stays known.
  const auto sleeper = Start(api, "sleep 30");
  ASSERT_TRUE(sleeper);
  ASSERT_TRUE(api.GetExitCodeProcess(started->hProcess, &code));
  EXPECT_EQ(code, 3u);
  ASSERT_TRUE(api.GetExitCodeProcess(sleeper->hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // Ended by a signal: 128 and its number.
  ASSERT_TRUE(api.TerminateProcess(sleeper->hProcess, 1));
  ASSERT_EQ(api.WaitForSingleObject(sleeper->hProcess, 10000), WAIT_OBJECT_0);
  ASSERT_TRUE(api.GetExitCodeProcess(sleeper->hProcess, &code));
  // SIGKILL is 9, so the code is 137; the 1 given to TerminateProcess does not appear in it.
  EXPECT_EQ(code, 128u + SIGKILL);
  // Another process's end is not this stand-in's to know.
  const HANDLE self = api.OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, 0, static_cast<DWORD>(::getpid()));
  ASSERT_NE(self, nullptr);
  ASSERT_TRUE(api.GetExitCodeProcess(self, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  for (const HANDLE handle : {self, started->hProcess, started->hThread, sleeper->hProcess, sleeper->hThread}) {
    api.CloseHandle(handle);
  }
}

TEST(LinuxProcessesTest, AProgramThatIsNowhereIsNotFound) {
  LinuxProcessApi api;
  EXPECT_FALSE(Start(api, "\"explorer\" ms-settings:privacy-location"));
  EXPECT_EQ(api.GetLastError(), ERROR_FILE_NOT_FOUND);
  // The quoted empty string splits into an empty program name, which is a bad argument and not a
  // search that found nothing.
  EXPECT_FALSE(Start(api, "\"\" x"));
  EXPECT_EQ(api.GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(LinuxProcessesTest, EndingAndWaitingNeedTheirAccessAndAProcessThatRuns) {
  const pid_t child = SpawnSleep();
  ASSERT_GT(child, 0);
  LinuxProcessApi api;
  // This handle carries neither PROCESS_TERMINATE nor SYNCHRONIZE, so both ending and waiting are
  // refused while the child keeps running.
  const HANDLE query = api.OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, 0, static_cast<DWORD>(child));
  ASSERT_NE(query, nullptr);
  EXPECT_FALSE(api.TerminateProcess(query, 1));
  EXPECT_EQ(api.GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(api.WaitForSingleObject(query, 0), WAIT_FAILED);
  EXPECT_EQ(api.GetLastError(), ERROR_ACCESS_DENIED);

  const HANDLE wait_only = api.OpenProcess(SYNCHRONIZE, 0, static_cast<DWORD>(child));
  const HANDLE end = api.OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, 0, static_cast<DWORD>(child));
  ASSERT_NE(wait_only, nullptr);
  ASSERT_NE(end, nullptr);
  EXPECT_FALSE(api.TerminateProcess(wait_only, 1));
  EXPECT_TRUE(api.TerminateProcess(end, 1));
  EXPECT_EQ(api.WaitForSingleObject(wait_only, 10000), WAIT_OBJECT_0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // Gone for good: it cannot be ended again, and a wait ends at once.
  EXPECT_FALSE(api.TerminateProcess(end, 1));
  EXPECT_EQ(api.GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(api.WaitForSingleObject(end, INFINITE), WAIT_OBJECT_0);
  // Once reaped, the id names nothing and cannot be opened, while the handles opened earlier still
  // answer.
  EXPECT_EQ(api.OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, 0, static_cast<DWORD>(child)), nullptr);
  EXPECT_EQ(api.GetLastError(), ERROR_INVALID_PARAMETER);

  const HANDLE snapshot = api.CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // A snapshot is an open handle but not something to wait for, so the error is about the handle
  // and not about access.
  EXPECT_EQ(api.WaitForSingleObject(snapshot, 0), WAIT_FAILED);
  EXPECT_EQ(api.GetLastError(), ERROR_INVALID_HANDLE);
  for (HANDLE h : {query, wait_only, end, snapshot}) EXPECT_TRUE(api.CloseHandle(h));
}

}  // namespace
}  // namespace tavlin::platform::linux_standin
