#pragma once
// Process facility of the platform seam, shaped like the kernel32 functions
// it stands for: OpenProcess, QueryFullProcessImageNameW and CloseHandle
// for the image path of a process, the Toolhelp snapshot of the running
// processes (platform/win32/process_types.h), TerminateProcess and
// WaitForSingleObject to end one, CreateProcessW to start one and
// GetExitCodeProcess to learn how it ended. Failures
// set the calling thread's last-error value, as on Windows.
//
// Thread contract: every call may come from any thread; a handle may be
// used from any thread.

#include <utility>

#include "platform/seam.h"
#include "platform/win32/process_types.h"

namespace tavlin::platform {

class ProcessApi {
 public:
  virtual ~ProcessApi() = default;

  // Null on failure (a process that does not exist: ERROR_INVALID_PARAMETER).
  virtual win32::HANDLE OpenProcess(win32::DWORD desired_access, win32::BOOL inherit_handle,
                                    win32::DWORD process_id) = 0;
  // `size` holds the capacity of `name` in characters, and receives the
  // length written without the terminating NUL.
  virtual win32::BOOL QueryFullProcessImageNameW(win32::HANDLE process, win32::DWORD flags,
                                                 win32::WCHAR* name, win32::DWORD* size) = 0;
  // INVALID_HANDLE_VALUE on failure.
  virtual win32::HANDLE CreateToolhelp32Snapshot(win32::DWORD flags, win32::DWORD process_id) = 0;
  // FALSE with ERROR_NO_MORE_FILES past the last process.
  virtual win32::BOOL Process32FirstW(win32::HANDLE snapshot, win32::PROCESSENTRY32W* entry) = 0;
  virtual win32::BOOL Process32NextW(win32::HANDLE snapshot, win32::PROCESSENTRY32W* entry) = 0;
  virtual win32::BOOL CloseHandle(win32::HANDLE handle) = 0;
  virtual win32::DWORD GetLastError() = 0;

  // Ends the process at once. The handle must have been opened with
  // PROCESS_TERMINATE (ERROR_ACCESS_DENIED otherwise).
  virtual win32::BOOL TerminateProcess(win32::HANDLE process, win32::UINT exit_code) = 0;
  // Waits for a process to exit: WAIT_OBJECT_0 once it has (at once when it
  // already has), WAIT_TIMEOUT after `milliseconds` (INFINITE: no limit),
  // WAIT_FAILED with the error set. The handle must have been opened with
  // SYNCHRONIZE, or come from CreateProcessW.
  virtual win32::DWORD WaitForSingleObject(win32::HANDLE handle, win32::DWORD milliseconds) = 0;
  // CreateProcessW with no security attributes, the caller's environment and
  // current directory, and a STARTUPINFOW that asks for nothing. With no
  // application name the program is the first token of `command_line`,
  // found on the executable search path. `command_line` must be writable:
  // the platform may change it during the call. On success both handles of
  // `information` belong to the caller.
  virtual win32::BOOL CreateProcessW(const win32::WCHAR* application_name, win32::WCHAR* command_line,
                                     win32::BOOL inherit_handles, win32::DWORD creation_flags,
                                     win32::PROCESS_INFORMATION* information) = 0;
  // GetExitCodeProcess: STILL_ACTIVE while the process runs, then its exit
  // code. The handle must have been opened with
  // PROCESS_QUERY_LIMITED_INFORMATION, or come from CreateProcessW.
  virtual win32::BOOL GetExitCodeProcess(win32::HANDLE process, win32::DWORD* exit_code) = 0;
};

template <>
ProcessApi& System<ProcessApi>();

// A process, thread or snapshot handle, closed when the owner goes out of scope.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(win32::HANDLE handle) : handle_(Valid(handle) ? handle : nullptr) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  ~OwnedHandle() {
    if (handle_ != nullptr) Get<ProcessApi>().CloseHandle(handle_);
  }
  explicit operator bool() const { return handle_ != nullptr; }
  win32::HANDLE get() const { return handle_; }

 private:
  static bool Valid(win32::HANDLE h) { return h != nullptr && h != win32::INVALID_HANDLE_VALUE(); }
  win32::HANDLE handle_ = nullptr;
};

}  // namespace tavlin::platform
