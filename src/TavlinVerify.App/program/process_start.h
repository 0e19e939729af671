#pragma once
// Starting another program, as a plain process start without the shell:
// the program is looked up on the executable search path, the new process
// gets the app's environment and current directory, and it is neither
// waited for nor kept (its handles are closed at once).
//
// Thread contract: any thread; the call returns once the process has been
// created.

#include <string>
#include <string_view>

namespace tavlin::app {

// The program and argument of the open-settings action: the location page
// of the Windows privacy settings. (Linux has no such program: there the
// start fails with ERROR_FILE_NOT_FOUND.)
inline constexpr std::string_view kLocationSettingsProgram = "explorer";
inline constexpr std::string_view kLocationSettingsArgument = "ms-settings:privacy-location";

// The command line of a start: the program in quotation marks, so that it
// says exactly which part names the file to run, then the arguments as
// written. Throws InvalidArgumentError for an empty program or one with a
// quotation mark.
std::string CommandLineOf(std::string_view program, std::string_view arguments);

// Starts `program` with `arguments`. Throws Win32Error, with the code of
// the failed start and a message naming the program, when it cannot be
// started.
void StartProcess(std::string_view program, std::string_view arguments);

// The first step of the open-settings action: starts "explorer" with
// "ms-settings:privacy-location". Throws as StartProcess does.
void StartLocationSettings();

}  // namespace tavlin::app
