#pragma once
// The user's own proxy settings and their evaluation for one URL (WinHTTP
// shapes). Linux keeps no such settings: there the answer is always that
// none are configured. The rules that turn these records into a proxy live
// in default_proxy.h.
//
// Thread contract: every call may come from any thread. An evaluation may
// take seconds (automatic detection, downloading and running a script).

#include <optional>
#include <string>
#include <string_view>

#include "platform/seam.h"
#include "platform/win32/types.h"

namespace tavlin::platform {

// WINHTTP_CURRENT_USER_IE_PROXY_CONFIG, with absent texts for null pointers.
struct CurrentUserProxyConfig {
  bool fAutoDetect = false;
  std::optional<std::string> lpszAutoConfigUrl;
  std::optional<std::string> lpszProxy;
  std::optional<std::string> lpszProxyBypass;
};

// WINHTTP_AUTOPROXY_OPTIONS.
struct AutoProxyOptions {
  win32::DWORD dwFlags = 0;
  win32::DWORD dwAutoDetectFlags = 0;
  std::optional<std::string> lpszAutoConfigUrl;
  bool fAutoLogonIfChallenged = false;
};

// WINHTTP_PROXY_INFO.
struct ProxyInfo {
  win32::DWORD dwAccessType = win32::WINHTTP_ACCESS_TYPE_NO_PROXY;
  std::optional<std::string> lpszProxy;
  std::optional<std::string> lpszProxyBypass;
};

class SystemProxy {
 public:
  virtual ~SystemProxy() = default;

  // WinHttpGetIEProxyConfigForCurrentUser: ERROR_SUCCESS and the settings,
  // or the call's error code.
  virtual win32::DWORD WinHttpGetIEProxyConfigForCurrentUser(CurrentUserProxyConfig* config) = 0;

  // WinHttpGetProxyForUrl on a WinHTTP session of the facility's own:
  // ERROR_SUCCESS and the proxy to use, or the call's error code.
  virtual win32::DWORD WinHttpGetProxyForUrl(std::string_view url, const AutoProxyOptions& options,
                                             ProxyInfo* info) = 0;
};

template <>
SystemProxy& System<SystemProxy>();

}  // namespace tavlin::platform
