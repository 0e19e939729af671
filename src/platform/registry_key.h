#pragma once
// Portable owner of open registry keys over the Registry facility: opens a
// root in a view, walks subkeys, reads and writes values, and closes every
// key it opened when it goes out of scope, on every path.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace tavlin::platform {

enum class RegistryView : win32::REGSAM {
  Default = 0,
  Registry64 = win32::KEY_WOW64_64KEY,
  Registry32 = win32::KEY_WOW64_32KEY,
};

// A value as the registry stores it.
struct RegistryValue {
  win32::DWORD type = win32::REG_NONE;
  std::vector<win32::BYTE> data;

  bool IsString() const { return type == win32::REG_SZ || type == win32::REG_EXPAND_SZ; }
  // The text of a REG_SZ, or of a REG_EXPAND_SZ with its environment
  // variables expanded; none for every other kind. One terminating NUL is
  // removed, as the platform's readers do.
  std::optional<std::string> AsString() const;
  // A REG_DWORD or REG_QWORD as a number; none for every other kind.
  std::optional<std::int64_t> AsInteger() const;
};

// The predefined root of a root name ("HKEY_CURRENT_USER", ASCII case
// ignored), or null; and the name of a predefined root, or null.
win32::HKEY PredefinedKeyFromName(std::string_view name);
const char* PredefinedKeyName(win32::HKEY root);

// The REG_SZ layout of a text: UTF-16LE with its terminating NUL.
std::vector<win32::BYTE> EncodeRegSz(std::string_view text);
// The text of REG_SZ-layout bytes, without expansion; one terminating NUL is removed.
std::string DecodeRegSz(const std::vector<win32::BYTE>& data);

class RegistryKey {
 public:
  // A predefined root (HKEY_CURRENT_USER, ...) in the given view. Roots are never closed.
  static RegistryKey OpenBaseKey(win32::HKEY hive, RegistryView view);

  RegistryKey(RegistryKey&& other) noexcept;
  RegistryKey& operator=(RegistryKey&& other) noexcept;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey();

  // None when the subkey does not exist; every other failure throws Win32Error.
  std::optional<RegistryKey> OpenSubKey(std::string_view path, bool writable = false) const;
  // Opens the subkey for writing, creating it and any missing parents.
  RegistryKey CreateSubKey(std::string_view path) const;

  // None when the value does not exist; every other failure throws Win32Error.
  std::optional<RegistryValue> GetValue(std::string_view name) const;
  void SetStringValue(std::string_view name, std::string_view text) const;
  std::vector<std::string> GetSubKeyNames() const;

  win32::HKEY handle() const { return key_; }
  RegistryView view() const { return view_; }

 private:
  RegistryKey(win32::HKEY key, RegistryView view, bool owned)
      : key_(key), view_(view), owned_(owned) {}
  void Close() noexcept;

  win32::HKEY key_;
  RegistryView view_;
  bool owned_;
};

}  // namespace tavlin::platform
