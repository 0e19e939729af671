/*
 * Builds a quoted command line and hands it to CreateProcessW through the platform's process
 * interface, turning a refused start into a Win32Error.
 */
#include "TavlinVerify.App/program/process_start.h"

#include "base/errors.h"
#include "base/text/utf.h"
#include "platform/processes.h"
#include "platform/win32/process_types.h"

namespace tavlin::app {

// A quotation mark inside the name would end the quoted part early and turn the rest into
// arguments. For the settings page the result is "explorer" ms-settings:privacy-location, with
// only the program quoted.
std::string CommandLineOf(std::string_view program, std::string_view arguments) {
  if (program.empty() || program.find('"') != std::string_view::npos) {
    throw InvalidArgumentError("A program to start needs a name without quotation marks");
  }
  std::string command_line(1, '"');
  command_line.append(program).append(1, '"');
  if (!arguments.empty()) command_line.append(1, ' ').append(arguments);
  return command_line;
}

void StartProcess(std::string_view program, std::string_view arguments) {
  // Writable, as CreateProcessW wants it.
  std::u16string command_line = text::Utf8ToUtf16(CommandLineOf(program, arguments));
  platform::ProcessApi& api = platform::Get<platform::ProcessApi>();
  win32::PROCESS_INFORMATION started{};
  if (!api.CreateProcessW(nullptr, command_line.data(), 0, 0, &started)) {
    // Read before the message is built, since later calls may overwrite the thread's last error.
    const win32::DWORD code = api.GetLastError();
    throw Win32Error(code, "The program \"" + std::string(program) +
                               "\" could not be started: CreateProcessW failed with code " +
                               std::to_string(code));
  }
  // Neither waited for nor kept.
  const platform::OwnedHandle process(started.hProcess);
  // Closing both handles on return does not end the started process.
  const platform::OwnedHandle thread(started.hThread);
}

void StartLocationSettings() { StartProcess(kLocationSettingsProgram, kLocationSettingsArgument); }

}  // namespace tavlin::app
