#pragma once
// The Linux stand-in of the Windows registry.
//
// HKEY_LOCAL_MACHINE holds the machine's facts and is read-only, as it is for
// a standard Windows user: "MachineGuid" under SOFTWARE\Microsoft\Cryptography
// comes from /etc/machine-id, and the machine profile may add keys. Every
// other root is kept in one JSON file that survives restarts. Each call
// reloads the file when another process has changed it, and each change
// rewrites it atomically (temporary file, fsync, rename) under an advisory
// lock, so a crash never leaves a torn file and two processes never lose
// each other's writes.

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

#include "platform/memory_registry.h"

namespace tavlin::platform::linux_standin {

class FileRegistry : public MemoryRegistry {
 public:
  // `file` holds the writable roots; `machine_id_file` gives the machine GUID.
  FileRegistry(std::filesystem::path file, const std::filesystem::path& machine_id_file);

  // ~/.local/share/tavlin-verify/registry.json (XDG_DATA_HOME when set).
  static std::filesystem::path DefaultFile();

  // The GUID form (8-4-4-4-12, lower case) of a 32-digit machine id, or none.
  static std::optional<std::string> MachineGuidFromMachineId(std::string_view machine_id);

  win32::LSTATUS RegOpenKeyExW(win32::HKEY key, std::string_view sub_key, win32::DWORD options,
                               win32::REGSAM desired, win32::HKEY* result) override;
  win32::LSTATUS RegCreateKeyExW(win32::HKEY key, std::string_view sub_key, win32::REGSAM desired,
                                 win32::HKEY* result, win32::DWORD* disposition) override;
  win32::LSTATUS RegQueryValueExW(win32::HKEY key, std::string_view value_name, win32::DWORD* type,
                                  win32::BYTE* data, win32::DWORD* data_size) override;
  win32::LSTATUS RegSetValueExW(win32::HKEY key, std::string_view value_name, win32::DWORD type,
                                const win32::BYTE* data, win32::DWORD data_size) override;
  win32::LSTATUS RegEnumKeyExW(win32::HKEY key, win32::DWORD index, std::string* name) override;

 protected:
  bool IsReadOnlyRoot(win32::HKEY root) const override;

 private:
  class FileLock;
  // Brings the writable roots up to date with the file; false when the file
  // cannot be read, and then `error` says why as a Win32 code.
  bool Refresh(win32::LSTATUS* error);
  win32::LSTATUS Save();
  template <class Call>
  win32::LSTATUS Reading(Call&& call);
  template <class Call>
  win32::LSTATUS Writing(Call&& call);

  std::filesystem::path file_;
  std::filesystem::path lock_file_;
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    long long mtime_ns = 0;
    bool operator==(const Stamp&) const = default;
  };
  std::optional<Stamp> loaded_;
};

}  // namespace tavlin::platform::linux_standin
