#pragma once
// The running processes of the machine, from a Toolhelp snapshot.

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/types.h"

namespace tavlin {

struct RunningProcess {
  win32::DWORD id = 0;
  // The image file name without its directory and a trailing ".exe" in any case.
  std::string name;
};

// Every running process, whoever runs it, in the system's order. A
// snapshot that cannot be taken or read throws Win32Error.
std::vector<RunningProcess> ListRunningProcesses();

// "chrome" for "chrome.exe", "C:\x\Chrome.EXE" and "chrome".
std::string ProcessNameOfImageFile(std::string_view file);

}  // namespace tavlin
