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
  DWORD length = size != nullptr ? *size : 0;
  const BOOL ok = ::QueryFullProcessImageNameW(process, flags, reinterpret_cast<LPWSTR>(name),
                                               size != nullptr ? &length : nullptr);
  if (ok && size != nullptr) *size = length;
  return ok;
}

win32::HANDLE WindowsProcessApi::CreateToolhelp32Snapshot(win32::DWORD flags, win32::DWORD process_id) {
  return ::CreateToolhelp32Snapshot(flags, process_id);
}

win32::BOOL WindowsProcessApi::Process32FirstW(win32::HANDLE snapshot, win32::PROCESSENTRY32W* entry) {
  return ::Process32FirstW(snapshot, reinterpret_cast<LPPROCESSENTRY32W>(entry));
}

win32::BOOL WindowsProcessApi::Process32NextW(win32::HANDLE snapshot, win32::PROCESSENTRY32W* entry) {
  return ::Process32NextW(snapshot, reinterpret_cast<LPPROCESSENTRY32W>(entry));
}

win32::BOOL WindowsProcessApi::CloseHandle(win32::HANDLE handle) { return ::CloseHandle(handle); }

win32::DWORD WindowsProcessApi::GetLastError() { return ::GetLastError(); }

}  // namespace tavlin::platform::windows
