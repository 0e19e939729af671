/*
 * Declares the kernel32 implementation of the process interface, which holds no state of its own,
 * so what links one call to the next is the handles the caller keeps and the thread's last error.
 */
#pragma once

#include "platform/processes.h"

namespace tavlin::platform::windows {

// Processes through kernel32, call for call; the records are the platform's.
class WindowsProcessApi final : public ProcessApi {
 public:
  win32::HANDLE OpenProcess(win32::DWORD desired_access, win32::BOOL inherit_handle,
                            win32::DWORD process_id) override;
  win32::BOOL QueryFullProcessImageNameW(win32::HANDLE process, win32::DWORD flags,
                                         win32::WCHAR* name, win32::DWORD* size) override;
  // Fails with INVALID_HANDLE_VALUE, whereas OpenProcess fails with null, so the two results need
  // different checks.
  win32::HANDLE CreateToolhelp32Snapshot(win32::DWORD flags, win32::DWORD process_id) override;
  win32::BOOL Process32FirstW(win32::HANDLE snapshot, win32::PROCESSENTRY32W* entry) override;
  win32::BOOL Process32NextW(win32::HANDLE snapshot, win32::PROCESSENTRY32W* entry) override;
  win32::BOOL CloseHandle(win32::HANDLE handle) override;
  // Belongs right after the failed call and on the same thread, since any later call may overwrite
  // the code.
  win32::DWORD GetLastError() override;
  win32::BOOL TerminateProcess(win32::HANDLE process, win32::UINT exit_code) override;
  win32::DWORD WaitForSingleObject(win32::HANDLE handle, win32::DWORD milliseconds) override;
  win32::BOOL CreateProcessW(const win32::WCHAR* application_name, win32::WCHAR* command_line,
                             win32::BOOL inherit_handles, win32::DWORD creation_flags,
                             win32::PROCESS_INFORMATION* information) override;
  win32::BOOL GetExitCodeProcess(win32::HANDLE process, win32::DWORD* exit_code) override;
};

}  // namespace tavlin::platform::windows
