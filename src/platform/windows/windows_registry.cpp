/*
 * Carries registry calls to advapi32, translating at the border. Key handles pass through Native
 * on the way in and Seam on the way out, and names change between narrow and wide text. Value data
 * crosses as raw bytes without conversion. Statuses are returned as the platform gives them.
 */
#include "platform/windows/windows_registry.h"

#include <cstdint>
#include <vector>

#include "platform/windows/wide_text.h"
#include "platform/windows/win32_api.h"

namespace tavlin::platform::windows {
namespace {

// The seam numbers its predefined roots 0x80000000 and up; the platform's
// handles for them are those numbers as a sign-extended LONG.
::HKEY Native(win32::HKEY key) {
  if (win32::IsPredefinedKey(key)) {
    // Cut to 32 bits first, then widened with its sign: in a 64-bit process 0x80000002 becomes
    // 0xFFFFFFFF80000002.
    const auto number = static_cast<LONG>(reinterpret_cast<std::uintptr_t>(key));
    return reinterpret_cast<::HKEY>(static_cast<LONG_PTR>(number));
  }
  return reinterpret_cast<::HKEY>(key);
}

win32::HKEY Seam(::HKEY key) { return reinterpret_cast<win32::HKEY>(key); }

}  // namespace

win32::LSTATUS WindowsRegistry::RegOpenKeyExW(win32::HKEY key, std::string_view sub_key,
                                              win32::DWORD options, win32::REGSAM desired,
                                              win32::HKEY* result) {
  ::HKEY opened = nullptr;
  // The view need not end in a zero, but the platform wants a terminated string; the widened copy
  // supplies one.
  const LSTATUS status =
      ::RegOpenKeyExW(Native(key), Widen(sub_key).c_str(), options, desired, &opened);
  // On failure the caller's handle keeps its old value, so the status must be checked before using
  // it.
  if (status == ERROR_SUCCESS) *result = Seam(opened);
  return status;
}

win32::LSTATUS WindowsRegistry::RegCreateKeyExW(win32::HKEY key, std::string_view sub_key,
                                                win32::REGSAM desired, win32::HKEY* result,
                                                win32::DWORD* disposition) {
  ::HKEY created = nullptr;
  // Receives whether the key was created or already existed.
  DWORD how = 0;
  const LSTATUS status =
      ::RegCreateKeyExW(Native(key), Widen(sub_key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        desired, nullptr, &created, &how);
  if (status == ERROR_SUCCESS) {
    *result = Seam(created);
    if (disposition != nullptr) *disposition = how;
  }
  return status;
}

win32::LSTATUS WindowsRegistry::RegQueryValueExW(win32::HKEY key, std::string_view value_name,
                                                 win32::DWORD* type, win32::BYTE* data,
                                                 win32::DWORD* data_size) {
  // The seam's DWORD is the platform's in size, not in type: copy through.
  DWORD kind = 0;
  DWORD size = data_size != nullptr ? *data_size : 0;
  const LSTATUS status = ::RegQueryValueExW(Native(key), Widen(value_name).c_str(), nullptr,
                                            type != nullptr ? &kind : nullptr, data,
                                            data_size != nullptr ? &size : nullptr);
  // With ERROR_MORE_DATA the type is already known, though the data did not fit. After other
  // failures the caller's value stays.
  if (type != nullptr && (status == ERROR_SUCCESS || status == ERROR_MORE_DATA)) *type = kind;
  // Copied back on failure too, so a caller whose buffer was too small learns how many bytes to
  // provide.
  if (data_size != nullptr) *data_size = size;
  return status;
}

win32::LSTATUS WindowsRegistry::RegSetValueExW(win32::HKEY key, std::string_view value_name,
                                               win32::DWORD type, const win32::BYTE* data,
                                               win32::DWORD data_size) {
  return ::RegSetValueExW(Native(key), Widen(value_name).c_str(), 0, type, data, data_size);
}

win32::LSTATUS WindowsRegistry::RegEnumKeyExW(win32::HKEY key, win32::DWORD index,
                                              std::string* name) {
  // Key names are at most 255 characters; grow anyway if the system says so.
  std::vector<wchar_t> buffer(256);
  for (;;) {
    // Set anew each round, because the call overwrites it: room including the terminator going in,
    // length without it coming out.
    DWORD length = static_cast<DWORD>(buffer.size());
    const LSTATUS status = ::RegEnumKeyExW(Native(key), index, buffer.data(), &length, nullptr,
                                           nullptr, nullptr, nullptr);
    // Doubling from 256 reaches 32768 after seven rounds; if even that is too small,
    // ERROR_MORE_DATA goes to the caller.
    if (status == ERROR_MORE_DATA && buffer.size() < 32768) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // For a key named Software, length is 8, so the terminator stays out of the result. At the end
    // of the enumeration, name is left unchanged.
    if (status == ERROR_SUCCESS) *name = Narrow(std::wstring_view(buffer.data(), length));
    return status;
  }
}

win32::LSTATUS WindowsRegistry::RegCloseKey(win32::HKEY key) {
  // Closing a predefined root does nothing, as the seam promises.
  if (win32::IsPredefinedKey(key)) return ERROR_SUCCESS;
  return ::RegCloseKey(Native(key));
}

}  // namespace tavlin::platform::windows
