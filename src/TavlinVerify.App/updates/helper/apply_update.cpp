/*
 * Applies one downloaded package to the installation around the helper and turns the outcome into
 * an exit code. RunUpdateHelper finds the helper's own path, opens the log beside it and parses
 * the arguments; ApplyUpdate then gives them to a Run, whose Apply checks the paths, waits,
 * verifies, extracts, swaps and starts the program, in that order. The swap begins only once the
 * new folder is fully extracted, so a failure before it leaves the old program where it was. Steps
 * that fail throw, and the handlers around them log, clean up and choose the exit code.
 */
#include "TavlinVerify.App/updates/helper/apply_update.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <thread>

#include "TavlinVerify.App/updates/install_layout.h"
#include "TavlinVerify.App/updates/release_package.h"
#include "base/text/strings.h"
#include "base/text/utf.h"
#include "platform/environment.h"
#include "platform/processes.h"

namespace tavlin::app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Compared only when a HelperLog is constructed, so a log may grow past this size during a run.
constexpr std::uintmax_t kMaxLogSize = 256 * 1024;

// Asks the file system whether both paths lead to the same file or folder, so two spellings of one
// folder match. A path that cannot be resolved sets the error and counts as different.
bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

// Runs `step` until it succeeds or the retry time is over; the last failure is thrown.
template <class Step>
void Retried(const ApplySettings& settings, Step&& step) {
  // Looked at only after a failure, so the step runs at least once even when retry_for is zero.
  // With the defaults, a step that fails at once is tried about 40 times: 10000 ms in pauses of
  // 250 ms.
  const Clock::time_point deadline = Clock::now() + settings.retry_for;
  for (;;) {
    try {
      step();
      return;
    } catch (const fs::filesystem_error&) {
      if (Clock::now() >= deadline) throw;
    }
    std::this_thread::sleep_for(settings.retry_pause);
  }
}

// A missing folder counts as removed, so callers need not look for it first. The throwing overload
// is needed, because Retried notices a failure only as an exception.
void RemoveAll(const ApplySettings& settings, const fs::path& folder) {
  Retried(settings, [&] { fs::remove_all(folder); });
}

class Run {
 public:
  Run(const ApplyCommand& command, const fs::path& helper, HelperLog& log, const ApplySettings& settings)
      : command_(command), helper_(helper), log_(log), settings_(settings) {}

  int Apply() {
    log_.Line("apply: process " + std::to_string(command_.wait_pid) + ", package " + Utf8OfPath(command_.package.filename()));
    const fs::path root = helper_.parent_path();
    if (!SameFile(command_.root, root)) return Refuse("the root folder is not the helper's installation");
    // Must come before ForRoot, which finds no installation without a current folder: after a
    // half-done swap the helper would otherwise refuse to run.
    RecoverInterruptedSwap(root);
    auto layout = InstallLayout::ForRoot(root);
    if (!layout) return Refuse("the root folder holds no installed program");
    layout_ = *layout;
    if (!SameFile(command_.package_dir, layout_.packages)) return Refuse("the package folder is not the installation's");
    if (!SameFile(command_.package.parent_path(), layout_.packages)) return Refuse("the package does not lie in the package folder");
    // Only the version is taken from the argument's file name. With the installed id
    // "tavlin-verify", "tavlin-verify-1.0.19-full.zip" yields 1.0.19, and the path is then rebuilt
    // from that.
    const auto version = VersionOfLocalPackage(Utf8OfPath(command_.package.filename()), layout_.installed.PackageId);
    if (!version) return Refuse("the package's file name is not one of the installed program's packages");
    // From here on only paths of the layout are used.
    const fs::path package = layout_.PackagePath(*version);
    // The working folder must not be one that is renamed below (Windows
    // refuses to rename a folder that a process works in).
    fs::current_path(root);

    // Any result but kApplyDone is returned without starting the program, since the old process
    // may still be running.
    if (const int waited = WaitForProcess(); waited != kApplyDone) return waited;
    if (!fs::is_regular_file(package)) {
      log_.Line("apply: the package file does not exist");
      return RestartOld(kApplyFailed);
    }

    // Declared outside the try because extraction and the final start still need the package and
    // its manifest.
    std::optional<ReleasePackage> checked;
    try {
      checked = ReleasePackage::Verify(package);
      const PackageManifest& manifest = checked->manifest();
      if (!text::EqualsIgnoreAsciiCase(manifest.PackageId, layout_.installed.PackageId) || manifest.Version != *version) {
        // Thrown as the type caught below, so that a mismatch also deletes the package.
        throw UpdateFormatError("The package's manifest names another package or version than its file name");
      }
    } catch (const UpdateFormatError& error) {
      log_.Line(std::string("apply: the package failed its check and is deleted: ") + error.what());
      std::error_code ignored;
      fs::remove(package, ignored);
      return RestartOld(kApplyFailed);
    }

    const fs::path staging = root / PathFromUtf8(kStagingFolderName);
    const fs::path old = root / PathFromUtf8(kOldFolderName);
    try {
      // Leftovers of an earlier run would otherwise mix with the files of this package.
      RemoveAll(settings_, staging);
      checked->ExtractTo(staging);
      // Tested while the old program is still in place, so a package without its executable never
      // reaches the swap.
      if (!fs::is_regular_file(staging / PathFromUtf8(checked->manifest().MainExe))) {
        throw UpdateFormatError("The extracted package lacks its program");
      }
      // The name must be free before the swap, as a folder cannot be renamed onto one that has
      // content. Losing this copy costs nothing: ForRoot has already found a current folder.
      RemoveAll(settings_, old);
    } catch (const std::exception& error) {
      log_.Line(std::string("apply: the package could not be extracted: ") + error.what());
      std::error_code ignored;
      fs::remove_all(staging, ignored);
      return RestartOld(kApplyFailed);
    }

    try {
      // From here until the second rename succeeds there is no current folder; a stop in between
      // is what RecoverInterruptedSwap repairs.
      Retried(settings_, [&] { settings_.rename(layout_.current, old); });
    } catch (const std::exception& error) {
      log_.Line(std::string("apply: the installed folder could not be moved aside: ") + error.what());
      std::error_code ignored;
      fs::remove_all(staging, ignored);
      return RestartOld(kApplyFailed);
    }
    try {
      Retried(settings_, [&] { settings_.rename(staging, layout_.current); });
    } catch (const std::exception& error) {
      log_.Line(std::string("apply: the new folder could not be put in place, rolling back: ") + error.what());
      try {
        // The name current is still free, because the rename onto it has just failed.
        Retried(settings_, [&] { settings_.rename(old, layout_.current); });
      } catch (const std::exception& rollback) {
        log_.Line(std::string("apply: the rollback failed; the old program is in ") + Utf8OfPath(old) + ": " + rollback.what());
        // Does not go through RestartOld, because current holds no program to start.
        return kApplyRollbackFailed;
      }
      std::error_code ignored;
      fs::remove_all(staging, ignored);
      return RestartOld(kApplyFailed);
    }
    log_.Line("apply: version " + version->ToString() + " is in place");
    try {
      RemoveAll(settings_, old);
    } catch (const std::exception& error) {
      // Deleted by the next update.
      log_.Line(std::string("apply: the old folder stays for now: ") + error.what());
    }
    if (!command_.restart) return kApplyDone;
    // Takes the executable's name from the new manifest; layout_.installed was read before the
    // swap and still describes the old version.
    return Start(checked->manifest().MainExe) ? kApplyDone : kApplyFailed;
  }

 private:
  int Refuse(const std::string& why) {
    log_.Line("apply: refused: " + why);
    return kApplyBadArguments;
  }

  // Acts only when current is missing and the old folder exists. A failed rename is just logged:
  // current is then still missing, so ForRoot makes Apply refuse.
  void RecoverInterruptedSwap(const fs::path& root) {
    const fs::path current = root / PathFromUtf8(kCurrentFolderName);
    const fs::path old = root / PathFromUtf8(kOldFolderName);
    std::error_code error;
    if (fs::exists(current, error) || !fs::is_directory(old, error)) return;
    log_.Line("apply: an earlier update stopped halfway; putting the old folder back");
    try {
      Retried(settings_, [&] { settings_.rename(old, current); });
    } catch (const std::exception& failure) {
      log_.Line(std::string("apply: the old folder could not be put back: ") + failure.what());
    }
  }

  // Returns kApplyDone once the process is gone, otherwise the exit code that Apply passes on.
  int WaitForProcess() {
    platform::ProcessApi& api = platform::Get<platform::ProcessApi>();
    const platform::OwnedHandle process(api.OpenProcess(win32::SYNCHRONIZE, 0, command_.wait_pid));
    if (!process) {
      // Read before any other call can replace the thread's last error.
      const win32::DWORD code = api.GetLastError();
      // No such process: it has exited already.
      if (code == win32::ERROR_INVALID_PARAMETER) return kApplyDone;
      log_.Line("apply: the process cannot be waited for: OpenProcess failed with code " + std::to_string(code));
      return kApplyFailed;
    }
    const win32::DWORD waited =
        api.WaitForSingleObject(process.get(), static_cast<win32::DWORD>(settings_.process_wait.count()));
    if (waited == win32::WAIT_OBJECT_0) return kApplyDone;
    if (waited == win32::WAIT_TIMEOUT) {
      log_.Line("apply: the process still runs; nothing was changed");
      return kApplyProcessStillRuns;
    }
    log_.Line("apply: the wait for the process failed with code " + std::to_string(api.GetLastError()));
    return kApplyFailed;
  }

  // Passes `result` through whether or not the start works, so the exit code tells of the failed
  // update.
  int RestartOld(int result) {
    if (command_.restart) Start(layout_.installed.MainExe);
    return result;
  }

  bool Start(const std::string& main_exe) {
    const fs::path program = layout_.current / PathFromUtf8(main_exe);
    try {
      // Set in the helper's own environment, for the new process to inherit.
      platform::Get<platform::Environment>().SetEnvironmentVariableW(kRestartedByUpdaterVariable, "1");
      std::u16string application = text::Utf8ToUtf16(Utf8OfPath(program));
      // Not const, because CreateProcessW may write into the command line buffer it is given.
      std::u16string command_line = text::Utf8ToUtf16(QuotedCommandLine(program, command_.restart_arguments));
      platform::ProcessApi& api = platform::Get<platform::ProcessApi>();
      win32::PROCESS_INFORMATION started{};
      if (!api.CreateProcessW(application.c_str(), command_line.data(), 0, 0, &started)) {
        log_.Line("apply: the program could not be started: CreateProcessW failed with code " +
                  std::to_string(api.GetLastError()));
        return false;
      }
      const platform::OwnedHandle started_process(started.hProcess);
      const platform::OwnedHandle started_thread(started.hThread);
      log_.Line("apply: started the program again");
      return true;
    } catch (const std::exception& error) {
      log_.Line(std::string("apply: the program could not be started: ") + error.what());
      return false;
    }
  }

  const ApplyCommand& command_;
  const fs::path& helper_;
  HelperLog& log_;
  const ApplySettings& settings_;
  // Empty until Apply has found the installation; RestartOld and Start may be called only after
  // that.
  InstallLayout layout_;
};

}  // namespace

HelperLog::HelperLog(fs::path file) : file_(std::move(file)) {
  std::error_code error;
  // For a missing file file_size returns the largest value, which passes the comparison, so the
  // error must be tested too. A log of exactly 256 KiB is kept.
  if (fs::file_size(file_, error) > kMaxLogSize && !error) fs::remove(file_, error);
}

// Opens and closes the file for each line, so lines already written survive if the helper stops
// abruptly. A file that cannot be opened is ignored, and the line still goes to standard error.
void HelperLog::Line(std::string_view text) {
  std::fprintf(stderr, "tavlin-update: %.*s\n", static_cast<int>(text.size()), text.data());
  std::ofstream out(file_, std::ios::binary | std::ios::app);
  out << text << '\n';
}

// Catches what Apply lets through, such as file system errors outside its own try blocks, so that
// they too end in a log line and an exit code.
int ApplyUpdate(const ApplyCommand& command, const fs::path& helper_executable, HelperLog& log,
                const ApplySettings& settings) {
  try {
    return Run(command, helper_executable, log, settings).Apply();
  } catch (const std::exception& error) {
    log.Line(std::string("apply: failed: ") + error.what());
    return kApplyFailed;
  }
}

int RunUpdateHelper(std::span<const std::string> arguments) {
  fs::path self;
  try {
    self = PathFromUtf8(platform::Get<platform::Environment>().GetModuleFileNameW());
  } catch (const std::exception& error) {
    // The log's place is derived from the helper's path, so without that path only standard error
    // is left.
    std::fprintf(stderr, "tavlin-update: %s\n", error.what());
    return kApplyFailed;
  }
  HelperLog log(self.parent_path() / PathFromUtf8(kHelperLogName));
  std::string error;
  const auto command = ParseApplyArguments(arguments, &error);
  if (!command) {
    log.Line("usage: " + error + "; tavlin-update [--silent] apply --package PKG --waitPid PID --rootDir ROOT "
             "--packageDir PKGS [--norestart] [-- ARGS...]");
    return kApplyBadArguments;
  }
  return ApplyUpdate(*command, self, log);
}

}  // namespace tavlin::app
