#pragma once
// Processes on Linux, from /proc.
//
// A process handle holds a descriptor of the process's /proc directory, so
// it keeps naming that very process even when its id is reused. The image
// path is the target of /proc/PID/exe, shown in the drive-letter form that
// Windows code expects, the Linux root being drive Z: (Z:\usr\bin\curl);
// it cannot be read for another user's process without the rights to look
// (ERROR_ACCESS_DENIED) nor for a kernel thread (ERROR_GEN_FAILURE).
//
// A snapshot lists the processes in id order. A process's image file name
// is the name of the file /proc/PID/exe points to; where that link cannot be
// read, it is the kernel's name for the process (/proc/PID/comm, which the
// kernel cuts to 15 bytes), or the file name of its first argument when
// that begins with the cut name.

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/processes.h"

namespace tavlin::platform::linux_standin {

// "Z:\usr\bin\curl" for "/usr/bin/curl".
std::string DrivePathOf(std::string_view linux_path);

class LinuxProcessApi final : public ProcessApi {
 public:
  win32::HANDLE OpenProcess(win32::DWORD desired_access, win32::BOOL inherit_handle,
                            win32::DWORD process_id) override;
  win32::BOOL QueryFullProcessImageNameW(win32::HANDLE process, win32::DWORD flags,
                                         win32::WCHAR* name, win32::DWORD* size) override;
  win32::HANDLE CreateToolhelp32Snapshot(win32::DWORD flags, win32::DWORD process_id) override;
  win32::BOOL Process32FirstW(win32::HANDLE snapshot, win32::PROCESSENTRY32W* entry) override;
  win32::BOOL Process32NextW(win32::HANDLE snapshot, win32::PROCESSENTRY32W* entry) override;
  win32::BOOL CloseHandle(win32::HANDLE handle) override;
  win32::DWORD GetLastError() override;

 private:
  struct Handle {
    int proc_dir = -1;  // a process handle
    std::vector<win32::PROCESSENTRY32W> entries;  // a snapshot
    std::size_t next = 0;
  };
  win32::HANDLE Register(Handle handle);
  win32::BOOL NextEntry(win32::HANDLE snapshot, win32::PROCESSENTRY32W* entry, bool first);

  std::mutex mutex_;
  std::map<std::uintptr_t, Handle> handles_;
  std::uintptr_t next_handle_ = 0x100;
};

}  // namespace tavlin::platform::linux_standin
