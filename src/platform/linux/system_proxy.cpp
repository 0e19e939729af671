#include "platform/linux/linux_system_proxy.h"

namespace tavlin::platform::linux_standin {

win32::DWORD LinuxSystemProxy::WinHttpGetIEProxyConfigForCurrentUser(CurrentUserProxyConfig* config) {
  *config = CurrentUserProxyConfig{};
  return win32::ERROR_SUCCESS;
}

win32::DWORD LinuxSystemProxy::WinHttpGetProxyForUrl(std::string_view, const AutoProxyOptions&,
                                                     ProxyInfo* info) {
  // Never asked: the settings above name no automatic configuration.
  *info = ProxyInfo{};
  return win32::ERROR_NOT_SUPPORTED;
}

}  // namespace tavlin::platform::linux_standin
