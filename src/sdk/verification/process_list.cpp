/*
 * Lists the running processes by walking a Toolhelp snapshot and reducing each image file name to
 * a bare process name. The name reduction is a pure text function that also accepts full paths.
 */
#include "sdk/verification/process_list.h"

#include "base/errors.h"
#include "base/text/strings.h"
#include "platform/processes.h"
#include "platform/wide_fields.h"

namespace tavlin {

using namespace win32;

std::vector<RunningProcess> ListRunningProcesses() {
  platform::ProcessApi& api = platform::Get<platform::ProcessApi>();
  const platform::OwnedHandle snapshot(api.CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) throw Win32Error("CreateToolhelp32Snapshot", api.GetLastError());

  std::vector<RunningProcess> processes;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is set beforehand.
  entry.dwSize = sizeof entry;
  const char* call = "Process32FirstW";
  for (BOOL more = api.Process32FirstW(snapshot.get(), &entry); more;
       more = api.Process32NextW(snapshot.get(), &entry)) {
    call = "Process32NextW";
    processes.push_back(RunningProcess{
        entry.th32ProcessID, ProcessNameOfImageFile(platform::WideFieldText(entry.szExeFile, MAX_PATH))});
  }
  // The loop stops alike at the end of the list and on a failure; only the last error tells them
  // apart. It must be read before another system call replaces it.
  const DWORD error = api.GetLastError();
  if (error != ERROR_NO_MORE_FILES) throw Win32Error(call, error);
  return processes;
}

std::string ProcessNameOfImageFile(std::string_view file) {
  const std::size_t separator = file.find_last_of("\\/");
  if (separator != std::string_view::npos) file.remove_prefix(separator + 1);
  // Only one suffix goes: "a.exe.exe" becomes "a.exe", and ".exe" alone becomes the empty text.
  if (file.size() >= 4 && text::EqualsIgnoreAsciiCase(file.substr(file.size() - 4), ".exe")) {
    file.remove_suffix(4);
  }
  return std::string(file);
}

}  // namespace tavlin
