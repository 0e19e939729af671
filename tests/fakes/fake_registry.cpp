/*
 * Puts scripted failures in front of an in-memory registry. Each overridden call first asks
 * Failing, which counts it and searches the rules; a match returns the scripted code without
 * touching the stored data, otherwise MemoryRegistry does the work. Rules and counters have their
 * own mutex, released before the base call.
 */
#include "fakes/fake_registry.h"

#include "base/text/strings.h"

namespace tavlin::testing {

using namespace win32;

void FakeRegistry::Fail(Call call, std::string name, DWORD code, REGSAM view_flags) {
  std::lock_guard lock(rules_mutex_);
  rules_.push_back(Rule{call, std::move(name), code, view_flags});
}

int FakeRegistry::Count(Call call) const {
  std::lock_guard lock(rules_mutex_);
  return counts_[static_cast<int>(call)];
}

// Rules are tried in the order they were added and the first match wins; none is used up, so it
// keeps failing. The output code is written only on a match.
bool FakeRegistry::Failing(Call call, std::string_view name, REGSAM desired, LSTATUS* code) {
  std::lock_guard lock(rules_mutex_);
  ++counts_[static_cast<int>(call)];
  for (const Rule& r : rules_) {
    if (r.call != call) continue;
    // An empty rule name matches any name; otherwise it is compared with the name exactly as
    // passed to the call, not a full path.
    if (!r.name.empty() && !text::EqualsIgnoreAsciiCase(r.name, name)) continue;
    // One shared bit is enough: flags 0x0100 match a desired access of 0x20119 but not 0x20019.
    if (r.view_flags != 0 && (desired & r.view_flags) == 0) continue;
    *code = static_cast<LSTATUS>(r.code);
    return true;
  }
  return false;
}

LSTATUS FakeRegistry::RegOpenKeyExW(HKEY key, std::string_view sub_key, DWORD options,
                                    REGSAM desired, HKEY* result) {
  LSTATUS code;
  if (Failing(Call::Open, sub_key, desired, &code)) return code;
  return MemoryRegistry::RegOpenKeyExW(key, sub_key, options, desired, result);
}

LSTATUS FakeRegistry::RegCreateKeyExW(HKEY key, std::string_view sub_key, REGSAM desired,
                                      HKEY* result, DWORD* disposition) {
  LSTATUS code;
  if (Failing(Call::Create, sub_key, desired, &code)) return code;
  return MemoryRegistry::RegCreateKeyExW(key, sub_key, desired, result, disposition);
}

LSTATUS FakeRegistry::RegQueryValueExW(HKEY key, std::string_view value_name, DWORD* type,
                                       BYTE* data, DWORD* data_size) {
  LSTATUS code;
  // Passes no access mask, so a rule with view flags never matches here.
  if (Failing(Call::Query, value_name, 0, &code)) return code;
  return MemoryRegistry::RegQueryValueExW(key, value_name, type, data, data_size);
}

LSTATUS FakeRegistry::RegSetValueExW(HKEY key, std::string_view value_name, DWORD type,
                                     const BYTE* data, DWORD data_size) {
  LSTATUS code;
  if (Failing(Call::Set, value_name, 0, &code)) return code;
  return MemoryRegistry::RegSetValueExW(key, value_name, type, data, data_size);
}

LSTATUS FakeRegistry::RegEnumKeyExW(HKEY key, DWORD index, std::string* name) {
  LSTATUS code;
  if (Failing(Call::Enum, {}, 0, &code)) return code;
  return MemoryRegistry::RegEnumKeyExW(key, index, name);
}

}  // namespace tavlin::testing
