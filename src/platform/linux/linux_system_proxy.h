#pragma once

#include "platform/system_proxy.h"

namespace tavlin::platform::linux_standin {

// Linux keeps no per-user proxy settings of the Windows kind (desktop
// environments have their own, which no program is bound to): none are
// configured, so without proxy variables every request goes directly.
class LinuxSystemProxy final : public SystemProxy {
 public:
  win32::DWORD WinHttpGetIEProxyConfigForCurrentUser(CurrentUserProxyConfig* config) override;
  win32::DWORD WinHttpGetProxyForUrl(std::string_view url, const AutoProxyOptions& options,
                                     ProxyInfo* info) override;
};

}  // namespace tavlin::platform::linux_standin
