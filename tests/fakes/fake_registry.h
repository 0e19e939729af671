#pragma once
// An in-memory registry with scripted failures: a rule makes one kind of
// call fail with a Win32 code when its key path (or value name) and view match.

#include <mutex>
#include <string>
#include <vector>

#include "platform/memory_registry.h"

namespace tavlin::testing {

class FakeRegistry : public platform::MemoryRegistry {
 public:
  enum class Call { Open, Create, Query, Set, Enum };

  // Calls of kind `call` whose sub-key (Open, Create) or value name (Query,
  // Set) equals `name`, ignoring case (any name when empty), and whose view
  // flags include `view_flags` (any view when 0) fail with `code`.
  void Fail(Call call, std::string name, win32::DWORD code, win32::REGSAM view_flags = 0);

  // How often each kind of call was made.
  int Count(Call call) const;

  win32::LSTATUS RegOpenKeyExW(win32::HKEY key, std::string_view sub_key, win32::DWORD options,
                               win32::REGSAM desired, win32::HKEY* result) override;
  win32::LSTATUS RegCreateKeyExW(win32::HKEY key, std::string_view sub_key, win32::REGSAM desired,
                                 win32::HKEY* result, win32::DWORD* disposition) override;
  win32::LSTATUS RegQueryValueExW(win32::HKEY key, std::string_view value_name, win32::DWORD* type,
                                  win32::BYTE* data, win32::DWORD* data_size) override;
  win32::LSTATUS RegSetValueExW(win32::HKEY key, std::string_view value_name, win32::DWORD type,
                                const win32::BYTE* data, win32::DWORD data_size) override;
  win32::LSTATUS RegEnumKeyExW(win32::HKEY key, win32::DWORD index, std::string* name) override;

 private:
  struct Rule {
    Call call;
    std::string name;
    win32::DWORD code;
    win32::REGSAM view_flags;
  };
  bool Failing(Call call, std::string_view name, win32::REGSAM desired, win32::LSTATUS* code);

  mutable std::mutex rules_mutex_;
  std::vector<Rule> rules_;
  int counts_[5] = {};
};

}  // namespace tavlin::testing
