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
//
// A handle opened with PROCESS_TERMINATE or SYNCHRONIZE also holds a pidfd
// of the process (pidfd_open; where the kernel has none, the process id and
// its /proc directory serve). TerminateProcess sends SIGKILL, Linux's
// counterpart, so the exit code asked for is not the one the process ends
// with; a process that this user may not signal cannot be opened to be
// ended (ERROR_ACCESS_DENIED). WaitForSingleObject waits for the pidfd
// (poll) and counts a zombie as exited.
//
// CreateProcessW splits the command line by the rules of the Windows C
// runtime and starts the program with posix_spawnp (posix_spawn when an
// application name is given), with the signal mask and dispositions of a
// fresh process; creation flags and handle inheritance have no Linux
// meaning and are not looked at. A program that is not found fails with
// ERROR_FILE_NOT_FOUND. The started children are reaped at the next start
// once they have exited, so none stays a zombie for long.
//
// GetExitCodeProcess knows how a process ended only for a child started
// here (Linux tells nobody else): its exit status, or 128 plus the number
// of the signal that ended it. For any other process that has exited it
// fails with ERROR_NOT_SUPPORTED.

#include <sys/types.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/processes.h"

namespace tavlin::platform::linux_standin {

// "Z:\usr\bin\curl" for "/usr/bin/curl".
std::string DrivePathOf(std::string_view linux_path);

// The arguments of a Windows command line as the C runtime splits them: the
// first (the program) runs to the next white space, or is the text between
// its quotation marks; in the rest, quotation marks group and are removed,
// "" inside a group is a quotation mark, and backslashes are literal unless
// they come before a quotation mark (2n of them give n and the mark groups;
// 2n+1 give n and a literal mark).
std::vector<std::string> ArgumentsOfCommandLine(std::string_view command_line);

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
  win32::BOOL TerminateProcess(win32::HANDLE process, win32::UINT exit_code) override;
  win32::DWORD WaitForSingleObject(win32::HANDLE handle, win32::DWORD milliseconds) override;
  win32::BOOL CreateProcessW(const win32::WCHAR* application_name, win32::WCHAR* command_line,
                             win32::BOOL inherit_handles, win32::DWORD creation_flags,
                             win32::PROCESS_INFORMATION* information) override;
  win32::BOOL GetExitCodeProcess(win32::HANDLE process, win32::DWORD* exit_code) override;

 private:
  struct Handle {
    int proc_dir = -1;  // a process handle
    int pidfd = -1;     // with PROCESS_TERMINATE or SYNCHRONIZE, where the kernel has pidfds
    pid_t pid = 0;
    win32::DWORD access = 0;
    std::vector<win32::PROCESSENTRY32W> entries;  // a snapshot
    std::size_t next = 0;
  };
  win32::HANDLE Register(Handle handle);
  win32::BOOL NextEntry(win32::HANDLE snapshot, win32::PROCESSENTRY32W* entry, bool first);
  // A copy of a process handle's descriptors (closed by the caller), so that
  // a wait goes on safely while another thread closes the handle; none with
  // the error set.
  std::optional<Handle> DuplicateProcessHandle(win32::HANDLE handle, win32::DWORD needed_access);
  void ReapExitedChildren();

  std::mutex mutex_;
  std::map<std::uintptr_t, Handle> handles_;
  std::uintptr_t next_handle_ = 0x100;
  std::vector<pid_t> children_;  // started here and not yet reaped
  // How the last children reaped here ended, oldest first (a few only).
  std::vector<std::pair<pid_t, win32::DWORD>> reaped_;
};

}  // namespace tavlin::platform::linux_standin
