#pragma once
// Processes that a test scripts: each with its id, image file name and
// image path. A process can refuse to be opened, exit before its image
// path is read, or be missing from the snapshots (it exited before it was
// named). Handles are counted, so that a test sees every one closed.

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
  };

  void Add(Process process);
  // Snapshots cannot be taken: CreateToolhelp32Snapshot fails with this code.
  void FailSnapshot(win32::DWORD code);
  // Walking a snapshot fails with this code after `entries` entries.
  void FailWalkAfter(std::size_t entries, win32::DWORD code);

  int open_handles() const;
  int opens_of(win32::DWORD id) const;
  int snapshots() const { return snapshots_.load(); }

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
    win32::DWORD process = 0;          // a process handle
    std::vector<Process> snapshot;     // a snapshot
    std::size_t next = 0;
    bool is_snapshot = false;
  };
  win32::BOOL Entry(win32::HANDLE snapshot, win32::PROCESSENTRY32W* entry, bool first);

  mutable std::mutex mutex_;
  std::vector<Process> processes_;
  std::optional<win32::DWORD> snapshot_error_;
  std::optional<std::pair<std::size_t, win32::DWORD>> walk_error_;
  std::map<std::uintptr_t, Handle> handles_;
  std::uintptr_t next_handle_ = 0x900;
  std::map<win32::DWORD, int> opens_;
  std::atomic<int> snapshots_{0};
};

}  // namespace tavlin::testing
