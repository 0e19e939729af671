#pragma once
// The command between the app and its update helper:
//
//   tavlin-update [--silent] apply --package PKG --waitPid PID --rootDir ROOT
//                 --packageDir PKGS [--silent] [--norestart] [-- ARGS...]
//
// The helper waits for process PID to exit, applies the package PKG to the
// installation ROOT and starts the program again with ARGS, unless
// --norestart. --silent may come before the command (the app writes it
// there) or among its options.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/types.h"

namespace tavlin::app {

// Set to "1" in the environment of a program that the helper started
// again, so that its start-up does not apply the same package once more.
inline constexpr std::string_view kRestartedByUpdaterVariable = "TAVLIN_UPDATE_RESTARTED";

struct ApplyCommand {
  std::filesystem::path package;
  std::filesystem::path root;
  std::filesystem::path package_dir;
  win32::DWORD wait_pid = 0;
  bool silent = false;
  bool restart = true;
  std::vector<std::string> restart_arguments;

  bool operator==(const ApplyCommand&) const = default;
};

// The helper's arguments for `command`, without the program's name.
std::vector<std::string> ApplyArguments(const ApplyCommand& command);

// The command of the helper's arguments (without the program's name), or
// none with `error` saying what is wrong with them.
std::optional<ApplyCommand> ParseApplyArguments(std::span<const std::string> arguments, std::string* error);

// One argument quoted for a Windows command line, so that the C runtime's
// splitting gives it back unchanged.
std::string QuoteArgument(std::string_view argument);
// `program` (in quotation marks) and the quoted arguments, one command line.
std::string QuotedCommandLine(const std::filesystem::path& program, std::span<const std::string> arguments);

}  // namespace tavlin::app
