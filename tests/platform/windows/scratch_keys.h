#pragma once
// Registry keys of one test process, under HKEY_CURRENT_USER\Software and
// HKEY_LOCAL_MACHINE\SOFTWARE in both views, removed before and after use,
// and a value read with the platform's own call to compare with.
// Include after every header of the project (see win32_api.h).

#include <string>

#include "platform/windows/win32_api.h"

namespace tavlin::testing {

class ScratchKeys {
 public:
  ScratchKeys();
  ~ScratchKeys();
  ScratchKeys(const ScratchKeys&) = delete;
  ScratchKeys& operator=(const ScratchKeys&) = delete;

  // "TavlinVerifyWinTest-<process id>".
  const std::string& name() const { return name_; }
  // "HKEY_CURRENT_USER\Software\<name>" and "HKEY_LOCAL_MACHINE\SOFTWARE\<name>".
  std::string CurrentUserPath() const;
  std::string LocalMachinePath() const;

 private:
  void RemoveAll() const;
  std::string name_;
};

// The REG_SZ value of `root`\`sub_key` read by RegGetValueW with the view
// flag given (RRF_SUBKEY_WOW6464KEY, RRF_SUBKEY_WOW6432KEY), or a text that
// names the failure.
std::wstring ReadStringDirect(HKEY root, const std::string& sub_key, const wchar_t* value,
                              DWORD view_flag);

}  // namespace tavlin::testing
