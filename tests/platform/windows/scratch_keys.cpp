/*
 * Deletes a test's registry keys on construction and on destruction, so leftovers of an earlier
 * process with the same id cannot leak in. The process id in the name keeps test programs running
 * in parallel apart. The direct read bypasses the registry facility, to give tests an independent
 * value to compare with.
 */
#include "scratch_keys.h"
#include "platform/windows/wide_text.h"

namespace tavlin::testing {
namespace {

void RemoveTree(HKEY root, const std::wstring& parent, const std::wstring& name, REGSAM view) {
  HKEY key = nullptr;
  // A parent that cannot be opened, for example for lack of rights to the machine's key, is
  // skipped silently: clean-up is best effort.
  if (::RegOpenKeyExW(root, parent.c_str(), 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS) {
    return;
  }
  ::RegDeleteTreeW(key, name.c_str());
  ::RegCloseKey(key);
}

}  // namespace

ScratchKeys::ScratchKeys()
    : name_("TavlinVerifyWinTest-" + std::to_string(::GetCurrentProcessId())) {
  RemoveAll();
}

ScratchKeys::~ScratchKeys() { RemoveAll(); }

std::string ScratchKeys::CurrentUserPath() const { return "HKEY_CURRENT_USER\\Software\\" + name_; }

std::string ScratchKeys::LocalMachinePath() const {
  return "HKEY_LOCAL_MACHINE\\SOFTWARE\\" + name_;
}

void ScratchKeys::RemoveAll() const {
  const std::wstring name = platform::windows::Widen(name_);
  for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    RemoveTree(HKEY_CURRENT_USER, L"Software", name, view);
    RemoveTree(HKEY_LOCAL_MACHINE, L"SOFTWARE", name, view);
  }
}

std::wstring ReadStringDirect(HKEY root, const std::string& sub_key, const wchar_t* value,
                              DWORD view_flag) {
  wchar_t buffer[256] = {};
  DWORD size = sizeof buffer;
  // RRF_RT_REG_SZ refuses values of another type, which then come back as a status text.
  const LSTATUS status = ::RegGetValueW(root, platform::windows::Widen(sub_key).c_str(), value,
                                        RRF_RT_REG_SZ | view_flag, nullptr, buffer, &size);
  return status == ERROR_SUCCESS ? std::wstring(buffer)
                                 : L"(status " + std::to_wstring(status) + L")";
}

}  // namespace tavlin::testing
