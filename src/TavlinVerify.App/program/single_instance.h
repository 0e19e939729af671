#pragma once
// The single-instance rule of the app: the newest process wins. At start
// the new process ends every other process whose process name equals its
// own (the executable's file name without its directory and ".exe",
// letter case ignored), one after the other in the order of the process
// list: each is told to terminate and given up to 5000 ms to exit. A
// process that cannot be opened or terminated (gone already, another
// user's, ...) or that has not exited in time is left alone, without a
// report; no prompt, no message. A program started under another file name
// is never ended.
//
// Thread contract: called once, by Main as it starts; it blocks
// for up to 5000 ms per older instance.

#include <chrono>
#include <string>

#include "platform/win32/types.h"
#include "sdk/verification/process_list.h"

namespace tavlin::app {

struct ProcessIdentity {
  win32::DWORD id = 0;
  std::string name;  // as RunningProcess::name has it
};

// The longest wait for an older instance to exit after it was told to.
inline constexpr std::chrono::milliseconds kOlderInstanceExitWait{5000};
// The exit code an ended instance is given (on Linux it ends by SIGKILL).
inline constexpr win32::UINT kEndedInstanceExitCode = 1;

// This process's id and name. Throws Win32Error when its executable's path
// cannot be read.
ProcessIdentity CurrentProcessIdentity();

// True when `process` is not the current process.
bool IsOtherInstance(const RunningProcess& process, const ProcessIdentity& current);

// Ends the older instances as described above. Only a failure to name this
// process or to list the running ones (Win32Error) leaves it.
void EndOlderInstances();

}  // namespace tavlin::app
