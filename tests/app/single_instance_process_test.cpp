// The single-instance rule between real processes (Linux, and Windows under
// Wine): copies of a small probe program, which ends its older instances at
// start as the app does, started one after the other through the seam.
// Every copy has a name of this run's own, so that nothing else on the
// machine is ended, and every probe goes by itself after a minute.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "TavlinVerify.App/program/process_start.h"
#include "base/text/utf.h"
#include "platform/environment.h"
#include "platform/processes.h"
#include "platform/win32/process_types.h"

namespace tavlin::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#ifdef _WIN32
constexpr const char* kExecutableSuffix = ".exe";
#else
constexpr const char* kExecutableSuffix = "";
#endif

std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a literal plus a string.
std::string Joined(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) joined.append(part);
  return joined;
}

std::string ThisProcessId() {
  return std::to_string(platform::Get<platform::Environment>().GetCurrentProcessId());
}

// A folder of this test's own, removed with everything in it at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = fs::temp_directory_path() /
            Joined({"tavlin-instances-", ThisProcessId(), "-", std::to_string(ticks)});
    fs::create_directories(path_);
  }
  ~ScratchFolder() {
    // Windows lets a program's file go only once its process is gone.
    for (int attempt = 0; attempt < 50; ++attempt) {
      std::error_code error;
      fs::remove_all(path_, error);
      if (!error) return;
      std::this_thread::sleep_for(100ms);
    }
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The probes started by a test; whichever still runs at the end is ended.
class Probes {
 public:
  ~Probes() {
    platform::ProcessApi& api = platform::Get<platform::ProcessApi>();
    for (const platform::OwnedHandle& process : processes_) {
      if (api.WaitForSingleObject(process.get(), 0) == win32::WAIT_TIMEOUT) {
        api.TerminateProcess(process.get(), 1);
        api.WaitForSingleObject(process.get(), 10000);
      }
    }
  }

  // Starts `program` and waits until it has done its start (it then
  // creates `ready`). Null when it did not start or ended before that.
  win32::HANDLE Start(const fs::path& program, const fs::path& ready) {
    platform::ProcessApi& api = platform::Get<platform::ProcessApi>();
    std::u16string command_line =
        text::Utf8ToUtf16(CommandLineOf(Utf8Of(program), Joined({"\"", Utf8Of(ready), "\""})));
    win32::PROCESS_INFORMATION started{};
    if (!api.CreateProcessW(nullptr, command_line.data(), 0, 0, &started)) {
      ADD_FAILURE() << "CreateProcessW failed with code " << api.GetLastError();
      return nullptr;
    }
    const platform::OwnedHandle thread(started.hThread);
    processes_.emplace_back(started.hProcess);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(ready)) {
      if (api.WaitForSingleObject(started.hProcess, 10) != win32::WAIT_TIMEOUT) {
        ADD_FAILURE() << Utf8Of(program) << " ended before it was ready";
        return nullptr;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << Utf8Of(program) << " was not ready in time";
        return nullptr;
      }
    }
    return started.hProcess;
  }

 private:
  std::vector<platform::OwnedHandle> processes_;
};

fs::path Probe() {
  const std::string utf8 = platform::Get<platform::Environment>().GetModuleFileNameW();
  const fs::path self(std::u8string(utf8.begin(), utf8.end()));
  return self.parent_path() / (std::string("tavlin-instance-probe") + kExecutableSuffix);
}

TEST(SingleInstanceProcessTest, TheNewestInstanceEndsTheOlderOneOfItsNameInAnyCaseAndNoOther) {
  ASSERT_TRUE(fs::exists(Probe())) << Utf8Of(Probe());
  const ScratchFolder scratch;
  const std::string name = Joined({"tavlin-instance-", ThisProcessId()});
  std::string upper_name = name;
  for (char& c : upper_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The same program name in two letter cases, in two folders, and a copy under another name.
  const fs::path older = scratch.path() / "a" / (upper_name + kExecutableSuffix);
  const fs::path newer = scratch.path() / "b" / (name + kExecutableSuffix);
  const fs::path renamed = scratch.path() / "c" / (name + "-copy" + kExecutableSuffix);
  for (const fs::path& copy : {older, newer, renamed}) {
    fs::create_directories(copy.parent_path());
    fs::copy_file(Probe(), copy);
  }

  Probes probes;
  platform::ProcessApi& api = platform::Get<platform::ProcessApi>();
  const win32::HANDLE first = probes.Start(older, scratch.path() / "older.ready");
  const win32::HANDLE copy = probes.Start(renamed, scratch.path() / "renamed.ready");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(copy, nullptr);
  // Ready once it has ended the older instances: the first one is gone by then, or soon after.
  const win32::HANDLE second = probes.Start(newer, scratch.path() / "newer.ready");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(api.WaitForSingleObject(first, 20000), win32::WAIT_OBJECT_0);
  EXPECT_EQ(api.WaitForSingleObject(copy, 0), win32::WAIT_TIMEOUT);
  EXPECT_EQ(api.WaitForSingleObject(second, 0), win32::WAIT_TIMEOUT);
}

}  // namespace
}  // namespace tavlin::app
