#pragma once
// A registry held in memory that behaves like the Windows one where the
// code base relies on it: case-insensitive key and value names, subkeys
// listed in name order, access rights checked per handle, the 32-bit view of
// HKEY_LOCAL_MACHINE\SOFTWARE redirected to SOFTWARE\WOW6432Node, and
// Win32 error codes. The Linux stand-in persists it to a file; tests script
// failures on top of it.
//
// Thread contract: every call may come from any thread.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace tavlin::platform {

class MemoryRegistry : public Registry {
 public:
  struct Value {
    win32::DWORD type = win32::REG_NONE;
    std::vector<win32::BYTE> data;
  };
  struct Key {
    std::string name;
    std::vector<std::unique_ptr<Key>> subkeys;          // sorted by name, ignoring case
    std::vector<std::pair<std::string, Value>> values;  // in order of creation

    Key* FindSubkey(std::string_view name) const;
    Key& EnsureSubkey(std::string_view name);
    const Value* FindValue(std::string_view name) const;
    void SetValue(std::string_view name, Value value);
  };

  MemoryRegistry();

  // Direct set-up for stand-ins and tests; `path` is a full path that begins
  // with a root name, such as "HKEY_CURRENT_USER\\Software\\TavlinVerify".
  void Put(std::string_view path, std::string_view value_name, Value value);
  void PutString(std::string_view path, std::string_view value_name, std::string_view text,
                 win32::DWORD type = win32::REG_SZ);
  void PutDword(std::string_view path, std::string_view value_name, std::uint32_t number);
  void PutQword(std::string_view path, std::string_view value_name, std::uint64_t number);
  void PutKey(std::string_view path);

  // Number of handles opened and not yet closed (tests check that none leak).
  std::size_t OpenHandleCount() const;

  win32::LSTATUS RegOpenKeyExW(win32::HKEY key, std::string_view sub_key, win32::DWORD options,
                               win32::REGSAM desired, win32::HKEY* result) override;
  win32::LSTATUS RegCreateKeyExW(win32::HKEY key, std::string_view sub_key, win32::REGSAM desired,
                                 win32::HKEY* result, win32::DWORD* disposition) override;
  win32::LSTATUS RegQueryValueExW(win32::HKEY key, std::string_view value_name, win32::DWORD* type,
                                  win32::BYTE* data, win32::DWORD* data_size) override;
  win32::LSTATUS RegSetValueExW(win32::HKEY key, std::string_view value_name, win32::DWORD type,
                                const win32::BYTE* data, win32::DWORD data_size) override;
  win32::LSTATUS RegEnumKeyExW(win32::HKEY key, win32::DWORD index, std::string* name) override;
  win32::LSTATUS RegCloseKey(win32::HKEY key) override;


 protected:
  // Roots that refuse writes with ERROR_ACCESS_DENIED.
  virtual bool IsReadOnlyRoot(win32::HKEY) const { return false; }

  // The tree of a root, created empty at first use. Callers hold mutex_.
  Key& Root(win32::HKEY root);
  void ReplaceRoot(win32::HKEY root, std::unique_ptr<Key> tree);

  mutable std::recursive_mutex mutex_;

 private:
  struct Handle {
    win32::HKEY root;
    std::vector<std::string> path;
    win32::REGSAM access;
  };
  // Resolves `key` + `sub_key` into a root and a path, applying the view.
  bool Resolve(win32::HKEY key, std::string_view sub_key, win32::REGSAM desired, Handle* out,
               win32::LSTATUS* error) const;
  Key* Walk(const Handle& h);
  const Handle* Find(win32::HKEY key) const;
  win32::HKEY NewHandle(Handle h);

  std::map<std::uintptr_t, std::unique_ptr<Key>> roots_;
  std::map<std::uintptr_t, Handle> handles_;
  std::uintptr_t next_handle_ = 0x1000;
};

}  // namespace tavlin::platform
