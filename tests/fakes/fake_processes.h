#pragma once
// Processes that a test scripts: each with its id, image file name and
// image path. A process can refuse to be opened, exit before its image
// path is read, or be missing from the snapshots (it exited before it was
// named). Handles are counted, so that a test sees every one closed.
//
// Ending one: a handle opened with PROCESS_TERMINATE and SYNCHRONIZE may
// terminate it and wait for it; the process can refuse either, or stay
// running after it was told to end (a wait then times out at once: the
// fake never sleeps). Those calls are logged in order. Starting one records
// the arguments of CreateProcessW and hands out two handles, or fails with
// a scripted code.

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/processes.h"

namespace tavlin::testing {

class FakeProcessApi : public platform::ProcessApi {
 public:
  struct Process {
    win32::DWORD id = 0;
    std::string exe_file;                   // szExeFile of its snapshot entry
    std::optional<std::string> image_path;  // none: OpenProcess refuses it
    bool listed = true;                     // false: missing from snapshots
    // Ending it: OpenProcess for PROCESS_TERMINATE or SYNCHRONIZE fails
    // with `end_open_error` (0: it opens), TerminateProcess with
    // `terminate_error`, WaitForSingleObject with `wait_error` (WAIT_FAILED).
    win32::DWORD end_open_error = 0;
    win32::DWORD terminate_error = 0;
    win32::DWORD wait_error = 0;
    bool exits_when_terminated = true;  // false: it keeps running, waits time out
  };
  struct Start {
    std::optional<std::string> application_name;
    std::string command_line;
    win32::BOOL inherit_handles = 0;
    win32::DWORD creation_flags = 0;
  };

  void Add(Process process);
  // Snapshots cannot be taken: CreateToolhelp32Snapshot fails with this code.
  void FailSnapshot(win32::DWORD code);
  // Walking a snapshot fails with this code after `entries` entries.
  void FailWalkAfter(std::size_t entries, win32::DWORD code);

  int open_handles() const;
  int opens_of(win32::DWORD id) const;
  int snapshots() const { return snapshots_.load(); }

  // The ending calls in order: "OpenProcess 12", "TerminateProcess 12 1",
  // "WaitForSingleObject 12 5000", "CloseHandle 12".
  std::vector<std::string> ending_calls() const;
  // True while the process has not been ended.
  bool running(win32::DWORD id) const;
  // CreateProcessW fails with this code (0: it starts).
  void FailStart(win32::DWORD code);
  std::vector<Start> starts() const;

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
  // A listed process is STILL_ACTIVE; one that is not (a started one, or one
  // that was ended) has exited with code 0.
  win32::BOOL GetExitCodeProcess(win32::HANDLE process, win32::DWORD* exit_code) override;

 private:
  struct Handle {
    win32::DWORD process = 0;          // a process handle
    std::vector<Process> snapshot;     // a snapshot
    std::size_t next = 0;
    bool is_snapshot = false;
    win32::DWORD access = 0;
  };
  win32::BOOL Entry(win32::HANDLE snapshot, win32::PROCESSENTRY32W* entry, bool first);
  win32::HANDLE AddHandleLocked(Handle handle);
  // The process handle with `access`, or null with the error set.
  Handle* ProcessHandleLocked(win32::HANDLE handle, win32::DWORD access);
  Process* FindLocked(win32::DWORD id);

  mutable std::mutex mutex_;
  std::vector<Process> processes_;
  std::optional<win32::DWORD> snapshot_error_;
  std::optional<std::pair<std::size_t, win32::DWORD>> walk_error_;
  std::map<std::uintptr_t, Handle> handles_;
  std::uintptr_t next_handle_ = 0x900;
  std::map<win32::DWORD, int> opens_;
  std::atomic<int> snapshots_{0};
  std::vector<std::string> ending_calls_;
  std::vector<win32::DWORD> ended_;
  win32::DWORD start_error_ = 0;
  std::vector<Start> starts_;
  win32::DWORD next_started_id_ = 7000;
};

}  // namespace tavlin::testing
