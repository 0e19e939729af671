#pragma once

#include "platform/system_proxy.h"

namespace tavlin::platform::windows {

// The current user's proxy settings and their evaluation through WinHTTP.
// Evaluations share one WinHTTP session, opened at the first one and kept
// for the life of the process, so that WinHTTP's cache of the detected
// configuration script serves every later evaluation.
class WindowsSystemProxy final : public SystemProxy {
 public:
  win32::DWORD WinHttpGetIEProxyConfigForCurrentUser(CurrentUserProxyConfig* config) override;
  win32::DWORD WinHttpGetProxyForUrl(std::string_view url, const AutoProxyOptions& options,
                                     ProxyInfo* info) override;
};

}  // namespace tavlin::platform::windows
