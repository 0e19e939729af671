#pragma once
// The update helper's one job: apply a downloaded full package to the
// installation it belongs to, once the program that asked for it has exited.
//
//  1. The paths must be the helper's own installation: ROOT the folder of
//     the helper, the package folder ROOT/packages, and the package a file
//     of it with a local package name of the installed id. Nothing else is
//     touched, whatever the arguments say.
//  2. Wait for the process (at most `process_wait`, about a minute). One
//     that still runs then is left alone and nothing is changed.
//  3. Check the package again (its archive, every entry, its manifest's id
//     and version against its name). A package that fails is deleted, so
//     that it does not wait to be applied for ever.
//  4. Extract it into ROOT/staging, then swap by renames: ROOT/current
//     becomes ROOT/current-old, ROOT/staging becomes ROOT/current. When the
//     second rename fails, the first is undone (the rollback).
//  5. Start the program again (the manifest's MainExe in ROOT/current, with
//     the restart arguments and TAVLIN_UPDATE_RESTARTED=1 in its
//     environment), unless --norestart; after a failure after step 2 the
//     old program is started again instead. Delete ROOT/current-old.
//
// A crash between the two renames leaves ROOT/current-old without
// ROOT/current; the next run of the helper puts it back first.
//
// Thread contract: one run per process; the helper has no other threads.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "TavlinVerify.App/updates/apply_command.h"

namespace tavlin::app {

// The helper's exit codes.
inline constexpr int kApplyDone = 0;
inline constexpr int kApplyFailed = 1;             // nothing changed, or rolled back
inline constexpr int kApplyBadArguments = 2;
inline constexpr int kApplyProcessStillRuns = 3;
inline constexpr int kApplyRollbackFailed = 4;     // ROOT/current-old holds the old program

// What the helper writes of its work: to the standard error stream and to
// ROOT/tavlin-update.log (restarted when it grows past 256 KiB). Lines say
// what failed and where, never what a file held.
class HelperLog {
 public:
  explicit HelperLog(std::filesystem::path file);
  void Line(std::string_view text);

 private:
  std::filesystem::path file_;
};

struct ApplySettings {
  std::chrono::milliseconds process_wait{60000};
  // A rename or a removal that fails is tried again for this long: a file
  // of the old program may still be held for a moment after its exit.
  std::chrono::milliseconds retry_for{10000};
  std::chrono::milliseconds retry_pause{250};
  // The renames, replaceable by tests to make one fail.
  std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)> rename =
      [](const std::filesystem::path& from, const std::filesystem::path& to) { std::filesystem::rename(from, to); };
};

// Runs `command` for the helper at `helper_executable`; returns the exit code.
int ApplyUpdate(const ApplyCommand& command, const std::filesystem::path& helper_executable, HelperLog& log,
                const ApplySettings& settings = {});

// The helper's main: its arguments without the program's name.
int RunUpdateHelper(std::span<const std::string> arguments);

}  // namespace tavlin::app
