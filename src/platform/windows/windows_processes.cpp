/*
 * Forwards process calls to kernel32, changing only the types of pointers and records. Handles go
 * to the caller as they come, and the caller closes them through CloseHandle. Failures are not
 * translated either: the caller sees the platform's return value and asks GetLastError for the
 * reason.
 */
#include "platform/windows/windows_processes.h"

#include "platform/windows/win32_api.h"

#include <tlhelp32.h>

namespace tavlin::platform::windows {

win32::HANDLE WindowsProcessApi::OpenProcess(win32::DWORD desired_access, win32::BOOL inherit_handle,
                                             win32::DWORD process_id) {
  return ::OpenProcess(desired_access, inherit_handle, process_id);
}

win32::BOOL WindowsProcessApi::QueryFullProcessImageNameW(win32::HANDLE process, win32::DWORD flags,
                                                          win32::WCHAR* name, win32::DWORD* size) {
  // Counts characters, not bytes: the buffer's room on the way in, the name's length without its
  // terminator on the way out.
  DWORD length = size != nullptr ? *size : 0;
  const BOOL ok = ::QueryFullProcessImageNameW(process, flags, reinterpret_cast<LPWSTR>(name),
                                               size != nullptr ? &length : nullptr);
  // Unlike a table query, a failure reports no needed size, so the caller's value is kept and a
  // larger buffer must be guessed.
  if (ok && size != nullptr) *size = length;
  return ok;
}

win32::HANDLE WindowsProcessApi::CreateToolhelp32Snapshot(win32::DWORD flags, win32::DWORD process_id) {
  return ::CreateToolhelp32Snapshot(flags, process_id);
}

win32::BOOL WindowsProcessApi::Process32FirstW(win32::HANDLE snapshot, win32::PROCESSENTRY32W* entry) {
  // The entry is cast, not copied, so its size field must already be set by the caller, or the
  // platform refuses it.
  return ::Process32FirstW(snapshot, reinterpret_cast<LPPROCESSENTRY32W>(entry));
}

win32::BOOL WindowsProcessApi::Process32NextW(win32::HANDLE snapshot, win32::PROCESSENTRY32W* entry) {
  return ::Process32NextW(snapshot, reinterpret_cast<LPPROCESSENTRY32W>(entry));
}

win32::BOOL WindowsProcessApi::CloseHandle(win32::HANDLE handle) { return ::CloseHandle(handle); }

win32::DWORD WindowsProcessApi::GetLastError() { return ::GetLastError(); }

win32::BOOL WindowsProcessApi::TerminateProcess(win32::HANDLE process, win32::UINT exit_code) {
  return ::TerminateProcess(process, exit_code);
}

win32::DWORD WindowsProcessApi::WaitForSingleObject(win32::HANDLE handle, win32::DWORD milliseconds) {
  return ::WaitForSingleObject(handle, milliseconds);
}

win32::BOOL WindowsProcessApi::CreateProcessW(const win32::WCHAR* application_name,
                                              win32::WCHAR* command_line, win32::BOOL inherit_handles,
                                              win32::DWORD creation_flags,
                                              win32::PROCESS_INFORMATION* information) {
  STARTUPINFOW startup{};
  // The platform reads the struct's size from this field; the rest stays zero, which asks for
  // default window and standard handle settings.
  startup.cb = sizeof startup;
  // The null environment and directory make the child take over this process's own. On success,
  // information holds a process and a thread handle, and both are the caller's to close.
  return ::CreateProcessW(reinterpret_cast<LPCWSTR>(application_name), reinterpret_cast<LPWSTR>(command_line),
                          nullptr, nullptr, inherit_handles, creation_flags, nullptr, nullptr, &startup,
                          reinterpret_cast<LPPROCESS_INFORMATION>(information));
}

win32::BOOL WindowsProcessApi::GetExitCodeProcess(win32::HANDLE process, win32::DWORD* exit_code) {
  return ::GetExitCodeProcess(process, reinterpret_cast<LPDWORD>(exit_code));
}

}  // namespace tavlin::platform::windows
