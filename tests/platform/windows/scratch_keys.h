#pragma once
// Registry keys of one test process, under HKEY_CURRENT_USER\Software and
// HKEY_LOCAL_MACHINE\SOFTWARE in both views, removed before and after use.

#include <string>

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

}  // namespace tavlin::testing
